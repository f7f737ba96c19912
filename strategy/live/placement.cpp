#include "placement.hpp"

#include "host.hpp"

namespace sorvane::live {
namespace {

void pause(PyObject* module, double seconds) {
    call(module, name::time, name::sleep, {py::floating(seconds)});
}

// round(<units>(step, groups, prog) * base_unit, 2) for one of the stake functions.
py::object priced(PyObject* module, fn units, const bet_on_table& bet) {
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
                if (!py::compare(straight_up, py::integer(0), Py_NE)) return;
                for (Py_ssize_t i = 0, times = repeats(count); i < times; ++i) {
                    call(module, name::Tarvix, name::click_on_number, {bet.casino, bet.table, straight_up});
                    pause(module, 0.01);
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
    py::object len = global(module, name::len);
    for (Py_ssize_t i = 0, size = repeats(py::call(len, {bets})); i < size; ++i) {
        if (py::compare(item(bets, i), py::integer(0), Py_NE)) {
            select_chip(module, bet, item(bets, i));
            for_each_covered(module, bet, [&](py::handle straight_up) {
                if (py::compare(straight_up, py::integer(0), Py_NE))
                    call(module, name::Tarvix, name::click_on_number, {bet.casino, bet.table, straight_up});
                // The zero of the covered numbers costs its pause too; it is placed last.
                pause(module, 0.01);
            });
        }
        if (py::compare(item(doubles, i), py::integer(0), Py_NE)) {
            for (Py_ssize_t j = 0, times = repeats(item(doubles, i)); j < times; ++j) {
                call(module, name::Tarvix, name::click_at_double,
                     {bet.casino, bet.table, bet.initial_balance, bet.version});
                pause(module, 0.5);
            }
        }
    }
}

void place_zero(PyObject* module, const bet_on_table& bet) {
    place_chip_plan(
        module, bet, [&] { return priced(module, fn::amount_on_zero, bet); },
        [&](py::handle count) {
            for (Py_ssize_t i = 0, times = repeats(count); i < times; ++i) {
                call(module, name::Tarvix, name::click_on_number, {bet.casino, bet.table, py::integer(0)});
                pause(module, 0.01);
            }
        });
}

}  // namespace

void place_bet(PyObject* module, const bet_on_table& bet) {
    // Two clicks at the centre of the screen first.
    for (int click = 0; click < 2; ++click) {
        if (click) pause(module, 0.01);
        py::object click_at = member(module, name::Tarvix, name::click_at);
        py::object x = divide(bet.screen_width, py::integer(2));
        py::object y = divide(bet.screen_height, py::integer(2));
        py::call(click_at, {x, y});
    }
    // The count of covered non-zero numbers.
    const bool zero_covered = py::contains(call(module, fn::winning_numbers, {bet.groups}), py::integer(0));
    py::object len = global(module, name::len);
    py::object length = py::call(len, {call(module, fn::winning_numbers, {bet.groups})});
    if (zero_covered) length = subtract(length, py::integer(1));
    // The money for all covered non-zero numbers together.
    py::object amount = rounded(module, [&] {
        py::object total = call(module, fn::bet_amount_per_step, {bet.step, bet.groups, bet.prog});
        py::object on_zero = call(module, fn::amount_on_zero, {bet.step, bet.groups, bet.prog});
        return multiply(subtract(total, on_zero), bet.base_unit);
    });
    py::object optimize = member(module, name::Tarvix, name::optimize_bet_placement);
    py::object plan = py::call(optimize, {bet.casino, bet.table, bet.currency, length, amount, bet.version});
    if (py::compare(plan, state(module)[name::old_way], Py_EQ))
        place_combination(module, bet);
    else
        place_with_doubles(module, bet, length, amount);
    place_zero(module, bet);
}

}  // namespace sorvane::live
