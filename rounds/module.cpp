// The _sorvane_rounds module: the simulated table's rounds in whole cents. The
// Python Table (sorvane_tools.table.engine) makes one core per table and reads
// its settled rounds and figures from here; the host calls are host_calls.cpp.
#include <algorithm>
#include <memory>

#include "clock.hpp"
#include "host_calls.hpp"
#include "planners.hpp"
#include "table_core.hpp"

namespace rounds {
namespace {

#define MODULE_FILE "rounds/module.cpp"

std::int64_t whole_number(py::handle value) {
    const long long cents = PyLong_AsLongLong(value.ptr());
    if (cents == -1 && PyErr_Occurred()) throw py::error{};
    return cents;
}

double seconds_arg(py::handle value) {
    const double seconds = PyFloat_AsDouble(value.ptr());
    if (seconds == -1.0 && PyErr_Occurred()) throw py::error{};
    return seconds;
}

// The core of a new table. scripted: the numbers the wheel gives first, in order.
PY_FUNCTION(_sorvane_rounds, make_core, MODULE_FILE, "balance_cents", "window", "spin_time", "scripted", "random",
            "clock", "plain_clock", "casino", "name", "currency", "chips", "doubles", "shortfall", "chip_counts",
            "shortfalls", "refused", "refusal_type", "history", "false_closes", "false_close_rounds", "record_calls",
            "calls");
py::object make_core(PyObject*, const py::named_arguments<info_make_core>& args) {
    py::handle clock = args.get<"clock">();
    const double start = seconds_arg(py::attr(clock, "now"));
    auto core = std::make_unique<table_core>(round_cycle(whole_number(args.get<"balance_cents">()), start,
                                                         seconds_arg(args.get<"window">()),
                                                         seconds_arg(args.get<"spin_time">())));
    py::iterate(args.get<"scripted">(),
                [&](py::handle number) { core->scripted.push_back(static_cast<int>(whole_number(number))); });
    std::reverse(core->scripted.begin(), core->scripted.end());
    core->random = py::borrow(args.get<"random">());
    core->clock = py::borrow(clock);
    core->plain_clock = py::truthy(args.get<"plain_clock">());
    core->casino = py::borrow(args.get<"casino">());
    core->name = py::borrow(args.get<"name">());
    core->currency = py::borrow(args.get<"currency">());
    py::handle chips = args.get<"chips">();
    core->chip_values = py::attr(chips, "values");
    core->cents_of = py::attr(chips, "cents_of");
    core->combination = py::attr(chips, "combination");
    core->placement = py::attr(chips, "placement");
    core->chip_cents = py::attr(chips, "_chip_cents");
    core->combinations = py::attr(chips, "_combinations");
    core->placements = py::attr(chips, "_placements");
    core->doubles = py::borrow(args.get<"doubles">());
    core->raise_shortfall = py::compare_via_interpreter(args.get<"shortfall">(), py::str("raise"), Py_EQ);
    core->chip_counts = py::borrow(args.get<"chip_counts">());
    core->dict_new = py::attr(reinterpret_cast<PyObject*>(&PyDict_Type), "__new__");
    core->shortfalls = py::borrow(args.get<"shortfalls">());
    core->refused = py::borrow(args.get<"refused">());
    core->refusal_type = py::borrow(args.get<"refusal_type">());
    core->history = py::borrow(args.get<"history">());
    if (!PyList_CheckExact(core->history.ptr())) py::raise(PyExc_TypeError, "the history must be a list");
    core->false_closes = seconds_arg(args.get<"false_closes">());
    core->false_close_rounds = py::borrow(args.get<"false_close_rounds">());
    core->record_calls = py::truthy(args.get<"record_calls">());
    core->calls = py::borrow(args.get<"calls">());
    core->now_name = py::interned("now");
    core->wait_until_name = py::interned("wait_until");
    core->advance_to_name = py::interned("advance_to");
    core->randbytes_name = py::interned("randbytes");
    core->read_name = py::interned("read");
    core->amount_name = py::interned("amount");
    core->placed_name = py::interned("placed");
    core->shortfall_name = py::interned("shortfall");
    core->find_name = py::interned("find_best_combination");
    core->optimize_name = py::interned("optimize_bet_placement");
    return py::capsule(std::move(core));
}

// plain_clock: the clock's type moves the time as Clock does.
PY_FUNCTION(_sorvane_rounds, set_clock, MODULE_FILE, "core", "clock", "plain_clock");
py::object set_clock(PyObject*, const py::named_arguments<info_set_clock>& args) {
    table_core& core = core_of(args.get<"core">());
    core.clock = py::borrow(args.get<"clock">());
    core.plain_clock = py::truthy(args.get<"plain_clock">());
    return py::none();
}

// A host call handled in Python: recorded when asked, the table's names checked
// (named: a call that names the casino and the table first), the rounds played.
PY_FUNCTION(_sorvane_rounds, call, MODULE_FILE, "core", "name", "args", "kwargs", "named");
py::object call(PyObject*, const py::named_arguments<info_call>& args) {
    table_core& core = core_of(args.get<"core">());
    if (py::truthy(args.get<"named">()))
        host_call(core, args.get<"name">(), args.get<"args">(), args.get<"kwargs">());
    else
        plain_call(core, args.get<"name">(), args.get<"args">());
    return py::none();
}

// The round being bet (or spun), without playing any round.
PY_FUNCTION(_sorvane_rounds, current_round, MODULE_FILE, "core");
py::object current_round(PyObject*, const py::named_arguments<info_current_round>& args) {
    return py::integer(core_of(args.get<"core">()).cycle.round());
}

// (round, balance in cents, betting open, [(spot, cents)] on the layout): the
// table now, its rounds played up to now. Spot 37 is black.
PY_FUNCTION(_sorvane_rounds, state, MODULE_FILE, "core");
py::object state(PyObject*, const py::named_arguments<info_state>& args) {
    table_core& core = core_of(args.get<"core">());
    catch_up(core);
    const round_cycle& cycle = core.cycle;
    py::object spots = py::list();
    for (const chips_on_spot& s : cycle.chips().spots())
        py::append(spots, py::tuple({py::integer(s.spot), py::integer(s.cents)}));
    return py::tuple({py::integer(cycle.round()), py::integer(cycle.balance()),
                      py::borrow(cycle.betting_open(now(core)) ? Py_True : Py_False), spots});
}

// The rounds settled from `start` on, as (result, stake, payout, balance, read,
// [(spot, cents)]) in cents, without playing any round.
PY_FUNCTION(_sorvane_rounds, settled, MODULE_FILE, "core", "start");
py::object settled(PyObject*, const py::named_arguments<info_settled>& args) {
    const round_cycle& cycle = core_of(args.get<"core">()).cycle;
    const std::size_t start = static_cast<std::size_t>(whole_number(args.get<"start">()));
    py::object rounds = py::list();
    for (std::size_t i = start; i < cycle.settled().size(); ++i) {
        const settled_round& r = cycle.settled()[i];
        py::object spots = py::list();
        for (std::size_t k = r.first_spot; k < r.first_spot + r.spot_count; ++k) {
            const chips_on_spot& s = cycle.settled_spots()[k];
            py::append(spots, py::tuple({py::integer(s.spot), py::integer(s.cents)}));
        }
        py::append(rounds, py::tuple({py::integer(r.result), py::integer(r.stake), py::integer(r.payout),
                                      py::integer(r.balance), py::borrow(r.read ? Py_True : Py_False), spots}));
    }
    return rounds;
}

// The planners' requests from the `start`-th on, as (round, request) pairs.
PY_FUNCTION(_sorvane_rounds, requests, MODULE_FILE, "core", "start");
py::object requests(PyObject*, const py::named_arguments<info_requests>& args) {
    const table_core& core = core_of(args.get<"core">());
    const std::size_t start = static_cast<std::size_t>(whole_number(args.get<"start">()));
    py::object pairs = py::list();
    for (std::size_t i = start; i < core.requests.size(); ++i) {
        const planner_request& r = core.requests[i];
        py::object request = r.count ? py::tuple({r.name, r.count, r.amount}) : py::tuple({r.name, r.amount});
        py::append(pairs, py::tuple({py::integer(r.round), request}));
    }
    return pairs;
}

// (rounds settled, bets, largest stake, staked, drawdown, start balance): the
// outcome's figures in cents, without playing any round.
PY_FUNCTION(_sorvane_rounds, outcome, MODULE_FILE, "core");
py::object outcome(PyObject*, const py::named_arguments<info_outcome>& args) {
    const round_cycle& cycle = core_of(args.get<"core">()).cycle;
    const figures& f = cycle.outcome();
    return py::tuple({py::integer(static_cast<long long>(cycle.settled().size())), py::integer(f.bets),
                      py::integer(f.largest_stake), py::integer(f.staked), py::integer(f.drawdown),
                      py::integer(cycle.start_balance())});
}

#undef MODULE_FILE

PyMethodDef methods[] = {
    py::def<info_make_core, make_core>(), py::def<info_set_clock, set_clock>(),
    py::def<info_call, call>(),           py::def<info_current_round, current_round>(),
    py::def<info_state, state>(),         py::def<info_settled, settled>(),
    py::def<info_requests, requests>(),   py::def<info_outcome, outcome>(),
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) noexcept {
    return py::status([&] {
        py::require_main_interpreter("_sorvane_rounds");
        py::create_state<module_state>(module).now_name = py::interned("now");
        py::check(PyModule_AddFunctions(module, methods));
        add_host_calls(module);
        add_clock_calls(module);
        add_planners(module);
    });
}

int clear_module(PyObject* module) {
    static_cast<module_state*>(PyModule_GetState(module))->now_name = py::object{};
    return py::clear_builtins(module);
}

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "_sorvane_rounds",
    nullptr,
    sizeof(module_state),
    nullptr,  // the functions are added in the exec slot, one list per source file
    py::main_interpreter_slots<exec_module>,
    py::traverse_builtins,
    clear_module,
    py::destroy_state<module_state>,
};

}  // namespace
}  // namespace rounds

PyMODINIT_FUNC PyInit__sorvane_rounds() {
    return PyModuleDef_Init(&rounds::definition);
}
