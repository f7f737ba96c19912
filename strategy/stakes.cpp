#include "stakes.hpp"

#include <limits>

#include "analysis/calls.hpp"
#include "groups.hpp"
#include "money.hpp"

namespace sorvane {
namespace {

// Every name the stake and group functions look up, themselves included.
constexpr calls::dependencies stake_functions = calls::of({fn::bet_amount_per_step, fn::profit_on_step}) |
                                                calls::reached(fn::bet_amount_per_step) |
                                                calls::reached(fn::profit_on_step);
static_assert(stake_functions.has(fn::winning_numbers_per_group) && stake_functions.has(name::len));

// `prog == name`, each other progression's name in turn: an exact str by its
// characters, anything else by Python's `==`.
progressions::growth growth_of(const module_state& st, py::handle prog) {
    using progressions::progression;
    for (int p = 0; p < progressions::progression_count; ++p) {
        if (static_cast<progression>(p) == progressions::fallback) continue;
        py::handle name = st.progression_names[p];
        const bool same = PyUnicode_CheckExact(prog.ptr()) ? PyUnicode_Compare(prog.ptr(), name.ptr()) == 0
                                                           : py::compare_with_c_numbers(prog, name, Py_EQ);
        if (same) return progressions::table[p].factor;
    }
    return progressions::rule_of(progressions::fallback).factor;
}

// `groups == []`
bool is_empty_list(py::handle groups) {
    if (PyList_CheckExact(groups.ptr())) return PyList_GET_SIZE(groups.ptr()) == 0;
    if (PyTuple_CheckExact(groups.ptr())) return false;
    return py::compare_with_c_numbers(groups, py::list(), Py_EQ);
}

using py::multiply;

// F(step) * count(), F the progression's factor (progressions.hpp). Python
// works out the factor before it counts the groups, so a bad step and bad
// groups fail in its order. Exact integers of any size, as Python computes
// them; the count is whatever the module's `len` answered.
template <typename Count>
py::object scaled(PyObject* module, py::handle step, py::handle prog, Count&& count) {
    switch (growth_of(state(module), prog)) {
        case progressions::growth::doubling: {
            py::object exponent = py::subtract(step, py::integer(1));
            py::object factor = py::steal(PyNumber_Power(py::integer(2).ptr(), exponent.ptr(), Py_None));
            return multiply(factor, count());
        }
        case progressions::growth::linear:
            return multiply(step, count());
    }
    py::raise(PyExc_SystemError, "a progression of no known growth");
}

// F(args...) by name; when the name still holds this module's own function,
// its body runs inline (keeping the traceback entry the call would add).
template <fn F, typename Own>
py::object call_by_name(PyObject* module, const py::function_id& info, std::initializer_list<py::handle> args,
                        Own&& own) {
    py::object callee = global(module, F);
    if (is_own(module, callee, F)) return inline_call(info, own);
    return py::call(callee, args);
}

}  // namespace

PY_FUNCTION(Sorvane, amount_per_number, "strategy/stakes.cpp", "step", "groups", "prog");
py::object amount_per_number(PyObject* module, const py::arguments<3>& args) {
    auto [step, groups, prog] = args.values;
    if (is_empty_list(groups)) return py::integer(0);
    // One chip per label on every covered number.
    return scaled(module, step, prog, [&] { return len_of(module, groups); });
}

PY_FUNCTION(Sorvane, amount_on_zero, "strategy/stakes.cpp", "step", "groups", "prog");
py::object amount_on_zero(PyObject* module, const py::arguments<3>& args) {
    auto [step, groups, prog] = args.values;
    // Python counts the groups twice: once for the test, once for the stake.
    // The zero rule, wheel::covers_zero and wheel::chips_on_zero, on what `len` answers.
    const py::object without_zero = py::integer(wheel::labels_without_zero);
    if (py::compare_with_c_numbers(len_of(module, groups), without_zero, Py_LE)) return py::integer(0);
    return scaled(module, step, prog, [&] { return py::subtract(len_of(module, groups), without_zero); });
}

PY_FUNCTION(Sorvane, bet_amount_per_step, "strategy/stakes.cpp", "step", "groups", "prog");
py::object bet_amount_per_step(PyObject* module, const py::arguments<3>& args) {
    auto [step, groups, prog] = args.values;
    if (is_empty_list(groups)) return py::integer(0);
    py::object numbers = call_by_name<fn::winning_numbers>(module, info_winning_numbers, {groups},
                                                           [&] { return winning_numbers(module, groups); });
    // n = len(numbers) - 1 if 0 in numbers else len(numbers)
    const bool zero_covered = py::contains(numbers, py::integer(wheel::zero));
    py::object n = len_of(module, numbers);
    if (zero_covered) n = py::subtract(n, py::integer(1));
    py::object per_number = call_by_name<fn::amount_per_number>(module, info_amount_per_number, {step, groups, prog},
                                                                [&] { return amount_per_number(module, args); });
    py::object covered = multiply(n, per_number);
    py::object on_zero = call_by_name<fn::amount_on_zero>(module, info_amount_on_zero, {step, groups, prog},
                                                          [&] { return amount_on_zero(module, args); });
    return py::add(covered, on_zero);
}

// A winning zero pays back the chips on zero, any other winning number the
// chips on a number, wheel::payout times.
PY_FUNCTION(Sorvane, profit_on_step, "strategy/stakes.cpp", "result", "groups", "step", "prog");
py::object profit_on_step(PyObject* module, const py::arguments<4>& args) {
    auto [result, groups, step, prog] = args.values;
    py::object numbers = call_by_name<fn::winning_numbers>(module, info_winning_numbers, {groups},
                                                           [&] { return winning_numbers(module, groups); });
    if (!py::contains(numbers, result)) return py::integer(0);
    py::arguments<3> stake_args;
    stake_args.values[0] = step;
    stake_args.values[1] = groups;
    stake_args.values[2] = prog;
    py::object stake;
    if (py::compare_with_c_numbers(result, py::integer(wheel::zero), Py_EQ))
        stake = call_by_name<fn::amount_on_zero>(module, info_amount_on_zero, {step, groups, prog},
                                                 [&] { return amount_on_zero(module, stake_args); });
    else
        stake = call_by_name<fn::amount_per_number>(module, info_amount_per_number, {step, groups, prog},
                                                    [&] { return amount_per_number(module, stake_args); });
    return multiply(py::integer(wheel::payout), stake);
}

bool plain_bet_of(PyObject* module, py::handle step, py::handle groups, py::handle prog, plain_bet& bet) {
    PyObject* g = groups.ptr();
    if (!PyList_CheckExact(g) || PyList_GET_SIZE(g) > wheel::group_count || !PyUnicode_CheckExact(prog.ptr()) ||
        !PyLong_CheckExact(step.ptr()) || !calls::holds_defaults(module, stake_functions))
        return false;
    int overflow = 0;
    const long long s = PyLong_AsLongLongAndOverflow(step.ptr(), &overflow);
    if (overflow || s < 1) return false;
    const module_state& st = state(module);
    bet.factor = progressions::factor_at(growth_of(st, prog), s, plain_bet::max_factor, 0);
    if (bet.factor == 0) return false;
    bet.labels = static_cast<int>(PyList_GET_SIZE(g));
    bet.numbers = 0;
    bet.covered = 0;
    for (int i = 0; i < bet.labels; ++i) {
        PyObject* label = PyList_GET_ITEM(g, i);
        int index = -1;
        for (int k = 0; k < wheel::group_count && index < 0; ++k)
            if (label == st.labels[k].ptr()) index = k;
        if (index < 0) index = wheel::label_index(label);
        if (index < 0) return false;
        bet.order[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(index);
        bet.numbers += wheel::group_size(index);
        bet.covered |= wheel::group_mask(index);
    }
    if (wheel::covers_zero(bet.labels)) bet.covered |= std::uint64_t{1} << wheel::zero;
    return true;
}

py::object plain_money(PyObject* module, std::int64_t units, py::handle base_unit) {
    PyObject* b = base_unit.ptr();
    if (!defaults(module).round) return {};
    if (PyLong_CheckExact(b)) {
        int overflow = 0;
        const long long unit = PyLong_AsLongLongAndOverflow(b, &overflow);
        constexpr long long most = std::numeric_limits<long long>::max();
        if (overflow || (unit == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            return {};
        }
        // An int rounds to itself.
        if (units != 0 && (unit > most / units || unit < -most / units)) return {};
        return py::integer(units * unit);
    }
    double amount = 0;
    if (PyFloat_CheckExact(b) && units < std::int64_t{1} << 53 &&
        money::round_to_cent(static_cast<double>(units) * PyFloat_AS_DOUBLE(b), amount))
        return py::floating(amount);
    return {};
}

}  // namespace sorvane
