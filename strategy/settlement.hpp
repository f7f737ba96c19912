// Settling one spin: the rule the live session and the simulator's literal run
// share. Where their Python differs, the difference is a named option.
//
// The rule is written in these places, which must give the same answers:
//   settle_spin, settlement.cpp        on interpreter values: the live session
//                                      and the simulator's literal run
//   fast_run, analysis/fast_run.cpp    the simulator in whole cents, over the
//                                      tables of analysis/tables.hpp
//   reference/simulator.py             the plain Python readings the module is
//   reference/session.py               tested against
//   rounds/layout.cpp paid_back        the simulated table's core: what the
//                                      layout pays, in whole cents
//   reference/table.py                 its plain reading (through rules.py)
// What they share is defined once per language: in C++ wheel.hpp (the groups,
// zero, the payout, hits_to_bet, most_labels_bet), the step rules below and
// progressions.hpp; in Python sorvane_tools/rules.py and progressions.py.
// The static_asserts of analysis/tables.hpp and fast_run.cpp hold the fast
// run's encoding to these.
#pragma once

#include <cstdint>

#include "groups.hpp"

namespace sorvane {

// What settling a spin reads and changes, as the caller holds it.
struct bet_state {
    py::object balance;
    py::object peak;  // the highest balance reached at a win
    py::object step;
    py::object groups;  // the labels bet, in the order they joined
    group_counters counters;
};

// The step after a win that stays below the peak.
enum class step_below_peak {
    raised,             // step + 1
    lowered_above_two,  // step - 1 when step > 2, else unchanged
};
// How profit_on_step gets the progression.
enum class prog_passed { by_position, by_keyword };
// When `round` is looked up for round(base_unit * profit_on_step(...), 2):
// before the return is worked out, as Python evaluates the call, or after.
enum class round_lookup { before_return, after_return };
// How a joining label is added to the bet.
enum class label_added { by_append_method, by_list_append };

struct settle_rules {
    step_below_peak after_win_below_peak;
    prog_passed prog;
    round_lookup round;
    label_added join;
};

// A step as settle_spin holds it (whatever the caller passed, with Python's
// arithmetic) and as the fast run does (a whole number).
template <typename Step>
struct step_arithmetic;
template <>
struct step_arithmetic<std::int64_t> {
    static constexpr std::int64_t of(int n) { return n; }
    static constexpr std::int64_t plus(std::int64_t step, int n) { return step + n; }
    static constexpr std::int64_t minus(std::int64_t step, int n) { return step - n; }
    static constexpr bool above(std::int64_t step, int n) { return step > n; }
};
template <>
struct step_arithmetic<py::object> {
    static py::object of(int n) { return py::integer(n); }
    static py::object plus(py::handle step, int n) { return py::add(step, py::integer(n)); }
    static py::object minus(py::handle step, int n) { return py::subtract(step, py::integer(n)); }
    static bool above(py::handle step, int n) { return py::compare_with_c_numbers(step, py::integer(n), Py_GT); }
};

// The step rules. A win back at the peak starts the progression over.
template <typename Step>
constexpr Step step_at_peak() {
    return step_arithmetic<Step>::of(1);
}
template <typename Step>
constexpr Step step_after_win_below_peak(step_below_peak rule, const Step& step) {
    using arithmetic = step_arithmetic<Step>;
    if (rule == step_below_peak::raised) return arithmetic::plus(step, 1);
    return arithmetic::above(step, 2) ? arithmetic::minus(step, 1) : step;
}
// A loss that leaves more than most_labels_bet labels bet.
template <typename Step>
constexpr Step step_after_emptying(const Step& step) {
    return step_arithmetic<Step>::plus(step, 1);
}

// The two readings of the rule, side by side.
constexpr settle_rules session_rules{
    .after_win_below_peak = step_below_peak::lowered_above_two,
    .prog = prog_passed::by_position,
    .round = round_lookup::before_return,
    .join = label_added::by_append_method,
};
constexpr settle_rules simulator_rules{
    .after_win_below_peak = step_below_peak::raised,
    .prog = prog_passed::by_keyword,
    .round = round_lookup::after_return,
    .join = label_added::by_list_append,
};

enum class spin_outcome {
    win,
    loss,           // the bet goes on with the same step and any labels just joined
    loss_emptying,  // more than most_labels_bet labels: the bet is emptied and the step raised
};

// Settles `result` for a bet of `bet.groups` at `bet.step` in the progression `prog`.
spin_outcome settle_spin(PyObject* module, const settle_rules& rules, bet_state& bet, py::handle result,
                         py::handle base_unit, py::handle prog);

}  // namespace sorvane
