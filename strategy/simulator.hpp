// One simulated run of the strategy against the host's random spins.
#pragma once

#include <cstdint>

#include "module.hpp"

namespace sorvane::analysis {

// The four arguments of a run, as the caller passed them.
struct run_arguments {
    py::handle base_unit, initial_balance, goal, max_loss;
};

// What a run looks up by name, kept while the namespaces it came from stay
// unchanged (a dictionary watcher tells), so that a run pays no lookup per
// spin and still honours every replacement from the next spin on.
class lookups {
public:
    explicit lookups(PyObject* module) : module_(module) {}

    // Whether nothing a run looks up can have changed since the spin source was
    // cached. Assigning `__class__` of the spin source's module changes no
    // dictionary, hence the test of its type.
    bool current() const { return namespace_generation() == cached_ && Py_TYPE(percentages_.ptr()) == &PyModule_Type; }
    // Whether every name a run depends on (calls.hpp) still holds the module's
    // own function or the interpreter's own `round`, so that the run may do
    // their work inline.
    bool inline_ok() {
        if (namespace_generation() != checked_) check();
        return inline_ok_;
    }
    // The current `Percentages.spin_wheel`.
    py::handle spin_source() { return current() ? spin_ : look_up_spin_source(); }
    // Calls it. `cached`: current() held since the last call, so the cached
    // spin source is the current one. A callable without vectorcall is called
    // through tp_call with the empty tuple, which is what vectorcall builds.
    py::object spin(bool cached) {
        PyObject* source = cached ? spin_.ptr() : spin_source().ptr();
        if (cached && !spin_vectorcall_) return py::steal(PyObject_Call(source, empty_.ptr(), nullptr));
        return py::steal(PyObject_Vectorcall(source, nullptr, 0, nullptr));
    }
    // After a spin that may have changed names (not current()): lets the spin
    // source go and tells whether the run may still work inline.
    bool after_change();
    // The current `Sorvane_Simulator`, and whether it is the module's own.
    py::handle simulator(bool& own) {
        if (namespace_generation() != simulator_generation_) look_up_simulator();
        own = simulator_own_;
        return simulator_;
    }

    // Counts a spin; every few thousand, lets a pending signal (Ctrl-C) raise,
    // which the interpreter would only do itself in Python code. True when it
    // ran the signal handlers (which may change names).
    bool count_spin() {
        if (--until_signal_check_ != 0) return false;
        check_signals();
        return true;
    }

    PyObject* module() const { return module_; }

private:
    void check();
    py::handle look_up_spin_source();
    void look_up_simulator();
    void check_signals();

    static constexpr std::uint64_t stale = ~std::uint64_t{0};
    static constexpr int spins_per_signal_check = 4096;

    // What every spin and every run reads first, together.
    std::uint64_t cached_ = stale, checked_ = stale, simulator_generation_ = stale;
    py::object spin_, percentages_;
    int until_signal_check_ = spins_per_signal_check;
    bool spin_vectorcall_ = false, inline_ok_ = false, simulator_own_ = false;
    py::object empty_ = py::steal(PyTuple_New(0));
    py::object simulator_;
    PyObject* module_;
};

// The money of one step of one kind of bet, in whole cents (money.hpp).
struct step_cents {
    std::int64_t stake;
    std::int64_t floor;             // least balance >= (initial_balance - max_loss) + stake
    std::int64_t win, win_on_zero;  // paid back by a winning number, by a winning zero
    bool stake_negative_zero;       // the stake is the float -0.0
    bool win_negative_zero, win_on_zero_negative_zero;
    bool ok;  // every amount within range of the cents arithmetic
};

// What every run with the same four arguments shares when they are plain
// floats or ints within range: their rounding, the first spin's stake, and the
// stakes and wins of every step in whole cents, worked out as runs reach them.
// Made once per estimate.
class run_plan {
public:
    explicit run_plan(const run_arguments& args);
    run_plan(const run_plan&) = delete;
    run_plan& operator=(const run_plan&) = delete;

    // False when the arguments need the interpreter's arithmetic.
    bool usable() const { return usable_; }

    // Step `step` of a bet on groups whose stake is `kind`'s units at step 1.
    const step_cents& at(int kind, std::int64_t step) {
        if (step <= cached_steps && known_[kind] >> (step - 1) & 1) return steps_[kind][step - 1];
        return work_out(kind, step);
    }

    static constexpr int stake_kinds = 10;  // distinct unit counts of one to three groups, and none

    // What every run reads, together.
    std::int64_t first_balance, initial_cents, target_cents;  // target_cents: the least balance reaching it
    const step_cents* first_step;  // `HER` at step 1, rounded: the stake after the first spin
    bool plays_first;              // the loop test before the first spin holds
    bool reached_unplayed;         // the answer when it does not
    bool first_negative_zero;

private:
    bool usable_ = false;
    static constexpr int cached_steps = 64;
    std::uint64_t known_[stake_kinds] = {};

public:
    double base_unit, initial_balance, goal, max_loss;  // the last three rounded
    bool base_unit_is_int, initial_balance_is_int, goal_is_int, max_loss_is_int;
    double floor_base, target;  // initial_balance - max_loss, initial_balance + goal

private:
    const step_cents& work_out(int kind, std::int64_t step);

    step_cents steps_[stake_kinds][cached_steps];
    step_cents beyond_;
};

bool play_run(lookups& names, const run_arguments& args, run_plan& plan);

// Plays one run; true when it reached the target.
inline bool play(lookups& names, const run_arguments& args, run_plan& plan) {
    // Every run whose loop test fails before the first spin ends alike.
    if (plan.usable() && !plan.plays_first && names.inline_ok()) return plan.reached_unplayed;
    return play_run(names, args, plan);
}

extern const py::function_info<4> info_Sorvane_Simulator;
py::object Sorvane_Simulator(PyObject* module, const py::arguments<4>& args);

}  // namespace sorvane::analysis
