// The eight-group model of the wheel: a fixed table, not derived at run time.
#pragma once

#include <array>
#include <cstdint>

#include "module.hpp"

namespace sorvane::wheel {

constexpr int group_count = 8;
constexpr int highest_number = 36;

constexpr const char* label_text[group_count] = {"LOR", "LEB", "LOB", "LER", "HOR", "HEB", "HOB", "HER"};

// The numbers of each group, ascending; 0 ends a shorter row.
constexpr int group_numbers[group_count][5] = {
    {1, 3, 5, 7, 9},      {2, 4, 6, 8, 10},     {11, 13, 15, 17, 0}, {12, 14, 16, 18, 0},
    {19, 21, 23, 25, 27}, {20, 22, 24, 26, 28}, {29, 31, 33, 35, 0}, {30, 32, 34, 36, 0},
};

constexpr int group_size(int g) {
    return group_numbers[g][4] ? 5 : 4;
}

// Bit n is set when the number n belongs to the group.
constexpr std::uint64_t group_mask(int g) {
    std::uint64_t mask = 0;
    for (int i = 0; i < group_size(g); ++i) mask |= std::uint64_t{1} << group_numbers[g][i];
    return mask;
}

// The group of each wheel number, -1 for zero.
constexpr std::array<std::int8_t, highest_number + 1> group_of = [] {
    std::array<std::int8_t, highest_number + 1> table{};
    table[0] = -1;
    for (int g = 0; g < group_count; ++g)
        for (int i = 0; i < group_size(g); ++i)
            table[static_cast<std::size_t>(group_numbers[g][i])] = static_cast<std::int8_t>(g);
    return table;
}();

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

extern const py::function_info<1> info_get_group;
py::object get_group(PyObject* module, py::handle result);
extern const py::function_info<9> info_increment_groups;
py::object increment_groups(PyObject* module, const py::arguments<9>& args);
extern const py::function_info<1> info_winning_numbers_per_group;
py::object winning_numbers_per_group(PyObject* module, py::handle group);
extern const py::function_info<1> info_winning_numbers;
py::object winning_numbers(PyObject* module, py::handle groups);

}  // namespace sorvane
