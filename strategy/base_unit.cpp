/*
 * Picks the base unit with the highest estimated percentage. The host's units are walked once to
 * fill a parallel list of scores, and the position of the top score then selects the unit, so both
 * lists must keep the same order and length.
 */
#include "base_unit.hpp"

#include "percentage.hpp"

namespace sorvane::analysis {

PY_FUNCTION(Sorvane, Sorvane_Optimal_Base_Unit, "strategy/base_unit.cpp", "casino", "table", "currency",
            "initial_balance", "goal", "max_loss");
py::object Sorvane_Optimal_Base_Unit(PyObject* module, const py::arguments<6>& args) {
    auto [casino, table, currency, initial_balance, goal, max_loss] = args.values;
    const module_state& st = state(module);
    py::print_line(module, "Please wait while calculating the optimal base unit ...");
    py::object percentages = py::list();
    py::object base_units =
        py::call(py::attr(global(module, st.name_Tarvix), st.name_get_base_units), {casino, table, currency});
    py::object candidates = py::steal(PyObject_GetIter(base_units.ptr()));
    while (PyObject* next = PyIter_Next(candidates.ptr())) {
        py::object base_unit = py::steal(next);
        // Only a candidate the balance, the goal and the loss limit all allow costs an estimate.
        const bool eligible = py::compare(base_unit, goal, Py_LE) && py::compare(base_unit, initial_balance, Py_LE) &&
                              py::compare(base_unit, max_loss, Py_LE);
        // A refused unit still gets its 0.0, or later scores would slide onto the wrong units.
        py::append(percentages,
                   eligible ? estimate(module, {base_unit, initial_balance, goal, max_loss}) : py::floating(0.0));
    }
    // PyIter_Next returns null both at the end and on failure; only the error flag tells them
    // apart.
    if (PyErr_Occurred()) throw py::error{};
    // The first of the best: max() and list.index() as the interpreter has them.
    py::object max_percentage = py::call(global(module, py::interned("max")), {percentages});
    // Scores 40.0, 55.0, 0.0 for units 1, 5, 10 give index 1, so unit 5.
    py::object index = py::method(percentages, py::interned("index"), {max_percentage});
    py::object chosen = py::steal(PyObject_GetItem(base_units.ptr(), index.ptr()));
    return py::tuple({chosen, max_percentage});
}

}  // namespace sorvane::analysis
