// The _sorvane_rounds module: the simulated table's rounds in whole cents. The
// Python Table (sorvane_tools.table.engine) makes one core per table and reads
// its settled rounds and figures from here; the host calls are host_calls.cpp.
#include <algorithm>
#include <cstddef>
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

// The core of a new table. scripted: the numbers the wheel gives first, in order;
// keep_rounds: keep a record of each settled round (and the planners' requests)
// until it is forgotten; path_points: the balance path's steps, at least 1.
PY_FUNCTION(_sorvane_rounds, make_core, MODULE_FILE, "balance_cents", "window", "spin_time", "scripted", "random",
            "clock", "plain_clock", "casino", "name", "currency", "chips", "doubles", "shortfall", "chip_counts",
            "shortfalls", "refused", "refusal_type", "history", "false_closes", "false_close_rounds", "record_calls",
            "calls", "keep_rounds", "path_points");
py::object make_core(PyObject*, const py::named_arguments<info_make_core>& args) {
    py::handle clock = args.get<"clock">();
    const double start = seconds_arg(py::attr(clock, "now"));
    const std::int64_t path_points = whole_number(args.get<"path_points">());
    // at most 2^30 steps, so that the grid's bound, steps x step, never overflows
    if (path_points < 1 || path_points > (std::int64_t{1} << 30))
        py::raise(PyExc_ValueError, "the balance path needs 1 to 2^30 steps, not %lld",
                  static_cast<long long>(path_points));
    auto core = std::make_unique<table_core>(round_cycle(
        whole_number(args.get<"balance_cents">()), start, seconds_arg(args.get<"window">()),
        seconds_arg(args.get<"spin_time">()), py::truthy(args.get<"keep_rounds">()), path_points));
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

// A count of rounds or requests: a whole number from `first` on.
std::size_t index_arg(py::handle value, std::size_t first, const char* what) {
    const std::int64_t index = whole_number(value);
    if (index < 0 || static_cast<std::size_t>(index) < first)
        py::raise(PyExc_ValueError, "the %s before the %zu-th are forgotten", what, first);
    return static_cast<std::size_t>(index);
}

// The rounds settled from the `start`-th on (0 the first), as (result, stake,
// payout, balance, read, [(spot, cents)]) in cents, without playing any round:
// those the core keeps, from a start it has not forgotten.
PY_FUNCTION(_sorvane_rounds, settled, MODULE_FILE, "core", "start");
py::object settled(PyObject*, const py::named_arguments<info_settled>& args) {
    const round_cycle& cycle = core_of(args.get<"core">()).cycle;
    const std::size_t start = index_arg(args.get<"start">(), cycle.forgotten(), "rounds");
    py::object rounds = py::list();
    for (std::size_t i = start - cycle.forgotten(); i < cycle.kept().size(); ++i) {
        const settled_round& r = cycle.kept()[i];
        py::object spots = py::list();
        for (std::size_t k = r.first_spot; k < r.first_spot + r.spot_count; ++k) {
            const chips_on_spot& s = cycle.kept_spots()[k - cycle.spots_forgotten()];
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
    const std::size_t start = index_arg(args.get<"start">(), core.requests_forgotten, "requests");
    py::object pairs = py::list();
    for (std::size_t i = start - core.requests_forgotten; i < core.requests.size(); ++i) {
        const planner_request& r = core.requests[i];
        py::object request = r.count ? py::tuple({r.name, r.count, r.amount}) : py::tuple({r.name, r.amount});
        py::append(pairs, py::tuple({py::integer(r.round), request}));
    }
    return pairs;
}

// (rounds settled, bets, largest stake, staked, drawdown, start balance, lowest,
// fall): the outcome's figures in cents, without playing any round; lowest and
// fall of the balances after each round alone (0 before the first), the lowest
// and the largest fall from their own running peak.
PY_FUNCTION(_sorvane_rounds, outcome, MODULE_FILE, "core");
py::object outcome(PyObject*, const py::named_arguments<info_outcome>& args) {
    const round_cycle& cycle = core_of(args.get<"core">()).cycle;
    const figures& f = cycle.outcome();
    return py::tuple({py::integer(cycle.settled_count()), py::integer(f.bets), py::integer(f.largest_stake),
                      py::integer(f.staked), py::integer(f.drawdown), py::integer(cycle.start_balance()),
                      py::integer(f.lowest), py::integer(f.fall)});
}

// (step, [balance in cents]): the balance after rounds 0, step, 2 step, ..., up
// to the rounds settled, without playing any round.
PY_FUNCTION(_sorvane_rounds, balance_path, MODULE_FILE, "core");
py::object balance_path(PyObject*, const py::named_arguments<info_balance_path>& args) {
    const round_cycle& cycle = core_of(args.get<"core">()).cycle;
    py::object balances = py::list();
    for (std::int64_t cents : cycle.path()) py::append(balances, py::integer(cents));
    return py::tuple({py::integer(cycle.path_step()), balances});
}

// Lets go of the records of the first `rounds` settled rounds and of the first
// `requests` planners' requests: their reader has made what it shows of them.
PY_FUNCTION(_sorvane_rounds, forget, MODULE_FILE, "core", "rounds", "requests");
py::object forget(PyObject*, const py::named_arguments<info_forget>& args) {
    table_core& core = core_of(args.get<"core">());
    const std::int64_t rounds = whole_number(args.get<"rounds">());
    const std::int64_t requests = whole_number(args.get<"requests">());
    if (rounds < 0 || requests < 0) py::raise(PyExc_ValueError, "a count of records is never negative");
    core.cycle.forget(static_cast<std::size_t>(rounds));
    const std::size_t drop =
        std::min(static_cast<std::size_t>(requests), core.requests_forgotten + core.requests.size());
    if (drop > core.requests_forgotten) {
        core.requests.erase(core.requests.begin(),
                            core.requests.begin() + static_cast<std::ptrdiff_t>(drop - core.requests_forgotten));
        core.requests_forgotten = drop;
    }
    return py::none();
}

// (settled rounds, their chips on spots, planners' requests): the records the core holds now.
PY_FUNCTION(_sorvane_rounds, held, MODULE_FILE, "core");
py::object held(PyObject*, const py::named_arguments<info_held>& args) {
    const table_core& core = core_of(args.get<"core">());
    return py::tuple({py::integer(static_cast<long long>(core.cycle.kept().size())),
                      py::integer(static_cast<long long>(core.cycle.kept_spots().size())),
                      py::integer(static_cast<long long>(core.requests.size()))});
}

#undef MODULE_FILE

PyMethodDef methods[] = {
    py::def<info_make_core, make_core>(), py::def<info_set_clock, set_clock>(),
    py::def<info_call, call>(),           py::def<info_current_round, current_round>(),
    py::def<info_state, state>(),         py::def<info_settled, settled>(),
    py::def<info_requests, requests>(),   py::def<info_outcome, outcome>(),
    py::def<info_balance_path, balance_path>(), py::def<info_forget, forget>(),
    py::def<info_held, held>(),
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
