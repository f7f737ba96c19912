// The planners (find_best_combination, optimize_bet_placement) and the chips
// (get_base_units, a chip's cents), answered by the table's core.
#pragma once

#include <cstdint>

#include "py.hpp"

namespace rounds {

struct table_core;

void add_planners(PyObject* module);
std::int64_t chip_cents(table_core& core, py::handle chip);

}  // namespace rounds
