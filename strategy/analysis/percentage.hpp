// The win percentage: the share of 10000 simulated runs that reach the goal.
#pragma once

#include "plan.hpp"

namespace sorvane::analysis {

// The estimate without its start line, as the base unit search takes it.
py::object estimate(PyObject* module, const run_arguments& args);

extern const py::function_info<4> info_Sorvane_Percentage;
py::object Sorvane_Percentage(PyObject* module, const py::named_arguments<info_Sorvane_Percentage>& args);

}  // namespace sorvane::analysis
