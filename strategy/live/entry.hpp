// The entry decision: watch the table until enough groups have hit and one
// has hit twice, then name the groups to bet.
#pragma once

#include "../module.hpp"

namespace sorvane::live {

extern const py::function_info<7> info_lets_bet;
py::object lets_bet(PyObject* module, const py::named_arguments<info_lets_bet>& args);

}  // namespace sorvane::live
