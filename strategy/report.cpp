/*
 * Closes a finished session: it adds the final point to the history, names the outcome, saves the
 * data and mails the result. The session's values arrive in one record; classify() derives from
 * them the outcome text that goes into both the saved row and the mail. The host's functions are
 * looked up by name at the moment of use.
 */
#include "report.hpp"

#include "live.hpp"

// The sender of session reports is a build setting (CMake: SORVANE_REPORT_SENDER).
#ifndef SORVANE_REPORT_SENDER
#error "SORVANE_REPORT_SENDER must name the sender address of session reports"
#endif

namespace sorvane::live {
namespace {

constexpr const char* report_sender_address = SORVANE_REPORT_SENDER;

// The order of the tests decides. Starting at 100 with goal 20, loss limit 50 and stake 5, a
// balance of 120 is Won, 54 is Lost (floor 100 - 50 + 5 = 55), 100 is Tied, and 80 falls through
// to Table Limit.
const char* classify(PyObject* module, const session_record& s) {
    if (py::compare(s.balance, add(s.initial_balance, s.goal), Py_GE)) return "Won";
    // The loop's loss-limit condition, with the balance off its start.
    py::object floor = add(subtract(s.initial_balance, s.max_loss), rounded(module, s.bet_amount));
    if (py::compare(s.balance, floor, Py_LT) && py::compare(s.balance, s.initial_balance, Py_NE)) return "Lost";
    if (py::compare(s.balance, s.initial_balance, Py_EQ)) return "Tied";
    return "Table Limit";
}

}  // namespace

void report(PyObject* module, const session_record& s) {
    // The last point lies one to the right of the count of settled spins.
    py::append(s.spins, s.spin);
    py::append(s.balances, s.balance);
    if (py::truthy(s.live_stats)) {
        // The 0 stands where the running session passes its bet amount.
        method(graph(s.live_graph), "update_graph", {py::interned("Sorvane"), s.spins, s.balances, py::integer(0)});
        method(s.live_graph, "keep_alive");
    }
    py::object result = py::str(classify(module, s));

    py::object end = call(module, "time", "time", {});
    py::object format_time = member(module, "Tarvix", "format_time");
    py::object int_ = global(module, "int");
    py::object total_time = py::call(format_time, {py::call(int_, {subtract(end, s.start)})});
    py::object current_date = method(call(module, "datetime", "now", {}), "date");
    py::object formatted_date = method(current_date, "strftime", {py::str("%d/%m/%Y")});

    call(module, "Tarvix", "save_balance", {s.spins});
    call(module, "Tarvix", "save_balance", {s.balances});
    py::object save_data = member(module, "Tarvix", "save_data");
    py::object name = py::interned("Sorvane");
    py::object row = py::list();
    for (py::handle field : {py::handle(formatted_date), s.casino, py::handle(name), s.base_unit, s.initial_balance,
                             s.goal, s.balance, py::handle(result), py::handle(total_time)})
        py::append(row, field);
    py::call(save_data, {row});

    py::object send_email = member(module, "Tarvix", "send_email");
    py::object sender = py::str(report_sender_address);
    py::call(send_email,
             {s.casino, s.table, s.to_addr, result, s.currency, s.base_unit, s.initial_balance, s.balance, s.goal,
              total_time, name, sender},
             keywords("from_addr"));
    // Called after the saves and the mail, so none of them waits for the graph's run to return.
    if (py::truthy(s.live_stats)) method(graph(s.live_graph), "run");
}

}  // namespace sorvane::live
