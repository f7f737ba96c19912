/*
 * Estimates the win percentage by playing 10000 runs and rounding the share that reached the
 * target. One name cache and one plan serve the whole loop, so lookups and worked-out stakes carry
 * over between runs.
 */
#include "percentage.hpp"

#include "simulator.hpp"

namespace sorvane::analysis {

py::object estimate(PyObject* module, const run_arguments& args) {
    constexpr int repetition = 10000;
    const module_state& st = state(module);
    name_cache cache(module);
    // Every run rounds the same arguments and plays the same stakes: plan them once.
    run_plan plan(args);
    int reached = 0;
    for (int i = 0; i < repetition; ++i) {
        bool own = false;
        // Asked for before each run, because a spin may have replaced the simulator. A replacement
        // is called as Python would, and an answer unequal to yes counts as a miss.
        py::handle simulator = cache.simulator(own);
        if (own) {
            reached += inline_call(info_Sorvane_Simulator, [&] { return play(cache, args, plan); }) ? 1 : 0;
        } else {
            py::object answer = py::call(simulator, {args.base_unit, args.initial_balance, args.goal, args.max_loss});
            reached += py::compare_with_c_numbers(answer, st[name::yes], Py_EQ) ? 1 : 0;
        }
    }
    // 4567 runs reached give 45.67.
    py::object share = py::floating(static_cast<double>(reached * 100) / repetition);
    return rounded(module, share);
}

PY_FUNCTION(Sorvane, Sorvane_Percentage, "strategy/analysis/percentage.cpp", "base_unit", "initial_balance", "goal",
            "max_loss");
py::object Sorvane_Percentage(PyObject* module, const py::named_arguments<info_Sorvane_Percentage>& args) {
    print_line(module, name::probability_wait);
    return estimate(module, run_arguments_of(args));
}

}  // namespace sorvane::analysis
