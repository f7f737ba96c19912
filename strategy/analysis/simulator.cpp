/*
 * Plays a single run on a cache and a plan built for that call alone, and turns its outcome into
 * the module's yes or no object.
 */
#include "simulator.hpp"

namespace sorvane::analysis {

PY_FUNCTION(Sorvane, Sorvane_Simulator, "strategy/analysis/simulator.cpp", "base_unit", "initial_balance", "goal",
            "max_loss");
py::object Sorvane_Simulator(PyObject* module, const py::arguments<4>& args) {
    const run_arguments run{args[0], args[1], args[2], args[3]};
    name_cache cache(module);
    run_plan plan(run);
    const module_state& st = state(module);
    return py::borrow(play(cache, run, plan) ? st[name::yes] : st[name::no]);
}

}  // namespace sorvane::analysis
