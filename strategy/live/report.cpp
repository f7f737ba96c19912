/*
 * Closes a session whose loop has ended. report adds the final point to the session's lists,
 * redraws the graph when live stats are on, and asks classify for the outcome. That outcome then
 * goes into both the saved row and the e-mail. Host functions are looked up by name at call time.
 */
#include "report.hpp"

#include "host.hpp"

namespace sorvane::live {
namespace {

// The tests run in order and the first match wins. With a start of 100, a goal of 20, a loss limit
// of 50 and a stake of 10, the floor is 60: 120 is Won, 55 is Lost, 100 is Tied, and 80 is left as
// a table limit.
name classify(PyObject* module, const session_record& s) {
    if (py::compare_with_c_numbers(s.balance, add(s.initial_balance, s.goal), Py_GE)) return name::Won;
    // The loop's loss-limit condition, with the balance off its start.
    py::object floor = add(subtract(s.initial_balance, s.max_loss), rounded(module, s.bet_amount));
    // A balance still on its start is Tied even when a large stake lifts the floor above it.
    if (py::compare_with_c_numbers(s.balance, floor, Py_LT) &&
        py::compare_with_c_numbers(s.balance, s.initial_balance, Py_NE))
        return name::Lost;
    if (py::compare_with_c_numbers(s.balance, s.initial_balance, Py_EQ)) return name::Tied;
    return name::table_limit;
}

}  // namespace

void report(PyObject* module, const session_record& s) {
    const module_state& st = state(module);
    // The last point lies one to the right of the count of settled spins.
    py::append(s.spins, s.spin);
    py::append(s.balances, s.balance);
    if (py::truthy(s.live_stats)) {
        method(module, graph(s.live_graph), name::update_graph,
               {st[name::Sorvane], s.spins, s.balances, py::integer(0)});
        method(module, s.live_graph, name::keep_alive);
    }
    py::handle result = st[classify(module, s)];

    py::object end = call(module, name::time, name::time, {});
    py::object format_time = member(module, name::Tarvix, name::format_time);
    py::object int_ = global(module, name::int_);
    py::object total_time = py::call(format_time, {py::call(int_, {subtract(end, s.start)})});
    py::object current_date = method(module, call(module, name::datetime, name::now, {}), name::date);
    py::object formatted_date = method(module, current_date, name::strftime, {st[name::date_format]});

    call(module, name::Tarvix, name::save_balance, {s.spins});
    call(module, name::Tarvix, name::save_balance, {s.balances});
    py::object save_data = member(module, name::Tarvix, name::save_data);
    py::handle strategy_name = st[name::Sorvane];
    py::object row = py::list();
    for (py::handle field : {py::handle(formatted_date), s.casino, strategy_name, s.base_unit, s.initial_balance,
                             s.goal, s.balance, result, py::handle(total_time)})
        py::append(row, field);
    py::call(save_data, {row});

    py::object send_email = member(module, name::Tarvix, name::send_email);
    // The keyword tuple names only the last value, so the sender goes as from_addr and the rest by
    // position.
    py::call(send_email,
             {s.casino, s.table, s.to_addr, result, s.currency, s.base_unit, s.initial_balance, s.balance, s.goal,
              total_time, strategy_name, st[name::report_sender]},
             st[name::from_addr_keyword]);
    // Runs last, so the series, the row and the e-mail are done before the graph's event loop
    // takes over.
    if (py::truthy(s.live_stats)) method(module, graph(s.live_graph), name::run);
}

}  // namespace sorvane::live
