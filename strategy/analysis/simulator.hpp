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

// The four parameters of a run, as Sorvane_Simulator and Sorvane_Percentage name them.
template <const auto& Info>
run_arguments run_arguments_of(const py::named_arguments<Info>& args) {
    return {.base_unit = args.template get<"base_unit">(),
            .initial_balance = args.template get<"initial_balance">(),
            .goal = args.template get<"goal">(),
            .max_loss = args.template get<"max_loss">()};
}

extern const py::function_info<4> info_Sorvane_Simulator;
py::object Sorvane_Simulator(PyObject* module, const py::named_arguments<info_Sorvane_Simulator>& args);

}  // namespace sorvane::analysis
