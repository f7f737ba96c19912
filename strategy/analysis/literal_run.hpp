// The run exactly as the simulator's Python reading does it: every value an
// interpreter object, every helper called by name. Taken for unusual argument
// types, replaced helpers or spin results other than plain ints; the fast run
// hands its state over to it when one of those turns up mid-run.
#pragma once

#include <array>
#include <cstdint>

#include "../settlement.hpp"
#include "name_cache.hpp"
#include "plan.hpp"

namespace sorvane::analysis {

// The state of a fast run, in whole cents, which the literal run can continue from.
struct run_state {
    std::int64_t balance, peak, step;
    bool balance_negative_zero;
    std::uint32_t order;  // the bet labels in the order they joined, four bits each from the lowest
    int count;
    std::array<std::int64_t, group_count + 1> counters;  // and a spare one for spins of no group
};

// Where a run handed over to the literal run continues: at the loop test, at
// settling the spin just drawn, or at working out the next stake.
enum class resume { loop_test, settle, new_stake };

// Plays a whole run; true when it reached the target.
bool play_literal(name_cache& cache, const run_arguments& args);

// Plays the rest of a fast run from `from`; `result` is the spin to settle.
bool continue_literal(name_cache& cache, const run_arguments& args, const run_plan& plan, resume from,
                      py::object result, run_state state);

}  // namespace sorvane::analysis
