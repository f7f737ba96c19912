#include "placement.hpp"

#include "../stakes.hpp"
#include "host.hpp"

namespace sorvane::live {
namespace {

// Whether the bet's stakes can be worked out in C (stakes.hpp), as they stand now.
bool plain(PyObject* module, const bet_on_table& bet, plain_bet& stakes) {
    return plain_bet_of(module, bet.step, bet.groups, bet.prog, stakes);
}

// round(<units>(step, groups, prog) * base_unit, 2) for amount_per_number or amount_on_zero.
py::object priced(PyObject* module, fn units, const bet_on_table& bet) {
    plain_bet stakes;
    if (plain(module, bet, stakes)) {
        const std::int64_t n = units == fn::amount_on_zero ? stakes.on_zero() : stakes.per_number();
        if (py::object amount = plain_money(module, n, bet.base_unit)) return amount;
    }
    return rounded(module, [&] {
        return multiply(call(module, units, {bet.step, bet.groups, bet.prog}), bet.base_unit);
    });
}

void select_chip(PyObject* module, const bet_on_table& bet, py::handle chip) {
    call(module, name::Tarvix, name::click_at_base_unit,
         {bet.casino, bet.table, bet.currency, chip, bet.balance, bet.initial_balance, bet.version});
}

// for straight_up in winning_numbers(groups): on_each(straight_up)
template <typename Body>
void for_each_covered(PyObject* module, const bet_on_table& bet, Body&& on_each) {
    plain_bet stakes;
    if (plain(module, bet, stakes)) {
        // The numbers as the module's own function lists them, all known before the first click.
        for (int i = 0; i < stakes.labels; ++i) {
            const int g = stakes.order[static_cast<std::size_t>(i)];
            for (int k = 0; k < wheel::group_size(g); ++k) on_each(py::integer(wheel::group_numbers[g][k]));
        }
        if (wheel::covers_zero(stakes.labels)) on_each(py::integer(wheel::zero));
        return;
    }
    py::iterate(call(module, fn::winning_numbers, {bet.groups}), on_each);
}

// For each (chip, count) of the host's chip plan for the money `amount()`
// gives, in the plan's own order: the chip is selected, then `place(count)`
// puts it down. The planner is looked up before the amount is worked out,
// as Python evaluates the call.
template <typename Amount, typename Place>
void place_chip_plan(PyObject* module, const bet_on_table& bet, Amount&& amount, Place&& place) {
    py::object find = member(module, name::Tarvix, name::find_best_combination);
    py::object plan_amount = amount();
    py::object plan = py::call(find, {bet.casino, bet.table, bet.currency, plan_amount, bet.version});
    py::iterate(method(module, plan, name::items), [&](py::handle entry) {
        auto [chip, count] = unpack<2>(entry);
        select_chip(module, bet, chip);
        place(count);
    });
}

// The host's chip plan for one number: `count` chips of each value on every
// covered non-zero number.
void place_combination(PyObject* module, const bet_on_table& bet) {
    place_chip_plan(
        module, bet, [&] { return priced(module, fn::amount_per_number, bet); },
        [&](py::handle count) {
            for_each_covered(module, bet, [&](py::handle straight_up) {
                if (!py::compare_with_c_numbers(straight_up, py::integer(wheel::zero), Py_NE)) return;
                for (Py_ssize_t i = 0, times = repeats(count); i < times; ++i) {
                    call(module, name::Tarvix, name::click_on_number, {bet.casino, bet.table, straight_up});
                    pause_for(module, pause::after_click);
                }
            });
        });
}

// The host's plan of chips and doubles: chip i once on every covered non-zero
// number, then the double control pressed doubles[i] times.
void place_with_doubles(PyObject* module, const bet_on_table& bet, py::handle length, py::handle amount) {
    py::object optimize = member(module, name::Tarvix, name::optimize_bet_placement);
    py::object plan = py::call(optimize, {bet.casino, bet.table, bet.currency, length, amount, bet.version});
    auto [bets, doubles] = unpack<2>(plan);
    for (Py_ssize_t i = 0, size = repeats(len_of(module, bets)); i < size; ++i) {
        if (py::compare_with_c_numbers(item(bets, i), py::integer(0), Py_NE)) {
            select_chip(module, bet, item(bets, i));
            for_each_covered(module, bet, [&](py::handle straight_up) {
                if (py::compare_with_c_numbers(straight_up, py::integer(wheel::zero), Py_NE))
                    call(module, name::Tarvix, name::click_on_number, {bet.casino, bet.table, straight_up});
                // The zero of the covered numbers costs its pause too; it is placed last.
                pause_for(module, pause::after_click);
            });
        }
        if (py::compare_with_c_numbers(item(doubles, i), py::integer(0), Py_NE)) {
            for (Py_ssize_t j = 0, times = repeats(item(doubles, i)); j < times; ++j) {
                call(module, name::Tarvix, name::click_at_double,
                     {bet.casino, bet.table, bet.initial_balance, bet.version});
                pause_for(module, pause::after_double);
            }
        }
    }
}

void place_zero(PyObject* module, const bet_on_table& bet) {
    place_chip_plan(
        module, bet, [&] { return priced(module, fn::amount_on_zero, bet); },
        [&](py::handle count) {
            for (Py_ssize_t i = 0, times = repeats(count); i < times; ++i) {
                call(module, name::Tarvix, name::click_on_number, {bet.casino, bet.table, py::integer(wheel::zero)});
                pause_for(module, pause::after_click);
            }
        });
}

}  // namespace

void place_bet(PyObject* module, const bet_on_table& bet) {
    // Two clicks at the centre of the screen first.
    for (int click = 0; click < 2; ++click) {
        if (click) pause_for(module, pause::after_click);
        py::object click_at = member(module, name::Tarvix, name::click_at);
        py::object x = divide(bet.screen_width, py::integer(2));
        py::object y = divide(bet.screen_height, py::integer(2));
        py::call(click_at, {x, y});
    }
    // The count of covered non-zero numbers, and the money for them all together.
    plain_bet stakes;
    py::object length, amount;
    if (plain(module, bet, stakes)) {
        length = py::integer(stakes.numbers);
        amount = plain_money(module, stakes.total() - stakes.on_zero(), bet.base_unit);
    } else {
        const bool zero_covered =
            py::contains(call(module, fn::winning_numbers, {bet.groups}), py::integer(wheel::zero));
        py::object len = global(module, name::len);
        length = py::call(len, {call(module, fn::winning_numbers, {bet.groups})});
        if (zero_covered) length = subtract(length, py::integer(1));
    }
    if (!amount)
        amount = rounded(module, [&] {
            py::object total = call(module, fn::bet_amount_per_step, {bet.step, bet.groups, bet.prog});
            py::object on_zero = call(module, fn::amount_on_zero, {bet.step, bet.groups, bet.prog});
            return multiply(subtract(total, on_zero), bet.base_unit);
        });
    py::object optimize = member(module, name::Tarvix, name::optimize_bet_placement);
    py::object plan = py::call(optimize, {bet.casino, bet.table, bet.currency, length, amount, bet.version});
    if (py::compare_with_c_numbers(plan, state(module)[name::old_way], Py_EQ))
        place_combination(module, bet);
    else
        place_with_doubles(module, bet, length, amount);
    place_zero(module, bet);
}

}  // namespace sorvane::live
