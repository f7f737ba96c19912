// The simulator's run in whole cents, without an interpreter object besides
// the spin results.
#pragma once

#include "name_cache.hpp"
#include "plan.hpp"

namespace sorvane::analysis {

// Plays one run of a usable plan whose first loop test holds, while the cache
// allows inline work; true when it reached the target.
bool fast_run(name_cache& cache, const run_arguments& args, run_plan& plan);

}  // namespace sorvane::analysis
