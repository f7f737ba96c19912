/*
 * Turns a spin result into a group index, and group labels into the numbers they cover. One index,
 * in label order, ties together the label strings, the number table and the counters, so these
 * orders must agree. The functions given to Python look up their helpers in the module at call
 * time: the module's own helper is worked out directly in C, while a replaced one is called as
 * Python would call it.
 */
#include "groups.hpp"

#include <cmath>
#include <string_view>

#include "analysis/calls.hpp"

namespace sorvane::wheel {

int label_index(py::handle label) {
    // A str subclass may define its own equality, so it gets -2 and the caller compares it in
    // Python.
    if (!PyUnicode_CheckExact(label.ptr())) return -2;
    // Compared code point by code point, never encoded: a string that has no
    // UTF-8 form (a lone surrogate) is simply no label, as `==` would say.
    if (PyUnicode_GET_LENGTH(label.ptr()) != 3) return -1;
    for (int g = 0; g < group_count; ++g)
        if (PyUnicode_CompareWithASCIIString(label.ptr(), label_text[g]) == 0) return g;
    return -1;
}

int group_index_of(py::handle result) {
    PyObject* r = result.ptr();
    // The exact check leaves out bool: True goes to the loop at the end, where it equals 1.
    if (PyLong_CheckExact(r)) {
        if (!PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(r))) return -1;
        Py_ssize_t v = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(r));
        return v >= 0 && v <= highest_number ? group_of[static_cast<std::size_t>(v)] : -1;
    }
    if (PyFloat_CheckExact(r)) {
        double v = PyFloat_AS_DOUBLE(r);
        // Written as a negated range test so that NaN is refused too, and done before the cast,
        // which is undefined for values out of range. 17.0 passes; 17.5 fails because its floor is
        // 17.0.
        if (!(v >= 1.0 && v <= highest_number) || std::floor(v) != v) return -1;
        return group_of[static_cast<std::size_t>(v)];
    }
    // Anything else is compared as `result in [numbers]` compares it.
    for (int g = 0; g < group_count; ++g)
        for (int i = 0; i < group_size(g); ++i)
            if (py::identical_or_equal(py::integer(group_numbers[g][i]), result)) return g;
    return -1;
}

py::object numbers_of(int g) {
    py::object numbers = py::list(group_size(g));
    for (int i = 0; i < group_size(g); ++i)
        PyList_SET_ITEM(numbers.ptr(), i, py::integer(group_numbers[g][i]).release());
    return numbers;
}

}  // namespace sorvane::wheel

namespace sorvane {

using namespace wheel;

group_counters increment_groups_by_name(PyObject* module, py::handle result, const group_counters& c) {
    // The module's own, inline for a number its group is told of without the interpreter.
    constexpr calls::dependencies own = calls::of({fn::increment_groups}) | calls::reached(fn::increment_groups);
    // Other result types can run Python code when compared, so they take the full call below.
    if ((PyLong_CheckExact(result.ptr()) || PyFloat_CheckExact(result.ptr())) && calls::holds_defaults(module, own))
        return inline_call(info_increment_groups, [&] {
            // Counting is done on a copy, so the caller's counters stay as they were; with no
            // group the copy comes back unchanged.
            group_counters counted = c;
            const int g = group_index_of(result);
            if (g >= 0) counted[static_cast<std::size_t>(g)] = py::add(c[static_cast<std::size_t>(g)], py::integer(1));
            return counted;
        });
    py::object counted = call(module, fn::increment_groups, {result, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]});
    return py::unpack<group_count>(counted);
}

PY_FUNCTION(Sorvane, get_group, "strategy/groups.cpp", "result");
py::object get_group(PyObject* module, py::handle result) {
    int g = group_index_of(result);
    return g < 0 ? py::none() : py::borrow(state(module).labels[g]);
}

