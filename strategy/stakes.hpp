// Progressions and stakes: every bet is sized here, in base units.
#pragma once

#include "module.hpp"

namespace sorvane {

extern const py::function_info<3> info_amount_per_number;
py::object amount_per_number(PyObject* module, const py::arguments<3>& args);
extern const py::function_info<3> info_amount_on_zero;
py::object amount_on_zero(PyObject* module, const py::arguments<3>& args);
extern const py::function_info<3> info_bet_amount_per_step;
py::object bet_amount_per_step(PyObject* module, const py::arguments<3>& args);
extern const py::function_info<4> info_profit_on_step;
py::object profit_on_step(PyObject* module, const py::arguments<4>& args);

}  // namespace sorvane
