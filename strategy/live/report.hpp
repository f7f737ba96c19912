// The end of a live session: its last graph point, how it ended, the saved
// series and summary row, the report e-mail, and the graph's own event loop.
#pragma once

#include "../module.hpp"

namespace sorvane::live {

// The session as it stands when its loop ends. `spins` and `balances` are the
// graph's own lists, grown in place by the last point.
struct session_record {
    py::handle casino, table, currency, base_unit, to_addr, live_stats, live_graph;
    py::handle start, spin, spins, balances, bet_amount;
    py::handle initial_balance, goal, max_loss, balance;
};

void report(PyObject* module, const session_record& session);

}  // namespace sorvane::live