PY_FUNCTION(Sorvane, increment_groups, "strategy/groups.cpp", "result", "LOR", "LEB", "LOB", "LER", "HOR", "HEB", "HOB",
            "HER");
// The counters are read by position: their parameters are the labels, in the wheel's order.
static_assert([] {
    // Parameter 0 is the result, hence the offset of one. A reordered label table stops the build
    // here instead of crediting the wrong counter.
    for (int g = 0; g < group_count; ++g)
        if (std::string_view(info_increment_groups.parameters[static_cast<std::size_t>(g) + 1]) != label_text[g])
            return false;
    return true;
}());
py::object increment_groups(PyObject* module, const py::named_arguments<info_increment_groups>& args) {
    const module_state& st = state(module);
    py::handle result = args.get<"result">();
    py::object get_group_fn = global(module, fn::get_group);
    int g = -1;
    if (is_own(module, get_group_fn, fn::get_group)) {
        g = inline_call(info_get_group, [&] { return group_index_of(result); });
    } else {
        // A replaced get_group is judged by the label it returns: the first equal one wins, and
        // None leaves g at -1, so no counter moves.
        py::object label = py::call(get_group_fn, {result});
        for (int i = 0; i < group_count && g < 0; ++i)
            if (py::compare_with_c_numbers(label, st.labels[i], Py_EQ)) g = i;
    }
    py::tuple_builder counters(group_count);
    for (int i = 0; i < group_count; ++i) {
        // With g = 2, args[3], the LOB counter, is the one that grows.
        py::handle counter = args[static_cast<std::size_t>(i) + 1];
        counters.set(i, i == g ? py::add(counter, py::integer(1)) : py::borrow(counter));
    }
    return counters.build();
}

PY_FUNCTION(Sorvane, winning_numbers_per_group, "strategy/groups.cpp", "group");
py::object winning_numbers_per_group(PyObject* module, py::handle group) {
    int g = label_index(group);
    const module_state& st = state(module);
    // Runs just for -2; an exact str that is no label is already -1 and gives None.
    for (int i = 0; g == -2 && i < group_count; ++i)
        if (py::compare_with_c_numbers(group, st.labels[i], Py_EQ)) g = i;
    return g < 0 ? py::none() : numbers_of(g);
}

PY_FUNCTION(Sorvane, winning_numbers, "strategy/groups.cpp", "groups");
py::object winning_numbers(PyObject* module, py::handle groups) {
    py::object numbers = py::list();
    py::iterate(groups, [&](py::handle group) {
        // Looked up again for each group, so a replacement made during the iteration counts from
        // the next group on.
        py::object per_group = global(module, fn::winning_numbers_per_group);
        // -3 marks a replaced function, apart from the -1 and -2 of label_index.
        int g = is_own(module, per_group, fn::winning_numbers_per_group) ? label_index(group) : -3;
        if (g >= 0) {
            for (int i = 0; i < group_size(g); ++i) py::append(numbers, py::integer(group_numbers[g][i]));
            return;
        }
        py::object part;
        if (g == -3)
            part = py::call(per_group, {group});
        else
            part =
                inline_call(info_winning_numbers_per_group, [&] { return winning_numbers_per_group(module, group); });
        // An unknown label makes part None, and the concatenation then raises TypeError, as `+=`
        // on a list would. A label given twice lists its numbers twice.
        numbers = py::steal(PySequence_InPlaceConcat(numbers.ptr(), part.ptr()));
    });
    // The zero rule (wheel::covers_zero), as the module's `len` counts the groups.
    const py::object zero = py::integer(wheel::zero);
    // The groups are measured after being iterated, so a generator, which has no length, fails
    // here. The membership test keeps zero from being added again when a replaced function already
    // supplied it.
    if (py::compare_with_c_numbers(len_of(module, groups), py::integer(labels_without_zero), Py_GT) &&
        !py::contains(numbers, zero))
        py::append(numbers, zero);
    return numbers;
}

}  // namespace sorvane
