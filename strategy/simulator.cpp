#include "simulator.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "calls.hpp"
#include "groups.hpp"
#include "money.hpp"

namespace sorvane::analysis {
namespace {

using py::add, py::subtract;
using wheel::group_count;

constexpr int units_at_step_one(int groups, int numbers) {
    return groups == 0 ? 0 : groups == 1 ? numbers : numbers * groups + (groups - 1);
}

// The distinct stakes, in units at step 1, of a bet on up to three groups
// (the run never bets on more), with the number of groups of each.
struct unit_counts {
    std::array<int, 16> units{}, groups{};
    int count = 0;
};
constexpr unit_counts stake_units = [] {
    unit_counts found;
    for (unsigned mask = 0; mask < 256; ++mask) {
        int k = 0, n = 0;
        for (int g = 0; g < group_count; ++g)
            if (mask >> g & 1) ++k, n += wheel::group_size(g);
        const int units = units_at_step_one(k, n);
        const auto end = found.units.begin() + found.count;
        if (k > 3 || std::find(found.units.begin(), end, units) != end) continue;
        found.units[static_cast<std::size_t>(found.count)] = units;
        found.groups[static_cast<std::size_t>(found.count++)] = k;
    }
    return found;
}();
static_assert(stake_units.count == run_plan::stake_kinds);

// What a set of bet groups (a bit mask over the labels) covers and costs.
struct group_set {
    std::uint64_t covered;  // bit n: the number n wins; zero when two or more groups are bet
    int kind;               // index of its stake in `stake_units`; -1 for four groups or more
};

constexpr std::array<group_set, 256> group_sets = [] {
    std::array<group_set, 256> sets{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        int k = 0, n = 0;
        std::uint64_t covered = 0;
        for (int g = 0; g < group_count; ++g) {
            if (!(mask >> g & 1)) continue;
            ++k;
            n += wheel::group_size(g);
            covered |= wheel::group_mask(g);
        }
        if (k >= 2) covered |= 1;
        int kind = -1;
        for (int i = 0; k <= 3 && i < stake_units.count; ++i)
            if (stake_units.units[static_cast<std::size_t>(i)] == units_at_step_one(k, n)) kind = i;
        sets[mask] = {covered, kind};
    }
    return sets;
}();

// A spin result as the fast run reads it: a wheel number, or 37 for any other int.
constexpr std::size_t no_number = wheel::highest_number + 1;
// The counter a losing spin raises: its group's, or a spare ninth for zero and
// for results that are no wheel number.
constexpr std::array<std::uint8_t, no_number + 1> counter_of = [] {
    std::array<std::uint8_t, no_number + 1> slots{};
    for (std::size_t n = 0; n <= no_number; ++n)
        slots[n] = n >= 1 && n <= wheel::highest_number ? static_cast<std::uint8_t>(wheel::group_of[n])
                                                        : std::uint8_t{group_count};
    return slots;
}();

constexpr int label_her = 7;

// For a set of labels joining the bet at once: their indices in label order,
// four bits each from the lowest, and how many they are.
struct joining_labels {
    std::uint32_t order;
    int count;
};
constexpr std::array<joining_labels, 256> joining = [] {
    std::array<joining_labels, 256> sets{};
    for (unsigned mask = 0; mask < 256; ++mask)
        for (unsigned g = 0; g < group_count; ++g)
            if (mask >> g & 1) sets[mask].order |= g << (4 * sets[mask].count++);
    return sets;
}();

// The interpreter keeps its small ints in one array: when 0 to 36 lie in it
// evenly, a power of two apart, a spin result's address alone tells its
// number. Worked out once for the process, as the array is.
struct small_ints {
    std::uintptr_t zero = 0, span = 0;  // address of 0, and bytes from 0 to 37
    int shift = 0;

