#include "settlement.hpp"

#include "stakes.hpp"

namespace sorvane {
namespace {

// The wheel number of a result that is an exact int: 0 to 36, or -1 for any
// other int; -2 for a result of another type.
int plain_number(py::handle result) {
    Py_ssize_t n = 0;
    if (!py::detail::small_int(result.ptr(), n)) return PyLong_CheckExact(result.ptr()) ? -1 : -2;
    return n >= 0 && n <= wheel::highest_number ? static_cast<int>(n) : -1;
}

// round(base_unit * profit_on_step(result, groups, step, prog), 2)
py::object winnings(PyObject* module, const settle_rules& rules, const bet_state& bet, py::handle result,
                    py::handle base_unit, py::handle prog) {
    py::object round;
    if (rules.round == round_lookup::before_return) round = global(module, name::round);
    const py::handle keywords =
        rules.prog == prog_passed::by_keyword ? state(module)[name::prog_keyword] : py::handle{};
    py::object units = call(module, fn::profit_on_step, {result, bet.groups, bet.step, prog}, keywords);
    py::object amount = py::multiply(base_unit, units);
    if (!round) round = global(module, name::round);
    return py::call(round, {amount, py::integer(2)});
}

// len(groups) > most_labels_bet
bool more_than_most_labels(PyObject* module, py::handle groups) {
    return py::compare_with_c_numbers(len_of(module, groups), py::integer(wheel::most_labels_bet), Py_GT);
}

}  // namespace

spin_outcome settle_spin(PyObject* module, const settle_rules& rules, bet_state& bet, py::handle result,
                         py::handle base_unit, py::handle prog) {
    const module_state& st = state(module);
    plain_bet stakes;
    const int number = plain_bet_of(module, bet.step, bet.groups, prog, stakes) ? plain_number(result) : -2;
    const bool win = number == -2 ? py::contains(call(module, fn::winning_numbers, {bet.groups}), result)
                                  : number >= 0 && (stakes.covered >> number & 1);
    if (win) {
        py::object won;
        if (number >= 0) won = plain_money(module, stakes.profit(number), base_unit);
        if (!won) won = winnings(module, rules, bet, result, base_unit, prog);
        bet.balance = rounded(module, py::add(bet.balance, won));
        if (py::compare_with_c_numbers(bet.balance, bet.peak, Py_GE)) {
            // Back at the peak: the progression starts over.
            bet.peak = bet.balance;
            bet.step = step_at_peak<py::object>();
        } else {
            bet.step = step_after_win_below_peak(rules.after_win_below_peak, bet.step);
        }
        return spin_outcome::win;
    }
    bet.counters = increment_groups_by_name(module, result, bet.counters);
    // A group whose counter now stands at the hits to bet joins the bet, in label order.
    for (int g = 0; g < wheel::group_count; ++g) {
        py::handle label = st.labels[g];
        if (py::compare_with_c_numbers(bet.counters[static_cast<std::size_t>(g)], py::integer(wheel::hits_to_bet),
                                       Py_EQ) &&
            !py::contains(bet.groups, label)) {
            // An exact list's append method is list.append.
            if (rules.join == label_added::by_append_method && !PyList_CheckExact(bet.groups.ptr()))
                py::method(bet.groups, st[name::append], {label});
            else
                py::append(bet.groups, label);
        }
    }
    if (!more_than_most_labels(module, bet.groups)) return spin_outcome::loss;
    bet.groups = py::list();
    bet.step = step_after_emptying(bet.step);
    return spin_outcome::loss_emptying;
}

}  // namespace sorvane
