#include "simulator.hpp"

#include <array>
#include <bit>
#include <cmath>

#include "groups.hpp"
#include "money.hpp"

namespace sorvane::analysis {
namespace {

using wheel::group_count;

// What a set of bet groups (a bit mask over the labels) covers and costs.
struct group_set {
    std::uint64_t covered;  // bit n: the number n wins; zero when two or more groups are bet
    double stake_units;     // total stake in units at factor 1 (step 1)
    int size;               // number of groups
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
        const int units = k == 0 ? 0 : k == 1 ? n : n * k + (k - 1);
        sets[mask] = {covered, static_cast<double>(units), k};
    }
    return sets;
}();

// Integer money stays exact as a double only below this; larger stakes take
// the interpreter's path, as do integer arguments beyond `int_argument_limit`.
constexpr double int_stake_limit = 0x1p46;
constexpr double int_argument_limit = 0x1p40;
// Beyond this step the stake no longer converts to a float in Python.
constexpr std::int64_t fast_step_limit = 1000;

constexpr int label_her = 7;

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
        bet_ = number(PyNumber_Multiply(py::integer(4).ptr(), args_.base_unit.ptr()));
        step_ = py::integer(1);
        for (py::object& c : counters_) c = py::integer(0);
    }

    // The state of a fast run, in the types Python would hold.
    void take_over(const prepared_run& p, double balance, bool balance_is_int, double peak, bool peak_is_int,
                   double bet, std::int64_t step, const std::uint8_t* order, int count, const std::int64_t* counters) {
        auto value = [](double v, bool is_int) {
            return is_int ? py::integer(static_cast<long long>(v)) : py::floating(v);
        };
        initial_balance_ = value(p.initial_balance, p.initial_balance_is_int);
        goal_ = value(p.goal, p.goal_is_int);
        max_loss_ = value(p.max_loss, p.max_loss_is_int);
        balance_ = value(balance, balance_is_int);
        peak_ = value(peak, peak_is_int);
        bet_ = value(bet, p.base_unit_is_int);
        step_ = py::integer(step);
        groups_ = py::list();
        for (int i = 0; i < count; ++i) py::append(groups_, st_.labels[order[i]]);
        for (int g = 0; g < group_count; ++g) counters_[g] = py::integer(counters[g]);
    }

    bool play(resume from, py::object result = {}) {
        for (;;) {
            if (from == resume::loop_test) {
                if (!keeps_going()) break;
                balance_ = round2(subtract(balance_, bet_));
                result = py::call(py::attr(global(names_.module(), st_.name_Percentages), st_.name_spin_wheel), {});
            }
            if (from != resume::new_stake) settle(result);
            py::object units = py::call(global(names_.module(), fn::bet_amount_per_step),
                                        {step_, groups_, st_.martingale}, st_.prog_kwname);
            bet_ = round2(number(PyNumber_Multiply(units.ptr(), args_.base_unit.ptr())));
            from = resume::loop_test;
        }
        return py::compare(balance_, add(initial_balance_, goal_), Py_GE);
    }

private:
    static py::object number(PyObject* result) { return py::steal(result); }
    static py::object add(py::handle a, py::handle b) { return number(PyNumber_Add(a.ptr(), b.ptr())); }
    static py::object subtract(py::handle a, py::handle b) { return number(PyNumber_Subtract(a.ptr(), b.ptr())); }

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
            py::object won = round2(number(PyNumber_Multiply(args_.base_unit.ptr(), units.ptr())));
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
        unpack_counters(updated);
        for (int g = 0; g < group_count; ++g)
            if (py::compare(counters_[g], py::integer(2), Py_EQ) && !py::contains(groups_, st_.labels[g]))
                py::append(groups_, st_.labels[g]);
        if (py::length(groups_) > 3) {
            groups_ = py::list();
            step_ = add(step_, py::integer(1));
        }
    }

    // LOR, LEB, ..., HER = values
    void unpack_counters(py::handle values) {
        py::object iterator = py::steal(PyObject_GetIter(values.ptr()));
        py::object items[group_count];
        for (int i = 0; i <= group_count; ++i) {
            PyObject* next = PyIter_Next(iterator.ptr());
            if (!next) {
                if (PyErr_Occurred()) throw py::error{};
                if (i == group_count) break;
                py::raise(PyExc_ValueError, "not enough values to unpack (expected %d, got %d)", group_count, i);
            }
            py::object item = py::steal(next);
            if (i == group_count) py::raise(PyExc_ValueError, "too many values to unpack (expected %d)", group_count);
            items[i] = std::move(item);
        }
        for (int g = 0; g < group_count; ++g) counters_[g] = std::move(items[g]);
    }

    lookups& names_;
    const module_state& st_;
    run_arguments args_;
    py::object initial_balance_, goal_, max_loss_, peak_, balance_, bet_, step_, groups_;
    py::object counters_[group_count];
};

