/*
 * Tries the table's base units in turn and returns the one with the highest estimated win
 * percentage, together with that percentage. One percentage is stored per unit, in the units'
 * order. The position of the maximum in that list then picks the unit, so base_units must allow
 * both iteration and indexing.
 */
#include "base_unit.hpp"

#include "percentage.hpp"

namespace sorvane::analysis {

PY_FUNCTION(Sorvane, Sorvane_Optimal_Base_Unit, "strategy/analysis/base_unit.cpp", "casino", "table", "currency",
            "initial_balance", "goal", "max_loss");
py::object Sorvane_Optimal_Base_Unit(PyObject* module,
                                     const py::named_arguments<info_Sorvane_Optimal_Base_Unit>& args) {
    const py::handle casino = args.get<"casino">(), table = args.get<"table">(), currency = args.get<"currency">();
    const py::handle initial_balance = args.get<"initial_balance">(), goal = args.get<"goal">(),
                     max_loss = args.get<"max_loss">();
    const module_state& st = state(module);
    print_line(module, name::base_unit_wait);
    py::object percentages = py::list();
    py::object base_units =
        py::call(py::attr(global(module, name::Tarvix), st[name::get_base_units]), {casino, table, currency});
    py::iterate(base_units, [&](py::handle base_unit) {
        // Only a candidate the balance, the goal and the loss limit all allow costs an estimate.
        const bool eligible = py::compare_with_c_numbers(base_unit, goal, Py_LE) &&
                              py::compare_with_c_numbers(base_unit, initial_balance, Py_LE) &&
                              py::compare_with_c_numbers(base_unit, max_loss, Py_LE);
        const run_arguments candidate{
            .base_unit = base_unit, .initial_balance = initial_balance, .goal = goal, .max_loss = max_loss};
        // A unit that is ruled out still gets a 0.0 to keep the positions aligned; if all are
        // ruled out, the first unit is returned with 0.0.
        py::append(percentages, eligible ? estimate(module, candidate) : py::floating(0.0));
    });
    // The first of the best: max() and list.index() as the interpreter has them.
    py::object max_percentage = py::call(global(module, name::max), {percentages});
    // For 0.0, 41.5, 41.5 this gives position 1, so a tie goes to the earlier unit.
    py::object index = py::method(percentages, st[name::index], {max_percentage});
    py::object chosen = py::steal(PyObject_GetItem(base_units.ptr(), index.ptr()));
    return py::tuple({chosen, max_percentage});
}

}  // namespace sorvane::analysis
