// The planners and the chips, answered by the table's core: the answers come
// from the chip set's own caches (sorvane_tools/table/chips.py, which fills
// them on a miss), so that a planner call costs no Python frame once its
// amount has been asked before.
#include "planners.hpp"

#include <cmath>

#include "table_core.hpp"

namespace rounds {
namespace {

#define PLANNERS_FILE "rounds/planners.cpp"

// What the chip set keeps an answer for `value` under (chips._key): its type
// and value, for a plain int or a float other than -0.0; empty for any other.
py::object answer_key(py::handle value) {
    PyObject* v = value.ptr();
    const bool kept = PyLong_CheckExact(v) ||
                      (PyFloat_CheckExact(v) && !(PyFloat_AS_DOUBLE(v) == 0.0 && std::signbit(PyFloat_AS_DOUBLE(v))));
    if (!kept) return {};
    return py::tuple({reinterpret_cast<PyObject*>(Py_TYPE(v)), value});
}

// answers[key], borrowed, or empty when it is not kept.
py::handle kept_answer(py::handle answers, py::handle key) {
    return key ? py::dict_get(answers, key) : py::handle();
}

void note_request(table_core& core, py::handle name, py::handle count, py::handle amount) {
    if (!core.cycle.keeps()) return;  // only the rounds' records show them
    core.requests.push_back(
        {core.cycle.round(), py::borrow(name), count ? py::borrow(count) : py::object(), py::borrow(amount)});
}

PY_FUNCTION(_sorvane_rounds, get_base_units, PLANNERS_FILE, "core", "casino", "table", "currency");
py::object get_base_units(PyObject*, const py::named_arguments<info_get_base_units>& args) {
    table_core& core = core_of(args.get<"core">());
    host_call(core, "get_base_units", {args.get<"casino">(), args.get<"table">(), args.get<"currency">()});
    check_currency(core, args.get<"currency">());
    return py::steal(PySequence_List(core.chip_values.ptr()));
}

// ChipCounts(split, amount, placed), made as its __init__ makes it.
py::object chip_counts(table_core& core, py::handle answer) {
    auto [split, amount, placed] = py::unpack<3>(answer);
    py::object counts = py::call(core.dict_new, {core.chip_counts});
    py::check(PyDict_MergeFromSeq2(counts.ptr(), split.ptr(), 1));
    py::check(PyObject_SetAttr(counts.ptr(), core.amount_name.ptr(), amount.ptr()));
    py::check(PyObject_SetAttr(counts.ptr(), core.placed_name.ptr(), placed.ptr()));
    py::object shortfall = py::subtract(amount, placed);
    py::check(PyObject_SetAttr(counts.ptr(), core.shortfall_name.ptr(), shortfall.ptr()));
    return counts;
}

// The fewest chips making `amount` on one spot, largest chip first.
PY_FUNCTION(_sorvane_rounds, find_best_combination, PLANNERS_FILE, "core", "casino", "table", "currency", "amount",
            "version");
py::object find_best_combination(PyObject*, const py::named_arguments<info_find_best_combination>& args) {
    table_core& core = core_of(args.get<"core">());
    py::handle amount = args.get<"amount">();
    host_call(core, "find_best_combination",
              {args.get<"casino">(), args.get<"table">(), args.get<"currency">(), amount, args.get<"version">()});
    check_currency(core, args.get<"currency">());
    note_request(core, core.find_name, {}, amount);
    py::object key = answer_key(amount);
    py::handle kept = kept_answer(core.combinations, key);
    py::object answer = kept ? py::borrow(kept) : py::call(core.combination, {amount});
    py::object counts = chip_counts(core, answer);
    if (py::truthy(py::attr(counts, core.shortfall_name))) {
        if (core.raise_shortfall) {
            py::object values = py::steal(PySequence_List(core.chip_values.ptr()));
            py::raise(PyExc_ValueError, "the chips %R cannot make %R", values.ptr(), amount.ptr());
        }
        py::append(core.shortfalls, counts);
    }
    return counts;
}

// "Old way", or (bets, doubles) putting amount / count on each of `count` numbers.
PY_FUNCTION(_sorvane_rounds, optimize_bet_placement, PLANNERS_FILE, "core", "casino", "table", "currency", "count",
            "amount", "version");
py::object optimize_bet_placement(PyObject*, const py::named_arguments<info_optimize_bet_placement>& args) {
    table_core& core = core_of(args.get<"core">());
    py::handle count = args.get<"count">(), amount = args.get<"amount">();
    host_call(
        core, "optimize_bet_placement",
        {args.get<"casino">(), args.get<"table">(), args.get<"currency">(), count, amount, args.get<"version">()});
    check_currency(core, args.get<"currency">());
    note_request(core, core.optimize_name, count, amount);
    py::object amount_key = answer_key(amount);
    py::handle kept;
    if (amount_key && PyLong_CheckExact(count.ptr()))
        kept = kept_answer(core.placements, py::tuple({count, amount_key, core.doubles}));
    if (!kept) return py::call(core.placement, {count, amount, core.doubles});
    if (PyUnicode_Check(kept.ptr())) return py::borrow(kept);
    auto [bets, doubles] = py::unpack<2>(kept);
    return py::tuple({py::steal(PySequence_List(bets.ptr())), py::steal(PySequence_List(doubles.ptr()))});
}

#undef PLANNERS_FILE

PyMethodDef methods[] = {
    py::def<info_get_base_units, get_base_units>(),
    py::def<info_find_best_combination, find_best_combination>(),
    py::def<info_optimize_bet_placement, optimize_bet_placement>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void add_planners(PyObject* module) {
    py::check(PyModule_AddFunctions(module, methods));
}

// A chip's cents (chips.cents_of), from the chip set's cache when it holds them.
std::int64_t chip_cents(table_core& core, py::handle chip) {
    py::object key = answer_key(chip);
    py::handle kept = kept_answer(core.chip_cents, key);
    py::object cents = kept ? py::borrow(kept) : py::call(core.cents_of, {chip});
    const long long value = PyLong_AsLongLong(cents.ptr());
    if (value == -1 && PyErr_Occurred()) throw py::error{};
    return value;
}

}  // namespace rounds