// round(x, 2) of a double, through the interpreter beyond the exact fast range.
double round_money(const module_state& st, double x) {
    double rounded;
    if (money::round2(x, rounded)) return rounded;
    py::object r = py::call(st.builtin_round, {py::floating(x), py::integer(2)});
    return PyFloat_AS_DOUBLE(r.ptr());
}

// A plain float, or an int small enough to stay exact through a run as a double.
bool plain_number(py::handle value, double& out, bool& is_int) {
    PyObject* v = value.ptr();
    if (PyFloat_CheckExact(v)) {
        out = PyFloat_AS_DOUBLE(v);
        is_int = false;
        return true;
    }
    if (PyLong_CheckExact(v) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(v))) {
        out = static_cast<double>(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(v)));
        is_int = true;
        return std::fabs(out) <= int_argument_limit;
    }
    return false;
}

}  // namespace

py::handle lookups::spin_source() {
    const std::uint64_t now = namespace_generation();
    if (now == spin_generation_) return spin_;
    const module_state& st = state(module_);
    PyObject* percentages = PyDict_GetItemWithError(PyModule_GetDict(module_), st.name_Percentages.ptr());
    if (!percentages && PyErr_Occurred()) throw py::error{};
    if (percentages && PyModule_CheckExact(percentages)) {
        // A plain module's attribute is its dictionary's entry: module objects
        // define no attribute of that name, and their type cannot gain one.
        PyObject* namespace_dict = PyModule_GetDict(percentages);
        PyObject* spin = PyDict_GetItemWithError(namespace_dict, st.name_spin_wheel.ptr());
        if (!spin && PyErr_Occurred()) throw py::error{};
        if (spin) {
            watch(namespace_dict);
            spin_ = py::borrow(spin);
            spin_generation_ = now;
            return spin_;
        }
    }
    // Anything else is looked up afresh for every spin.
    spin_ = py::attr(global(module_, st.name_Percentages), st.name_spin_wheel);
    spin_generation_ = stale;
    return spin_;
}

bool lookups::helpers_are_own() {
    const std::uint64_t now = namespace_generation();
    if (now == helpers_generation_) return helpers_own_;
    PyObject* names = PyModule_GetDict(module_);
    const module_state& st = state(module_);
    auto own = [&](fn f) {
        PyObject* callee = PyDict_GetItemWithError(names, st.function_names[static_cast<int>(f)].ptr());
        return callee && is_own(module_, callee, f);
    };
    PyObject* round_in_module = PyDict_GetItemWithError(names, st.name_round.ptr());
    PyObject* builtins = st.builtins.ptr();
    watch(builtins);
    helpers_own_ = !round_in_module && own(fn::winning_numbers) && own(fn::increment_groups) &&
                   own(fn::profit_on_step) && own(fn::bet_amount_per_step) &&
                   PyDict_GetItemWithError(builtins, st.name_round.ptr()) == st.builtin_round.ptr();
    if (PyErr_Occurred()) throw py::error{};
    helpers_generation_ = now;
    return helpers_own_;
}

py::handle lookups::simulator(bool& own) {
    const std::uint64_t now = namespace_generation();
    if (now != simulator_generation_) {
        const module_state& st = state(module_);
        simulator_ = global(module_, fn::Sorvane_Simulator);
        simulator_own_ = is_own(module_, simulator_, fn::Sorvane_Simulator);
        const bool in_namespace = PyDict_GetItemWithError(
            PyModule_GetDict(module_), st.function_names[static_cast<int>(fn::Sorvane_Simulator)].ptr());
        simulator_generation_ = in_namespace ? now : stale;
    }
    own = simulator_own_;
    return simulator_;
}

std::optional<prepared_run> prepare(PyObject* module, const run_arguments& args) {
    prepared_run p{};
    if (!plain_number(args.base_unit, p.base_unit, p.base_unit_is_int) ||
        !plain_number(args.initial_balance, p.initial_balance, p.initial_balance_is_int) ||
        !plain_number(args.goal, p.goal, p.goal_is_int) || !plain_number(args.max_loss, p.max_loss, p.max_loss_is_int))
        return std::nullopt;
    const module_state& st = state(module);
    p.initial_balance = round_money(st, p.initial_balance);
    p.goal = round_money(st, p.goal);
    p.max_loss = round_money(st, p.max_loss);
    return p;
}

