// What every run of an estimate shares when its arguments are plain numbers:
// their rounding, the first spin's stake, and the stakes and wins of every
// step in whole cents (money.hpp).
#pragma once

#include <cstdint>

#include "../module.hpp"
#include "tables.hpp"

namespace sorvane::analysis {

// The four arguments of a run, as the caller passed them.
struct run_arguments {
    py::handle base_unit, initial_balance, goal, max_loss;
};

// The money of one step of one kind of bet, in whole cents.
struct step_cents {
    std::int64_t stake;
    std::int64_t floor;             // least balance >= (initial_balance - max_loss) + stake
    std::int64_t win, win_on_zero;  // paid back by a winning number, by a winning zero
    bool stake_negative_zero;       // the stake is the float -0.0
    bool win_negative_zero, win_on_zero_negative_zero;
    bool ok;  // every amount within range of the cents arithmetic
};

// The plan of every run with the same four arguments when they are plain
// floats or ints within range; the stakes of each step are worked out as runs
// reach them. Made once per estimate.
class run_plan {
public:
    explicit run_plan(const run_arguments& args);
    run_plan(const run_plan&) = delete;
    run_plan& operator=(const run_plan&) = delete;

    // False when the arguments need the interpreter's arithmetic.
    bool usable() const { return usable_; }

    // Step `step` of a bet on groups whose stake is `kind`'s units at step 1.
    const step_cents& at(int kind, std::int64_t step) {
        if (step <= cached_steps && known_[kind] >> (step - 1) & 1) return steps_[kind][step - 1];
        return work_out(kind, step);
    }

    // What every run reads, together.
    std::int64_t first_balance, initial_cents, target_cents;  // target_cents: the least balance reaching it
    const step_cents* first_step;  // the opening bet at step 1, rounded: the stake after the first spin
    bool plays_first;              // the loop test before the first spin holds
    bool reached_unplayed;         // the answer when it does not
    bool first_negative_zero;

private:
    bool usable_ = false;
    static constexpr int cached_steps = 64;
    std::uint64_t known_[stake_kinds] = {};

public:
    double base_unit, initial_balance, goal, max_loss;  // the last three rounded
    bool base_unit_is_int, initial_balance_is_int, goal_is_int, max_loss_is_int;
    double floor_base, target;  // initial_balance - max_loss, initial_balance + goal

private:
    const step_cents& work_out(int kind, std::int64_t step);

    step_cents steps_[stake_kinds][cached_steps];
    step_cents beyond_;
};

}  // namespace sorvane::analysis
