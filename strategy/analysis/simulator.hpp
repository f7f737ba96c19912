// One simulated run of the strategy against the host's random spins.
#pragma once

#include "fast_run.hpp"
#include "literal_run.hpp"
#include "name_cache.hpp"
#include "plan.hpp"

namespace sorvane::analysis {

// Plays one run; true when it reached the target.
inline bool play(name_cache& cache, const run_arguments& args, run_plan& plan) {
    if (!plan.usable() || !cache.inline_ok()) return play_literal(cache, args);
    // Every run whose loop test fails before the first spin ends alike.
    if (!plan.plays_first) return plan.reached_unplayed;
    return fast_run(cache, args, plan);
}

extern const py::function_info<4> info_Sorvane_Simulator;
py::object Sorvane_Simulator(PyObject* module, const py::arguments<4>& args);

}  // namespace sorvane::analysis
