#include "entry.hpp"

#include <array>

#include "groups.hpp"
#include "live.hpp"

namespace sorvane {
namespace {

using wheel::group_count;
using counters = std::array<py::object, group_count>;

// At most eight distinct groups can hit: a larger count would keep the wait
// clicking chips forever, so it is refused before the table is touched.
void refuse_unreachable(py::handle nb_groups) {
    const bool number = PyLong_Check(nb_groups.ptr()) || PyFloat_Check(nb_groups.ptr());
    if (number && py::compare(nb_groups, py::integer(group_count), Py_GT))
        py::raise(PyExc_ValueError, "lets_bet() can never see %R distinct groups hit: the wheel has only %d groups",
                  nb_groups.ptr(), group_count);
}

void clear(counters& values) {
    for (py::object& v : values) v = py::integer(0);
}

// any(value <op> threshold for value in group_list)
bool any(const counters& group_list, int op, long long threshold) {
    py::object bound = py::integer(threshold);
    for (const py::object& v : group_list)
        if (py::compare(v, bound, op)) return true;
    return false;
}

}  // namespace

PY_FUNCTION(Sorvane, lets_bet, "strategy/entry.cpp", "casino", "table", "currency", "nb_groups", "balance",
            "initial_balance", "version");
py::object lets_bet(PyObject* module, const py::arguments<7>& args) {
    auto [casino, table, currency, nb_groups, balance, initial_balance, version] = args.values;
    refuse_unreachable(nb_groups);
    counters values;
    clear(values);
    for (;;) {
        // Every test of a pass reads the counts before the pass's own spin.
        const counters group_list = values;
        Py_ssize_t hit = 0;
        for (const py::object& v : group_list)
            if (py::compare(v, py::integer(0), Py_GT)) ++hit;
        py::object h = py::integer(hit);
        if (any(group_list, Py_GE, 2) && py::compare(h, nb_groups, Py_GE)) break;
        // A third hit before enough groups have hit starts the count over.
        if (any(group_list, Py_GT, 2) && py::compare(h, nb_groups, Py_LT)) {
            clear(values);
            continue;
        }
        if (!py::truthy(live::call(module, "Tarvix", "bet_time_closed", {casino, table}))) continue;
        if (!py::truthy(live::call(module, "Tarvix", "can_I_bet", {casino, table}))) continue;
        py::object result = live::call(module, "Tarvix", "result_check", {casino, table, py::integer(1)});
        values = live::unpack<group_count>(live::call(
            module, fn::increment_groups,
            {result, values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]}));
        // A chip on black and its undo follow every counted spin, zero included.
        py::object min = global(module, "min");
        py::object smallest =
            py::call(min, {live::call(module, "Tarvix", "get_base_units", {casino, table, currency})});
        live::call(module, "Tarvix", "click_at_base_unit",
                   {casino, table, currency, smallest, balance, initial_balance, version});
        live::call(module, "Tarvix", "click_on_black", {casino, table});
        live::call(module, "time", "sleep", {py::floating(0.1)});
        live::call(module, "Tarvix", "click_at_undo", {casino, table, balance, initial_balance});
    }
    const module_state& st = state(module);
    py::object groups = py::list();
    py::object group_values = py::list();
    for (int g = 0; g < group_count; ++g) {
        py::append(group_values, values[static_cast<std::size_t>(g)]);
        if (py::compare(values[static_cast<std::size_t>(g)], py::integer(2), Py_EQ)) py::append(groups, st.labels[g]);
    }
    return py::tuple({groups, group_values});
}

}  // namespace sorvane