    small_ints() {
        const py::object zero_int = py::integer(0), one = py::integer(1);
        zero = reinterpret_cast<std::uintptr_t>(zero_int.ptr());
        const std::uintptr_t stride = reinterpret_cast<std::uintptr_t>(one.ptr()) - zero;
        if (!std::has_single_bit(stride)) return;
        for (int n = 2; n <= wheel::highest_number; ++n)
            if (reinterpret_cast<std::uintptr_t>(py::integer(n).ptr()) !=
                zero + static_cast<std::uintptr_t>(n) * stride)
                return;
        shift = std::countr_zero(stride);
        span = stride * (wheel::highest_number + 1);
    }
};

const small_ints& wheel_ints() {
    static const small_ints ints;
    return ints;
}

// The fast run checks that the functions it does inline are still the
// module's own and that `round` is the interpreter's, and follows the spin
// source itself; any other name a run comes to depend on needs a check here.
static_assert(calls::run.globals == calls::of({}, {calls::global::round, calls::global::Percentages}).globals);

// Whether `callable` is the interpreter's own round(): its C function is the
// one the builtins module's definition names "round", bound to that module.
bool is_builtin_round(PyObject* callable, PyObject* builtins) {
    if (!callable || !PyCFunction_CheckExact(callable)) return false;
    PyObject* self = PyCFunction_GET_SELF(callable);
    if (!self || !PyModule_CheckExact(self) || PyModule_GetDict(self) != builtins) return false;
    const PyModuleDef* definition = PyModule_GetDef(self);
    if (!definition || !definition->m_methods) return false;
    // The definition is the interpreter's static one: its entry is found once.
    static const PyModuleDef* searched = nullptr;
    static const PyMethodDef* entry = nullptr;
    if (definition != searched) {
        entry = nullptr;
        for (const PyMethodDef* m = definition->m_methods; m->ml_name && !entry; ++m)
            if (std::strcmp(m->ml_name, "round") == 0) entry = m;
        searched = definition;
    }
    return entry && entry->ml_meth == PyCFunction_GET_FUNCTION(callable);
}

// A plain float, or an exact int a double holds exactly.
bool plain_number(py::handle value, double& out, bool& is_int) {
    PyObject* v = value.ptr();
    if (PyFloat_CheckExact(v)) {
        out = PyFloat_AS_DOUBLE(v);
        is_int = false;
        return true;
    }
    if (!PyLong_CheckExact(v)) return false;
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow || (n == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
    }
    out = static_cast<double>(n);
    is_int = true;
    return std::fabs(out) < 0x1p53;
}

py::object money_value(double value, bool is_int) {
    return is_int ? py::integer(static_cast<long long>(value)) : py::floating(value);
}

py::object cents_value(std::int64_t cents, bool negative_zero, bool is_int) {
    if (is_int) return py::integer(cents / 100);
    return py::floating(cents == 0 && negative_zero ? -0.0 : money::amount(cents));
}

// The state of a fast run, which the literal run can continue from.
struct run_state {
    std::int64_t balance, peak, step;
    bool balance_negative_zero;
    std::uint32_t order;  // the bet labels in the order they joined, four bits each from the lowest
    int count;
    std::array<std::int64_t, group_count + 1> counters;  // and a spare one for spins of no group
};

// Where a run handed over to the literal path continues.
enum class resume { loop_test, settle, new_stake };

// The run exactly as the strategy's Python reading does it: every value an
// interpreter object, every helper called by name. Taken for unusual argument
// types, replaced helpers or spin results other than plain ints; the fast run
// hands its state over to it when one of those turns up mid-run.
class literal_run {
public:
    literal_run(lookups& names, const run_arguments& args) : names_(names), st_(state(names.module())), args_(args) {}

    void set_up() {
        initial_balance_ = round2(args_.initial_balance);
        peak_ = initial_balance_;
        balance_ = round2(initial_balance_);
        max_loss_ = round2(args_.max_loss);
        goal_ = round2(args_.goal);
        groups_ = py::list();
        py::append(groups_, st_.labels[label_her]);
        bet_ = py::multiply(py::integer(4), args_.base_unit);
        step_ = py::integer(1);
        for (py::object& c : counters_) c = py::integer(0);
    }

