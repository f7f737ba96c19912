/*
 * Answers the strategy's calls against one table core. A call first goes through host_call, or
 * plain_call for click_at, and the moment host_call returns is the one the cycle judges betting
 * by. The clicks that place, double or undo hand that moment to core.cycle, and a refusal from it
 * raises nothing: it is appended to core.refused and the click still returns None. bet_time_closed
 * and result_check can also move the clock on to settle_at and then play the rounds due. A chip
 * has to be selected by click_at_base_unit before a spot can take it.
 */
#include "host_calls.hpp"

#include "planners.hpp"
#include "table_core.hpp"

namespace rounds {
namespace {

#define HOST_CALLS_FILE "rounds/host_calls.cpp"

// The round and the clock's time are read when the refusal is recorded. An empty spot or chip
// handle becomes None, so the refusal type gets six arguments in every case.
void refuse(table_core& core, const char* action, py::handle spot, py::handle chip, const char* reason) {
    py::object time = py::attr(core.clock, core.now_name);
    py::object refusal = py::call(core.refusal_type, {py::integer(core.cycle.round()), time, py::str(action),
                                                      spot ? spot : Py_None, chip ? chip : Py_None, py::str(reason)});
    py::append(core.refused, refusal);
}

// A chip's refusal names the chip selected; a double's or an undo's names none.
void refuse_if(table_core& core, refusal why, const char* action, py::handle spot) {
    py::handle chip = spot ? py::handle(core.selected_chip) : py::handle();
    switch (why) {
        case refusal::none:
            return;
        case refusal::no_chip:
            return refuse(core, action, spot, {}, "no chip is selected");
        case refusal::closed:
            return refuse(core, action, spot, chip, "betting is closed");
        case refusal::chip_not_covered:
            return refuse(core, action, spot, chip, "the balance does not cover the chip");
        case refusal::double_not_covered:
            return refuse(core, action, spot, {}, "the balance does not cover the double");
    }
}

// clock.wait_until(moment); for a clock that moves as Clock does (its type and
// its own attributes change none of wait_until and advance_to), done here.
void wait_until(table_core& core, double moment) {
    if (!core.plain_clock) {
        py::method(core.clock, core.wait_until_name, {py::floating(moment)});
        return;
    }
    // plain_clock speaks only for the clock's type, so the instance's own dict is looked at on
    // every wait. An attribute set there would shadow the method, and writing the time directly
    // would bypass it.
    py::object own = py::steal(PyObject_GenericGetDict(core.clock.ptr(), nullptr));
    if (py::dict_get(own, core.wait_until_name) || py::dict_get(own, core.advance_to_name)) {
        py::method(core.clock, core.wait_until_name, {py::floating(moment)});
        return;
    }
    // The time never goes back: at 12.0, a wait until 10.0 changes nothing. It is set to the
    // moment itself rather than moved by a difference, so no rounding can leave it just short of
    // settle_at.
    if (now(core) < moment)
        py::check(PyObject_SetAttr(core.clock.ptr(), core.now_name.ptr(), py::floating(moment).ptr()));
}

py::object boolean(bool value) {
    return py::borrow(value ? Py_True : Py_False);
}

PY_FUNCTION(_sorvane_rounds, can_I_bet, HOST_CALLS_FILE, "core", "casino", "table");
py::object can_I_bet(PyObject*, const py::named_arguments<info_can_I_bet>& args) {
    table_core& core = core_of(args.get<"core">());
    const double moment = host_call(core, "can_I_bet", {args.get<"casino">(), args.get<"table">()});
    return boolean(core.cycle.betting_open(moment));
}

// Waits until this round is settled and the next round's betting has opened;
// answers False, without waiting, the first false_closes times a round while
// betting is open (in the rounds false_close_rounds names).
PY_FUNCTION(_sorvane_rounds, bet_time_closed, HOST_CALLS_FILE, "core", "casino", "table");
py::object bet_time_closed(PyObject*, const py::named_arguments<info_bet_time_closed>& args) {
    table_core& core = core_of(args.get<"core">());
    const double moment = host_call(core, "bet_time_closed", {args.get<"casino">(), args.get<"table">()});
    round_cycle& cycle = core.cycle;
    // With false_closes 2, the counts 0 and 1 answer False and the third call goes on to wait. The
    // limit is a double, so 1.5 also gives two False answers.
    if (cycle.betting_open(moment) && static_cast<double>(cycle.false_answers()) < core.false_closes) {
        // None stands for every round; otherwise a round missing from the container waits at its
        // first call.
        const bool early =
            core.false_close_rounds.is(Py_None) || py::contains(core.false_close_rounds, py::integer(cycle.round()));
        if (early) {
            cycle.answer_false();
            return boolean(false);
        }
    }
    // Moving the clock settles nothing by itself; catch_up then plays the rounds due by the new
    // time, so it has to come second.
    wait_until(core, cycle.settle_at());
    catch_up(core);
    return boolean(true);
}

// The latest settled result not yet given, waiting for the next one if there is none.
PY_FUNCTION(_sorvane_rounds, result_check, HOST_CALLS_FILE, "core", "casino", "table", "count");
py::object result_check(PyObject*, const py::named_arguments<info_result_check>& args) {
    table_core& core = core_of(args.get<"core">());
    host_call(core, "result_check", {args.get<"casino">(), args.get<"table">(), args.get<"count">()});
    round_cycle& cycle = core.cycle;
    // A settled result that has not been read is given without moving the clock, which is the
    // usual case straight after bet_time_closed has settled a round.
    if (cycle.settled_count() == 0 || cycle.last_read()) {
        wait_until(core, cycle.settle_at());
        catch_up(core);
    }
    // Reached with nothing settled when a clock's own wait_until returns without getting to
    // settle_at. Past this check the count is at least 1, so the subtraction below cannot wrap
    // round to a huge index.
    if (cycle.settled_count() == 0) py::raise(PyExc_IndexError, "list index out of range");
    const auto last = static_cast<std::size_t>(cycle.settled_count() - 1);
    // Marks the result in the cycle, which makes the next result_check wait for a new round.
    cycle.mark_read();
    // The history can be shorter than the settled count: with 3 rounds settled, index 2 is marked
    // only if the list has 3 entries. The unchecked list macros rely on make_core accepting
    // nothing but an exact list.
    if (static_cast<std::size_t>(PyList_GET_SIZE(core.history.ptr())) > last)
        py::check(PyObject_SetAttr(PyList_GET_ITEM(core.history.ptr(), static_cast<Py_ssize_t>(last)),
                                   core.read_name.ptr(), Py_True));
    return py::integer(cycle.last_result());
}

PY_FUNCTION(_sorvane_rounds, click_at_base_unit, HOST_CALLS_FILE, "core", "casino", "table", "currency", "chip",
            "balance", "initial_balance", "version");
py::object click_at_base_unit(PyObject*, const py::named_arguments<info_click_at_base_unit>& args) {
    table_core& core = core_of(args.get<"core">());
    py::handle chip = args.get<"chip">();
    host_call(core, "click_at_base_unit",
              {args.get<"casino">(), args.get<"table">(), args.get<"currency">(), chip, args.get<"balance">(),
               args.get<"initial_balance">(), args.get<"version">()});
    check_currency(core, args.get<"currency">());
    // Worked out before either field changes, so a chip whose value cannot be found leaves the
    // earlier selection whole. The chip and its cents must change together, since place bets the
    // cents while a refusal names the chip.
    const std::int64_t value = chip_cents(core, chip);
    core.selected_chip = py::borrow(chip);
    core.selected_cents = value;
    return py::none();
}

// spot is the layout's index and shown is what a refusal records for it: black is bet as 37 but
// recorded as "black". The selection is left as it is, so one selected chip can serve several
// clicks.
void place(table_core& core, double moment, int spot, py::handle shown) {
    refuse_if(core, core.cycle.place(spot, core.selected_cents, moment), "chip", shown);
}

PY_FUNCTION(_sorvane_rounds, click_on_number, HOST_CALLS_FILE, "core", "casino", "table", "number");
py::object click_on_number(PyObject*, const py::named_arguments<info_click_on_number>& args) {
    table_core& core = core_of(args.get<"core">());
    py::handle number = args.get<"number">();
    const double moment = host_call(core, "click_on_number", {args.get<"casino">(), args.get<"table">(), number});
    int overflow = 0;
    // bool is a subclass of int, so True would otherwise be bet as number 1. Anything that is not
    // a plain whole number becomes -1 and fails the range check below.
    const long long value = PyLong_Check(number.ptr()) && !PyBool_Check(number.ptr())
                                ? PyLong_AsLongLongAndOverflow(number.ptr(), &overflow)
                                : -1;
    // An int too large for long long sets overflow without raising a Python error, so it is tested
    // here. The upper bound also keeps out 37, which would otherwise land on black.
    if (overflow || value < 0 || value > sorvane::wheel::highest_number)
        py::raise(PyExc_ValueError, "no number %R on the layout", number.ptr());
    place(core, moment, static_cast<int>(value), number);
    return py::none();
}

PY_FUNCTION(_sorvane_rounds, click_on_black, HOST_CALLS_FILE, "core", "casino", "table");
py::object click_on_black(PyObject*, const py::named_arguments<info_click_on_black>& args) {
    table_core& core = core_of(args.get<"core">());
    const double moment = host_call(core, "click_on_black", {args.get<"casino">(), args.get<"table">()});
    place(core, moment, black_spot, py::str("black"));
    return py::none();
}

PY_FUNCTION(_sorvane_rounds, click_at_double, HOST_CALLS_FILE, "core", "casino", "table", "initial_balance", "version");
py::object click_at_double(PyObject*, const py::named_arguments<info_click_at_double>& args) {
    table_core& core = core_of(args.get<"core">());
    const double moment =
        host_call(core, "click_at_double",
                  {args.get<"casino">(), args.get<"table">(), args.get<"initial_balance">(), args.get<"version">()});
    // The empty spot marks an action on the whole layout, so the refusal carries None for both
    // spot and chip.
    refuse_if(core, core.cycle.press_double(moment), "double", {});
    return py::none();
}

PY_FUNCTION(_sorvane_rounds, click_at_undo, HOST_CALLS_FILE, "core", "casino", "table", "balance", "initial_balance");
py::object click_at_undo(PyObject*, const py::named_arguments<info_click_at_undo>& args) {
    table_core& core = core_of(args.get<"core">());
    const double moment =
        host_call(core, "click_at_undo",
                  {args.get<"casino">(), args.get<"table">(), args.get<"balance">(), args.get<"initial_balance">()});
    refuse_if(core, core.cycle.undo(moment), "undo", {});
    return py::none();
}

PY_FUNCTION(_sorvane_rounds, click_at, HOST_CALLS_FILE, "core", "x", "y");
py::object click_at(PyObject*, const py::named_arguments<info_click_at>& args) {
    plain_call(core_of(args.get<"core">()), "click_at", {args.get<"x">(), args.get<"y">()});
    return py::none();
}

#undef HOST_CALLS_FILE

// A function is visible to Python only through its entry here, and the null entry ends the list.
// The array must outlive the module's functions, because Python keeps pointers to the entries.
PyMethodDef methods[] = {
    py::def<info_can_I_bet, can_I_bet>(),
    py::def<info_bet_time_closed, bet_time_closed>(),
    py::def<info_result_check, result_check>(),
    py::def<info_click_at_base_unit, click_at_base_unit>(),
    py::def<info_click_on_number, click_on_number>(),
    py::def<info_click_on_black, click_on_black>(),
    py::def<info_click_at_double, click_at_double>(),
    py::def<info_click_at_undo, click_at_undo>(),
    py::def<info_click_at, click_at>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void add_host_calls(PyObject* module) {
    py::check(PyModule_AddFunctions(module, methods));
}

}  // namespace rounds
