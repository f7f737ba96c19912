// The live session: set-up, the start-up wait, the betting loop, then the
// report; it blocks its caller until the report is made.
#pragma once

#include "../module.hpp"

namespace sorvane::live {

extern const py::function_info<11> info_Sorvane_Strategy;
py::object Sorvane_Strategy(PyObject* module, const py::named_arguments<info_Sorvane_Strategy>& args);

}  // namespace sorvane::live