    // The state of a fast run, in the types Python would hold. The stake is
    // worked out again before it is next needed.
    void take_over(const run_plan& p, const run_state& s) {
        initial_balance_ = money_value(p.initial_balance, p.initial_balance_is_int);
        goal_ = money_value(p.goal, p.goal_is_int);
        max_loss_ = money_value(p.max_loss, p.max_loss_is_int);
        // The first stake has been played: the balance is an int only when the stakes are.
        balance_ = cents_value(s.balance, s.balance_negative_zero, p.initial_balance_is_int && p.base_unit_is_int);
        // The peak is only ever compared with the balance, so neither its type
        // nor the sign of a zero peak shows.
        peak_ =
            cents_value(s.peak, false, p.initial_balance_is_int && (p.base_unit_is_int || s.peak == p.initial_cents));
        step_ = py::integer(s.step);
        groups_ = py::list();
        for (int i = 0; i < s.count; ++i) py::append(groups_, st_.labels[s.order >> (4 * i) & 0xfu]);
        for (int g = 0; g < group_count; ++g) counters_[g] = py::integer(s.counters[static_cast<std::size_t>(g)]);
    }

    bool play(resume from, py::object result = {}) {
        for (;;) {
            if (from == resume::loop_test) {
                if (!keeps_going()) break;
                names_.count_spin();  // the literal run looks every name up afresh anyway
                balance_ = round2(subtract(balance_, bet_));
                result = py::call(py::attr(global(names_.module(), st_.name_Percentages), st_.name_spin_wheel), {});
            }
            if (from != resume::new_stake) settle(result);
            py::object units = py::call(global(names_.module(), fn::bet_amount_per_step),
                                        {step_, groups_, st_.martingale}, st_.prog_kwname);
            bet_ = round2(py::multiply(units, args_.base_unit));
            from = resume::loop_test;
        }
        return py::compare(balance_, add(initial_balance_, goal_), Py_GE);
    }

private:
    py::object round2(py::handle x) { return py::call(global(names_.module(), st_.name_round), {x, py::integer(2)}); }

    bool keeps_going() {
        py::object floor = add(subtract(initial_balance_, max_loss_), bet_);
        return py::compare(balance_, floor, Py_GE) && py::compare(balance_, add(initial_balance_, goal_), Py_LT);
    }

    void settle(py::handle result) {
        PyObject* module = names_.module();
        py::object covered = py::call(global(module, fn::winning_numbers), {groups_});
        if (py::contains(covered, result)) {
            py::object units =
                py::call(global(module, fn::profit_on_step), {result, groups_, step_, st_.martingale}, st_.prog_kwname);
            py::object won = round2(py::multiply(args_.base_unit, units));
            balance_ = round2(add(balance_, won));
            if (py::compare(balance_, peak_, Py_GE)) {
                peak_ = balance_;
                step_ = py::integer(1);
            } else {
                step_ = add(step_, py::integer(1));
            }
            return;
        }
        py::object updated = py::call(global(module, fn::increment_groups),
                                      {result, counters_[0], counters_[1], counters_[2], counters_[3], counters_[4],
                                       counters_[5], counters_[6], counters_[7]});
        std::array<py::object, group_count> values = py::unpack<group_count>(updated);
        for (int g = 0; g < group_count; ++g) counters_[g] = std::move(values[static_cast<std::size_t>(g)]);
        for (int g = 0; g < group_count; ++g)
            if (py::compare(counters_[g], py::integer(2), Py_EQ) && !py::contains(groups_, st_.labels[g]))
                py::append(groups_, st_.labels[g]);
        if (py::length(groups_) > 3) {
            groups_ = py::list();
            step_ = add(step_, py::integer(1));
        }
    }

