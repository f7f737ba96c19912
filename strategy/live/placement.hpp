// Bet placement: the bet of a pass put on the table through the host's chip
// planners and clicks, zero last.
#pragma once

#include "../module.hpp"

namespace sorvane::live {

// What a placement reads of the session, as the session holds it.
struct bet_on_table {
    py::handle casino, table, currency, version;
    py::handle base_unit, step, groups, prog;
    py::handle balance, initial_balance;
    py::handle screen_width, screen_height;
};

void place_bet(PyObject* module, const bet_on_table& bet);

}  // namespace sorvane::live
