/*
 * Plays a single run with a name cache and a plan made for this call alone, answering yes when it
 * reached the target and no otherwise.
 */
#include "simulator.hpp"

namespace sorvane::analysis {

PY_FUNCTION(Sorvane, Sorvane_Simulator, "strategy/analysis/simulator.cpp", "base_unit", "initial_balance", "goal",
            "max_loss");
py::object Sorvane_Simulator(PyObject* module, const py::named_arguments<info_Sorvane_Simulator>& args) {
    const run_arguments run = run_arguments_of(args);
    name_cache cache(module);
    run_plan plan(run);
    const module_state& st = state(module);
    return py::borrow(play(cache, run, plan) ? st[name::yes] : st[name::no]);
}

}  // namespace sorvane::analysis
