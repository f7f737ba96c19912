#include "entry.hpp"

#include "../groups.hpp"
#include "host.hpp"

namespace sorvane::live {
namespace {

using wheel::group_count, wheel::hits_to_bet;

// At most eight distinct groups can hit: a larger count would keep the wait
// clicking chips forever, so it is refused before the table is touched.
void refuse_unreachable(py::handle nb_groups) {
    const bool number = PyLong_Check(nb_groups.ptr()) || PyFloat_Check(nb_groups.ptr());
    if (number && py::compare_with_c_numbers(nb_groups, py::integer(group_count), Py_GT))
        py::raise(PyExc_ValueError, "lets_bet() can never see %R distinct groups hit: the wheel has only %d groups",
                  nb_groups.ptr(), group_count);
}

void clear(group_counters& values) {
    for (py::object& v : values) v = py::integer(0);
}

// any(value <op> threshold for value in group_list)
bool any(const group_counters& group_list, int op, long long threshold) {
    py::object bound = py::integer(threshold);
    for (const py::object& v : group_list)
        if (py::compare_with_c_numbers(v, bound, op)) return true;
    return false;
}

// min(values) by the interpreter's own `min`, for a list of floats and small
// ints: the first of the least; empty when it needs the interpreter.
py::object plain_min(py::handle values) {
    PyObject* list = values.ptr();
    if (!PyList_CheckExact(list) || PyList_GET_SIZE(list) == 0) return {};
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        PyObject* v = PyList_GET_ITEM(list, i);
        Py_ssize_t n = 0;
        if (!PyFloat_CheckExact(v) && !py::detail::small_int(v, n)) return {};
    }
    PyObject* least = PyList_GET_ITEM(list, 0);
    for (Py_ssize_t i = 1; i < PyList_GET_SIZE(list); ++i)
        if (py::compare_with_c_numbers(PyList_GET_ITEM(list, i), least, Py_LT)) least = PyList_GET_ITEM(list, i);
    return py::borrow(least);
}

// min(Tarvix.get_base_units(casino, table, currency)): `min` is looked up first, as Python evaluates the call.
py::object smallest_chip(PyObject* module, py::handle casino, py::handle table, py::handle currency) {
    py::object min = global(module, name::min);
    const bool builtin = defaults(module).min;
    py::object chips = call(module, name::Tarvix, name::get_base_units, {casino, table, currency});
    if (builtin)
        if (py::object least = plain_min(chips)) return least;
    return py::call(min, {chips});
}

}  // namespace

PY_FUNCTION(Sorvane, lets_bet, "strategy/live/entry.cpp", "casino", "table", "currency", "nb_groups", "balance",
            "initial_balance", "version");
py::object lets_bet(PyObject* module, const py::named_arguments<info_lets_bet>& args) {
    const py::handle casino = args.get<"casino">(), table = args.get<"table">(), currency = args.get<"currency">();
    const py::handle nb_groups = args.get<"nb_groups">(), balance = args.get<"balance">(),
                     initial_balance = args.get<"initial_balance">(), version = args.get<"version">();
    refuse_unreachable(nb_groups);
    group_counters values;
    clear(values);
    for (;;) {
        // Every test of a pass reads the counts before the pass's own spin.
        const group_counters group_list = values;
        Py_ssize_t hit = 0;
        for (const py::object& v : group_list)
            if (py::compare_with_c_numbers(v, py::integer(0), Py_GT)) ++hit;
        py::object h = py::integer(hit);
        // "Fewer than nb_groups" is the test, not "at least": a count that
        // compares false both ways (NaN) ends the wait, and a count of another
        // type fails in the comparison '<'.
        if (any(group_list, Py_GE, hits_to_bet) && !py::compare_with_c_numbers(h, nb_groups, Py_LT)) break;
        // A third hit before enough groups have hit starts the count over.
        if (any(group_list, Py_GT, hits_to_bet) && py::compare_with_c_numbers(h, nb_groups, Py_LT)) {
            clear(values);
            continue;
        }
        if (!py::truthy(call(module, name::Tarvix, name::bet_time_closed, {casino, table}))) continue;
        if (!py::truthy(call(module, name::Tarvix, name::can_I_bet, {casino, table}))) continue;
        py::object result = call(module, name::Tarvix, name::result_check, {casino, table, py::integer(1)});
        values = increment_groups_by_name(module, result, values);
        // A chip on black and its undo follow every counted spin, zero included.
        py::object smallest = smallest_chip(module, casino, table, currency);
        call(module, name::Tarvix, name::click_at_base_unit,
             {casino, table, currency, smallest, balance, initial_balance, version});
        call(module, name::Tarvix, name::click_on_black, {casino, table});
        pause_for(module, pause::after_chip);
        call(module, name::Tarvix, name::click_at_undo, {casino, table, balance, initial_balance});
    }
    const module_state& st = state(module);
    py::object groups = py::list();
    py::object group_values = py::list();
    for (int g = 0; g < group_count; ++g) {
        py::append(group_values, values[static_cast<std::size_t>(g)]);
        if (py::compare_with_c_numbers(values[static_cast<std::size_t>(g)], py::integer(hits_to_bet), Py_EQ))
            py::append(groups, st.labels[g]);
    }
    return py::tuple({groups, group_values});
}

}  // namespace sorvane::live
