// Progressions and stakes: every bet is sized here, in base units.
#pragma once

#include <array>
#include <cstdint>

#include "module.hpp"
#include "progressions.hpp"

namespace sorvane {

// A bet whose stakes can be worked out in C, with the answers the module's
// functions would give: its step an exact int from 1 up (the progression's
// factor at most max_factor), its groups an exact list of at most eight
// labels, its progression an exact str, while the stake and group functions
// and `len` are the module's own and the interpreter's.
struct plain_bet {
    static constexpr std::int64_t max_factor = std::int64_t{1} << 49;

    std::int64_t factor = 0;    // the progression's factor at the step (progressions.hpp)
    int labels = 0;             // len(groups)
    int numbers = 0;            // the non-zero numbers of winning_numbers(groups), a label bet twice counted twice
    std::uint64_t covered = 0;  // bit n set when n is in winning_numbers(groups)
    std::array<std::int8_t, wheel::group_count> order{};  // the labels' groups, in the list's order

    // the wheel's rules at step 1, times the progression's factor
    std::int64_t per_number() const { return factor * wheel::chips_per_number(labels); }       // amount_per_number
    std::int64_t on_zero() const { return factor * wheel::zero_chips(labels); }                // amount_on_zero
    std::int64_t total() const { return factor * wheel::units_at_step_one(labels, numbers); }  // bet_amount_per_step
    // profit_on_step for the wheel number n (0 to 36)
    std::int64_t profit(int n) const {
        if (!(covered >> n & 1)) return 0;
        return wheel::payout * (n == wheel::zero ? on_zero() : per_number());
    }
};

// Whether the bet is plain (filling `bet`); false when its stakes need the interpreter.
bool plain_bet_of(PyObject* module, py::handle step, py::handle groups, py::handle prog, plain_bet& bet);

// round(units * base_unit, 2) for units >= 0 and an exact int or float base
// unit while `round` is the interpreter's own, as it works it out; empty when
// it needs the interpreter.
py::object plain_money(PyObject* module, std::int64_t units, py::handle base_unit);

extern const py::function_info<3> info_amount_per_number;
py::object amount_per_number(PyObject* module, const py::arguments<3>& args);
extern const py::function_info<3> info_amount_on_zero;
py::object amount_on_zero(PyObject* module, const py::arguments<3>& args);
extern const py::function_info<3> info_bet_amount_per_step;
py::object bet_amount_per_step(PyObject* module, const py::arguments<3>& args);
extern const py::function_info<4> info_profit_on_step;
py::object profit_on_step(PyObject* module, const py::arguments<4>& args);

}  // namespace sorvane
