// Settling one spin: the rule the live session and the simulator's literal run
// share. Where their Python differs, the difference is a named option.
#pragma once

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
