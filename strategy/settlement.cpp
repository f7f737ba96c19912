#include "settlement.hpp"

namespace sorvane {
namespace {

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
    return py::compare(len_of(module, groups), py::integer(wheel::most_labels_bet), Py_GT);
}

}  // namespace

spin_outcome settle_spin(PyObject* module, const settle_rules& rules, bet_state& bet, py::handle result,
                         py::handle base_unit, py::handle prog) {
    const module_state& st = state(module);
    if (py::contains(call(module, fn::winning_numbers, {bet.groups}), result)) {
        py::object won = winnings(module, rules, bet, result, base_unit, prog);
        bet.balance = rounded(module, py::add(bet.balance, won));
        if (py::compare(bet.balance, bet.peak, Py_GE)) {
            // Back at the peak: the progression starts over.
            bet.peak = bet.balance;
            bet.step = py::integer(1);
        } else if (rules.after_win_below_peak == step_below_peak::raised) {
            bet.step = py::add(bet.step, py::integer(1));
        } else if (py::compare(bet.step, py::integer(2), Py_GT)) {
            bet.step = py::subtract(bet.step, py::integer(1));
        }
        return spin_outcome::win;
    }
    bet.counters = increment_groups_by_name(module, result, bet.counters);
    // A group whose counter now stands at the hits to bet joins the bet, in label order.
    for (int g = 0; g < wheel::group_count; ++g) {
        py::handle label = st.labels[g];
        if (py::compare(bet.counters[static_cast<std::size_t>(g)], py::integer(wheel::hits_to_bet), Py_EQ) &&
            !py::contains(bet.groups, label)) {
            if (rules.join == label_added::by_append_method)
                py::method(bet.groups, st[name::append], {label});
            else
                py::append(bet.groups, label);
        }
    }
    if (!more_than_most_labels(module, bet.groups)) return spin_outcome::loss;
    bet.groups = py::list();
    bet.step = py::add(bet.step, py::integer(1));
    return spin_outcome::loss_emptying;
}

}  // namespace sorvane