bool play(lookups& names, const run_arguments& args, const std::optional<prepared_run>& prepared) {
    if (!prepared || !names.helpers_are_own()) {
        literal_run run(names, args);
        run.set_up();
        return run.play(resume::loop_test);
    }
    const prepared_run& p = *prepared;
    const module_state& st = state(names.module());

    const double floor_base = p.initial_balance - p.max_loss;
    const double target = p.initial_balance + p.goal;
    double balance = p.initial_balance;
    double peak = balance;
    double bet = 4.0 * p.base_unit;
    bool played = false, peak_moved = false;
    bool stake_rounded = false;  // the first stake, 4 * base_unit, is not rounded
    std::int64_t step = 1;
    double factor = 1.0;  // 2 ** (step - 1)
    std::uint8_t order[group_count] = {label_her};
    int count = 1;
    unsigned in_groups = 1u << label_her;
    unsigned at_two = 0;  // labels whose counter stands at exactly 2
    std::int64_t counters[group_count] = {};

    auto hand_over = [&](resume from, py::object result) {
        literal_run run(names, args);
        const bool is_int = p.initial_balance_is_int && (!played || p.base_unit_is_int);
        const bool peak_is_int = p.initial_balance_is_int && (!peak_moved || p.base_unit_is_int);
        run.take_over(p, balance, is_int, peak, peak_is_int, bet, step, order, count, counters);
        return run.play(from, std::move(result));
    };
    if (p.base_unit_is_int && !(std::fabs(bet) < int_stake_limit)) return hand_over(resume::loop_test, {});

    while (balance >= floor_base + bet && balance < target) {
        balance = round_money(st, balance - bet);
        py::object result = py::steal(PyObject_Vectorcall(names.spin_source().ptr(), nullptr, 0, nullptr));
        played = true;
        if (!names.helpers_are_own() || !PyLong_CheckExact(result.ptr())) return hand_over(resume::settle, result);

        int number = -1;  // no wheel number: a loss that counts nothing
        auto* r = reinterpret_cast<PyLongObject*>(result.ptr());
        if (PyUnstable_Long_IsCompact(r)) {
            const Py_ssize_t v = PyUnstable_Long_CompactValue(r);
            if (v >= 0 && v <= wheel::highest_number) number = static_cast<int>(v);
        }
        const group_set& bet_on = group_sets[in_groups];
        bool stake_changed = false;
        if (number >= 0 && (bet_on.covered >> number & 1)) {
            // A zero pays on the chips on zero, one fewer per number than the others.
            const double units = 36.0 * (number == 0 ? bet_on.size - 1 : bet_on.size) * factor;
            const double won = round_money(st, p.base_unit * units);
            balance = round_money(st, balance + won);
            if (balance >= peak) {
                peak = balance;
                peak_moved = true;
                stake_changed = step != 1;
                step = 1;
                factor = 1.0;
            } else {
                ++step;
                factor *= 2.0;
                stake_changed = true;
            }
        } else {
            if (number > 0) {
                const int g = wheel::group_of[static_cast<std::size_t>(number)];
                const std::int64_t c = ++counters[g];
                if (c == 2) at_two |= 1u << g;
                if (c == 3) at_two &= ~(1u << g);
            }
            for (unsigned join = at_two & ~in_groups; join; join &= join - 1) {
                const int g = std::countr_zero(join);
                order[count++] = static_cast<std::uint8_t>(g);
                in_groups |= 1u << g;
                stake_changed = true;
            }
            if (count > 3) {
                count = 0;
                in_groups = 0;
                ++step;
                factor *= 2.0;
            }
        }
        if (stake_changed || !stake_rounded) {
            if (step > fast_step_limit) return hand_over(resume::new_stake, {});
            const double units = group_sets[in_groups].stake_units * factor;
            if (p.base_unit_is_int && !(std::fabs(units * p.base_unit) < int_stake_limit))
                return hand_over(resume::new_stake, {});
            bet = round_money(st, units * p.base_unit);
            stake_rounded = true;
        }
    }
    return balance >= target;
}

PY_FUNCTION(Sorvane, Sorvane_Simulator, "strategy/simulator.cpp", "base_unit", "initial_balance", "goal", "max_loss");
py::object Sorvane_Simulator(PyObject* module, const py::arguments<4>& args) {
    const run_arguments run{args[0], args[1], args[2], args[3]};
    lookups names(module);
    const module_state& st = state(module);
    return py::borrow(play(names, run, prepare(module, run)) ? st.yes : st.no);
}

}  // namespace sorvane::analysis
