#include "plan.hpp"

#include <cmath>
#include <limits>

#include "../money.hpp"
#include "../progressions.hpp"

namespace sorvane::analysis {
namespace {

// A plain float, or an exact int a double holds exactly.
bool plain_number(py::handle value, double& out, bool& is_int) {
    PyObject* v = value.ptr();
    if (PyFloat_CheckExact(v)) {
        out = PyFloat_AS_DOUBLE(v);
        is_int = false;
        return true;
    }
    if (!PyLong_CheckExact(v)) return false;
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow || (n == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
    }
    out = static_cast<double>(n);
    is_int = true;
    return std::fabs(out) < 0x1p53;
}

}  // namespace

run_plan::run_plan(const run_arguments& args) {
    if (!plain_number(args.base_unit, base_unit, base_unit_is_int) ||
        !plain_number(args.initial_balance, initial_balance, initial_balance_is_int) ||
        !plain_number(args.goal, goal, goal_is_int) || !plain_number(args.max_loss, max_loss, max_loss_is_int))
        return;
    // round(x, 2); an int stays as it is
    auto round_argument = [](double& value, bool is_int) { return is_int || money::round_to_cent(value, value); };
    if (!round_argument(initial_balance, initial_balance_is_int) || !round_argument(goal, goal_is_int) ||
        !round_argument(max_loss, max_loss_is_int))
        return;
    // Every amount of a run then stays below money::amount_limit (stakes and
    // wins are checked as they are worked out).
    constexpr double limit = money::amount_limit / 8;
    const double first_stake = opening_units * base_unit;
    if (!(std::fabs(initial_balance) <= limit && std::fabs(goal) <= limit && std::fabs(max_loss) <= limit &&
          std::fabs(first_stake) <= limit))
        return;
    floor_base = initial_balance - max_loss;
    target = initial_balance + goal;
    plays_first = initial_balance >= floor_base + first_stake && initial_balance < target;
    reached_unplayed = initial_balance >= target;

    double cents = 0.0;
    money::round_cents(initial_balance, cents);
    initial_cents = static_cast<std::int64_t>(cents);
    money::round_cents(initial_balance - first_stake, cents);
    first_balance = static_cast<std::int64_t>(cents);
    first_negative_zero = cents == 0.0 && std::signbit(cents);
    target_cents = money::least_cents_reaching(target);
    // The stake after the first spin, when nothing changes: round(opening_units * base_unit, 2).
    first_step = &at(group_sets[1u << opening_label].kind, 1);
    usable_ = first_step->ok;
}

const step_cents& run_plan::work_out(int kind, std::int64_t step) {
    const bool cached = step <= cached_steps;
    step_cents& at = cached ? steps_[kind][step - 1] : beyond_;
    const auto k = static_cast<std::size_t>(kind);
    // Units times the simulated progression's factor: an exact double (or inf)
    // for any step, times the base unit as Python multiplies an int by it.
    constexpr progressions::growth growth = progressions::rule_of(progressions::simulated).factor;
    auto cents = [&](double units, std::int64_t& out, bool& negative_zero) {
        const double value = progressions::scaled_units(growth, units, step) * base_unit;
        double c = 0.0;
        if (!(std::fabs(value) <= money::amount_limit / 4) || !money::round_cents(value, c)) return false;
        out = static_cast<std::int64_t>(c);
        negative_zero = !base_unit_is_int && c == 0.0 && std::signbit(c);
        return true;
    };
    const int groups = stake_units.groups[k];
    at.ok = cents(stake_units.units[k], at.stake, at.stake_negative_zero) &&
            cents(wheel::payout * wheel::chips_per_number(groups), at.win, at.win_negative_zero) &&
            cents(wheel::payout * wheel::zero_chips(groups), at.win_on_zero, at.win_on_zero_negative_zero);
    if (at.ok) {
        // (initial_balance - max_loss) + bet_amount, with the bet as Python holds it
        const double bet = base_unit_is_int ? static_cast<double>(at.stake / 100)
                                            : (at.stake_negative_zero ? -0.0 : money::amount(at.stake));
        at.floor = money::least_cents_reaching(floor_base + bet);
    } else {
        at.floor = std::numeric_limits<std::int64_t>::max();
    }
    if (cached) known_[kind] |= std::uint64_t{1} << (step - 1);
    return at;
}

}  // namespace sorvane::analysis
