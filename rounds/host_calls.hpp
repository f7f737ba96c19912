// The host calls the strategy makes every round, answered by the table's core:
// module functions taking the core first, which the Python Table binds to its
// core (can_I_bet, bet_time_closed, result_check, the clicks).
#pragma once

#include "py.hpp"

namespace rounds {

void add_host_calls(PyObject* module);

}  // namespace rounds
