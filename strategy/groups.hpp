// The group functions: the wheel's eight groups (wheel.hpp) as the module's
// functions give them to Python.
#pragma once

#include <array>

#include "module.hpp"

namespace sorvane::wheel {

// The index of `label` when it is exactly one of the eight label strings;
// -1 for any other exact str; -2 when it is no exact str (compare it in Python).
int label_index(py::handle label);

// The group index of a spin result by Python equality with the table's
// numbers, groups tried in label order: 0..7, or -1 for no group.
int group_index_of(py::handle result);

// A new list of the numbers of group g.
py::object numbers_of(int g);

}  // namespace sorvane::wheel

namespace sorvane {

// The eight group counters in label order, as a caller holds them.
using group_counters = std::array<py::object, wheel::group_count>;

// (LOR, ..., HER) = increment_groups(result, LOR, ..., HER), by name.
group_counters increment_groups_by_name(PyObject* module, py::handle result, const group_counters& counters);

extern const py::function_info<1> info_get_group;
py::object get_group(PyObject* module, py::handle result);
extern const py::function_info<9> info_increment_groups;
py::object increment_groups(PyObject* module, const py::named_arguments<info_increment_groups>& args);
extern const py::function_info<1> info_winning_numbers_per_group;
py::object winning_numbers_per_group(PyObject* module, py::handle group);
extern const py::function_info<1> info_winning_numbers;
py::object winning_numbers(PyObject* module, py::handle groups);

}  // namespace sorvane
