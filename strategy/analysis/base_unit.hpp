// The search for the table's base unit with the best win percentage.
#pragma once

#include "../module.hpp"

namespace sorvane::analysis {

extern const py::function_info<6> info_Sorvane_Optimal_Base_Unit;
py::object Sorvane_Optimal_Base_Unit(PyObject* module, const py::named_arguments<info_Sorvane_Optimal_Base_Unit>& args);

}  // namespace sorvane::analysis
