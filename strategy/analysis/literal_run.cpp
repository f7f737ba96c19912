/*
 * Plays one run on interpreter objects, from its start or from where a fast run stopped. Either
 * set_up fills the state from the arguments or take_over rebuilds it from whole cents, and one of
 * them has to come before play. From there play repeats loop test, spin, settlement and next
 * stake, sharing bet_ with settle_spin, until the test fails.
 */
#include "literal_run.hpp"

#include "../money.hpp"

namespace sorvane::analysis {
namespace {

using py::add, py::subtract;

// The cast back is exact, since a plan takes an int only below 2^53 in magnitude.
py::object amount_object(double value, bool is_int) {
    return is_int ? py::integer(static_cast<long long>(value)) : py::floating(value);
}

// 1200 cents become the int 12 or the float 12.0. Whole cents cannot hold the sign of a zero, so
// the flag brings -0.0 back.
py::object cents_object(std::int64_t cents, bool negative_zero, bool is_int) {
    if (is_int) return py::integer(cents / 100);
    return py::floating(cents == 0 && negative_zero ? -0.0 : money::amount(cents));
}

class literal_run {
public:
    literal_run(name_cache& cache, const run_arguments& args)
        : cache_(cache), module_(cache.module()), st_(state(module_)), args_(args) {}

    void set_up() {
        initial_balance_ = rounded(module_, args_.initial_balance);
        bet_.peak = initial_balance_;
        bet_.balance = rounded(module_, initial_balance_);
        max_loss_ = rounded(module_, args_.max_loss);
        goal_ = rounded(module_, args_.goal);
        bet_.groups = py::list();
        py::append(bet_.groups, st_.labels[opening_label]);
        // Not rounded, unlike later stakes: a base unit of 0.333 stakes 1.332, and a balance of
        // 100 becomes 98.67 only after the subtraction.
        bet_amount_ = py::multiply(py::integer(opening_units), args_.base_unit);
        bet_.step = py::integer(1);
        for (py::object& c : bet_.counters) c = py::integer(0);
    }

    // The state of a fast run, in the types Python would hold. The stake is
    // worked out again before it is next needed.
    void take_over(const run_plan& p, const run_state& s) {
        initial_balance_ = amount_object(p.initial_balance, p.initial_balance_is_int);
        goal_ = amount_object(p.goal, p.goal_is_int);
        max_loss_ = amount_object(p.max_loss, p.max_loss_is_int);
        // The first stake has been played: the balance is an int only when the stakes are.
        bet_.balance = cents_object(s.balance, s.balance_negative_zero, p.initial_balance_is_int && p.base_unit_is_int);
        // The peak is only ever compared with the balance, so neither its type
        // nor the sign of a zero peak shows.
        bet_.peak =
            cents_object(s.peak, false, p.initial_balance_is_int && (p.base_unit_is_int || s.peak == p.initial_cents));
        bet_.step = py::integer(s.step);
        bet_.groups = py::list();
        // An order of 0x52 with count 2 gives label 2, then label 5. The count is needed because 0
        // is a label's index too.
        for (int i = 0; i < s.count; ++i) py::append(bet_.groups, st_.labels[s.order >> (4 * i) & 0xfu]);
        for (int g = 0; g < group_count; ++g)
            bet_.counters[static_cast<std::size_t>(g)] = py::integer(s.counters[static_cast<std::size_t>(g)]);
    }

    // `from` shapes the first pass only: settle skips the test and the draw, new_stake skips the
    // settlement as well, and `result` is then never read.
    bool play(resume from, py::object result = {}) {
        for (;;) {
            if (from == resume::loop_test) {
                if (!keeps_going()) break;
                cache_.count_spin();  // the literal run looks every name up afresh anyway
                bet_.balance = rounded(module_, subtract(bet_.balance, bet_amount_));
                result = cache_.spin_looked_up();
            }
            const py::handle prog = st_[progressions::simulated];
            if (from != resume::new_stake) settle_spin(module_, simulator_rules, bet_, result, args_.base_unit, prog);
            py::object units =
                call(module_, fn::bet_amount_per_step, {bet_.step, bet_.groups, prog}, st_[name::prog_keyword]);
            bet_amount_ = rounded(module_, py::multiply(units, args_.base_unit));
            from = resume::loop_test;
        }
        return py::compare_with_c_numbers(bet_.balance, add(initial_balance_, goal_), Py_GE);
    }

private:
    // With balance 100, goal 20, max loss 50 and stake 4, the run goes on while 54 <= balance <
    // 120, so losing the stake cannot take it below 50.
    bool keeps_going() {
        py::object floor = add(subtract(initial_balance_, max_loss_), bet_amount_);
        return py::compare_with_c_numbers(bet_.balance, floor, Py_GE) &&
               py::compare_with_c_numbers(bet_.balance, add(initial_balance_, goal_), Py_LT);
    }

    name_cache& cache_;
    PyObject* module_;
    const module_state& st_;
    run_arguments args_;
    py::object initial_balance_, goal_, max_loss_, bet_amount_;
    bet_state bet_;
};

}  // namespace

bool play_literal(name_cache& cache, const run_arguments& args) {
    literal_run run(cache, args);
    run.set_up();
    return run.play(resume::loop_test);
}

bool continue_literal(name_cache& cache, const run_arguments& args, const run_plan& plan, resume from,
                      py::object result, run_state state) {
    literal_run run(cache, args);
    run.take_over(plan, state);
    return run.play(from, std::move(result));
}

}  // namespace sorvane::analysis