    lookups& names_;
    const module_state& st_;
    run_arguments args_;
    py::object initial_balance_, goal_, max_loss_, peak_, balance_, bet_, step_, groups_;
    py::object counters_[group_count];
};

bool hand_over(lookups& names, const run_arguments& args, const run_plan& p, resume from, py::object result,
               run_state s) {
    literal_run run(names, args);
    run.take_over(p, s);
    return run.play(from, std::move(result));
}

// The run in whole cents, for plain arguments while every helper is the
// module's own: the same spins, the same decisions and the same answer as the
// literal run, without an interpreter object besides the spin results.
bool fast_run(lookups& names, const run_arguments& args, run_plan& p) {
    // The first stake, 4 * base_unit unrounded, is the same in every run.
    if (!p.plays_first) return p.reached_unplayed;
    std::int64_t balance = p.first_balance, peak = p.initial_cents, step = 1;
    bool balance_negative_zero = p.first_negative_zero;
    std::uint32_t order = label_her;  // the bet labels in the order they joined, four bits each
    int count = 1;
    unsigned in_groups = 1u << label_her;
    unsigned at_two = 0;  // labels whose counter stands at exactly 2
    std::array<std::int64_t, group_count + 1> counters{};
    std::uint64_t covered = group_sets[in_groups].covered;
    int kind = group_sets[in_groups].kind;
    const step_cents* now = p.first_step;
    const small_ints& ints = wheel_ints();

#define SORVANE_RUN_STATE                                                  \
    run_state {                                                            \
        balance, peak, step, balance_negative_zero, order, count, counters \
    }
    bool cached = names.current();
    for (;;) {
        if (names.count_spin()) cached = names.current();
        py::object result = names.spin(cached);
        cached = names.current();
        if (!cached && !names.after_change()) [[unlikely]]
            return hand_over(names, args, p, resume::settle, std::move(result), SORVANE_RUN_STATE);

        std::size_t number = reinterpret_cast<std::uintptr_t>(result.ptr()) - ints.zero;
        if (number < ints.span) [[likely]] {
            number >>= ints.shift;
        } else {
            if (!PyLong_CheckExact(result.ptr()))
                return hand_over(names, args, p, resume::settle, std::move(result), SORVANE_RUN_STATE);
            auto* r = reinterpret_cast<PyLongObject*>(result.ptr());
            number = no_number;
            if (PyUnstable_Long_IsCompact(r)) {
                const auto v = static_cast<std::size_t>(PyUnstable_Long_CompactValue(r));
                number = v <= wheel::highest_number ? v : no_number;  // negative values wrap beyond it
            }
        }
        if (covered >> number & 1) {
            // A zero pays on the chips on zero, one fewer per number than the others.
            const std::int64_t before = balance;
            balance += number == 0 ? now->win_on_zero : now->win;
            if (balance == 0) [[unlikely]]  // only -0.0 + -0.0 keeps the sign of a zero float
                balance_negative_zero = before == 0 && balance_negative_zero &&
                                        (number == 0 ? now->win_on_zero_negative_zero : now->win_negative_zero);
            if (balance >= peak) {
                peak = balance;
                if (step != 1) now = &p.at(kind, step = 1);
            } else {
                now = &p.at(kind, ++step);
            }
        } else {
            // After a loss every label whose counter stands at exactly 2 and is
            // not bet joins the bet, in label order; four labels empty it and
            // raise the step. Only the counter just raised can newly stand at 2
            // (a bet label's counter never moves, as its numbers win), but an
            // emptied bet takes back every label at 2.
            const std::size_t slot = counter_of[number];
            const std::int64_t c = ++counters[slot];
            at_two = ((at_two & ~(1u << slot)) | static_cast<unsigned>(c == 2) << slot) & 0xffu;
            if ((c == 2) | (in_groups == 0)) [[unlikely]] {
                // Joins come often in a long run, in no order a predictor could
                // follow: looked up and selected rather than branched on.
                const joining_labels& joins = joining[at_two & ~in_groups];
                order |= joins.order << (4 * count);
                count += joins.count;
                in_groups |= at_two;
                const bool emptied = count > 3;
                order = emptied ? 0 : order;
                count = emptied ? 0 : count;
                in_groups = emptied ? 0 : in_groups;
                step += emptied;
                covered = group_sets[in_groups].covered;
                kind = group_sets[in_groups].kind;
                now = &p.at(kind, step);
            }
        }
        // A step beyond the cents arithmetic has the floor of no balance.
        if (!(balance >= now->floor && balance < p.target_cents)) break;
        const std::int64_t staked = balance;
        balance -= now->stake;
        if (balance == 0) [[unlikely]]  // only -0.0 - +0.0 keeps the sign of a zero float
            balance_negative_zero = staked == 0 && balance_negative_zero && !now->stake_negative_zero;
    }
    if (!now->ok) return hand_over(names, args, p, resume::new_stake, {}, SORVANE_RUN_STATE);
#undef SORVANE_RUN_STATE
    return balance >= p.target_cents;
}

}  // namespace

run_plan::run_plan(const run_arguments& args) {
    if (!plain_number(args.base_unit, base_unit, base_unit_is_int) ||
        !plain_number(args.initial_balance, initial_balance, initial_balance_is_int) ||
        !plain_number(args.goal, goal, goal_is_int) || !plain_number(args.max_loss, max_loss, max_loss_is_int))
        return;
    // round(x, 2); an int stays as it is
    auto round_argument = [](double& value, bool is_int) { return is_int || money::round2(value, value); };
    if (!round_argument(initial_balance, initial_balance_is_int) || !round_argument(goal, goal_is_int) ||
        !round_argument(max_loss, max_loss_is_int))
        return;
    // Every amount of a run then stays below money::amount_limit (stakes and
    // wins are checked as they are worked out).
    constexpr double limit = money::amount_limit / 8;
    const double first_stake = 4.0 * base_unit;
    if (!(std::fabs(initial_balance) <= limit && std::fabs(goal) <= limit && std::fabs(max_loss) <= limit &&
          std::fabs(first_stake) <= limit))
        return;
    floor_base = initial_balance - max_loss;
    target = initial_balance + goal;
    plays_first = initial_balance >= floor_base + first_stake && initial_balance < target;
    reached_unplayed = initial_balance >= target;

    double cents = 0.0;
    money::round_cents(initial_balance, cents);
    initial_cents = static_cast<std::int64_t>(cents);
    money::round_cents(initial_balance - first_stake, cents);
    first_balance = static_cast<std::int64_t>(cents);
    first_negative_zero = cents == 0.0 && std::signbit(cents);
    target_cents = money::least_cents_reaching(target);
    // The stake after the first spin, when nothing changes: round(4 * base_unit, 2).
    first_step = &at(group_sets[1u << label_her].kind, 1);
    usable_ = first_step->ok;
}

const step_cents& run_plan::work_out(int kind, std::int64_t step) {
    const bool cached = step <= cached_steps;
    step_cents& at = cached ? steps_[kind][step - 1] : beyond_;
    const auto k = static_cast<std::size_t>(kind);
    // Units times 2 ** (step - 1): an exact double (or inf) for any step, times
    // the base unit as Python multiplies an int by it.
    const int exponent = static_cast<int>(std::min<std::int64_t>(step - 1, 4096));
    auto cents = [&](double units, std::int64_t& out, bool& negative_zero) {
        const double value = std::ldexp(units, exponent) * base_unit;
        double c = 0.0;
        if (!(std::fabs(value) <= money::amount_limit / 4) || !money::round_cents(value, c)) return false;
        out = static_cast<std::int64_t>(c);
        negative_zero = !base_unit_is_int && c == 0.0 && std::signbit(c);
        return true;
    };
    const int groups = stake_units.groups[k];
    at.ok = cents(stake_units.units[k], at.stake, at.stake_negative_zero) &&
            cents(36.0 * groups, at.win, at.win_negative_zero) &&
            cents(36.0 * std::max(groups - 1, 0), at.win_on_zero, at.win_on_zero_negative_zero);
    if (at.ok) {
        // (initial_balance - max_loss) + bet_amount, with the bet as Python holds it
        const double bet = base_unit_is_int ? static_cast<double>(at.stake / 100)
                                            : (at.stake_negative_zero ? -0.0 : money::amount(at.stake));
        at.floor = money::least_cents_reaching(floor_base + bet);
    } else {
        at.floor = std::numeric_limits<std::int64_t>::max();
    }
    if (cached) known_[kind] |= std::uint64_t{1} << (step - 1);
    return at;
}

void lookups::check() {
    const std::uint64_t now = namespace_generation();
    const module_state& st = state(module_);
    PyObject* names = PyModule_GetDict(module_);
    watch(st.builtins.ptr());
    bool ok = true;
    for (int f = 0; ok && f < function_count; ++f) {
        if (!calls::run.has(static_cast<fn>(f))) continue;
        PyObject* callee = PyDict_GetItemWithError(names, st.function_names[f].ptr());
        if (!callee && PyErr_Occurred()) throw py::error{};
        ok = callee && is_own(module_, callee, static_cast<fn>(f));
    }
    if (ok) {
        // round as the module's code finds it: its namespace, then the builtins
        PyObject* round = PyDict_GetItemWithError(names, st.name_round.ptr());
        if (!round && !PyErr_Occurred()) round = PyDict_GetItemWithError(st.builtins.ptr(), st.name_round.ptr());
        if (!round && PyErr_Occurred()) throw py::error{};
        ok = is_builtin_round(round, st.builtins.ptr());
    }
    inline_ok_ = ok;
    checked_ = now;
}

bool lookups::after_change() {
    // As in Python, the spin source (and the module it came from) is let go
    // once called.
    spin_ = py::object();
    percentages_ = py::object();
    cached_ = stale;
    return inline_ok();
}

py::handle lookups::look_up_spin_source() {
    const std::uint64_t now = namespace_generation();
    const module_state& st = state(module_);
    PyObject* percentages = PyDict_GetItemWithError(PyModule_GetDict(module_), st.name_Percentages.ptr());
    if (!percentages && PyErr_Occurred()) throw py::error{};
    if (percentages && PyModule_CheckExact(percentages) && checked_ == now && inline_ok_) {
        // A plain module's attribute is its dictionary's entry: module objects
        // define no attribute of that name, and their type cannot gain one.
        PyObject* namespace_dict = PyModule_GetDict(percentages);
        PyObject* spin = PyDict_GetItemWithError(namespace_dict, st.name_spin_wheel.ptr());
        if (!spin && PyErr_Occurred()) throw py::error{};
        if (spin) {
            watch(namespace_dict);
            percentages_ = py::borrow(percentages);
            spin_ = py::borrow(spin);
            spin_vectorcall_ = PyVectorcall_Function(spin) != nullptr;
            cached_ = now;
            return spin_;
        }
    }
    // Anything else is looked up afresh for every spin.
    spin_ = py::attr(global(module_, st.name_Percentages), st.name_spin_wheel);
    cached_ = stale;
    return spin_;
}

void lookups::check_signals() {
    until_signal_check_ = spins_per_signal_check;
    if (PyErr_CheckSignals() < 0) throw py::error{};
}

void lookups::look_up_simulator() {
    const std::uint64_t now = namespace_generation();
    const module_state& st = state(module_);
    simulator_ = global(module_, fn::Sorvane_Simulator);
    simulator_own_ = is_own(module_, simulator_, fn::Sorvane_Simulator);
    PyObject* in_namespace = PyDict_GetItemWithError(PyModule_GetDict(module_),
                                                     st.function_names[static_cast<int>(fn::Sorvane_Simulator)].ptr());
    if (!in_namespace && PyErr_Occurred()) throw py::error{};
    // Found among the builtins: looked up again for every run.
    simulator_generation_ = in_namespace ? now : stale;
}

bool play_run(lookups& names, const run_arguments& args, run_plan& plan) {
    if (plan.usable() && names.inline_ok()) return fast_run(names, args, plan);
    literal_run run(names, args);
    run.set_up();
    return run.play(resume::loop_test);
}

PY_FUNCTION(Sorvane, Sorvane_Simulator, "strategy/simulator.cpp", "base_unit", "initial_balance", "goal", "max_loss");
py::object Sorvane_Simulator(PyObject* module, const py::arguments<4>& args) {
    const run_arguments run{args[0], args[1], args[2], args[3]};
    lookups names(module);
    run_plan plan(run);
    const module_state& st = state(module);
    return py::borrow(play(names, run, plan) ? st.yes : st.no);
}

}  // namespace sorvane::analysis
