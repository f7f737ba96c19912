// One simulated run of the strategy against the host's random spins.
#pragma once

#include <cstdint>
#include <optional>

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

    // The current `Percentages.spin_wheel`.
    py::handle spin_source();
    // Whether the functions the run calls by name (and `round`) are still the
    // module's own, so the run may do their work inline.
    bool helpers_are_own();
    // The current `Sorvane_Simulator`, and whether it is the module's own.
    py::handle simulator(bool& own);

    PyObject* module() const { return module_; }

private:
    PyObject* module_;
    static constexpr std::uint64_t stale = ~std::uint64_t{0};
    std::uint64_t spin_generation_ = stale, helpers_generation_ = stale, simulator_generation_ = stale;
    py::object spin_;
    bool helpers_own_ = false;
    py::object simulator_;
    bool simulator_own_ = false;
};

// A run's set-up, computed once when the four arguments are plain floats or
// ints of moderate size: then every money value of the run is exactly a double.
struct prepared_run {
    double base_unit, initial_balance, goal, max_loss;
    bool base_unit_is_int, initial_balance_is_int, goal_is_int, max_loss_is_int;
};
std::optional<prepared_run> prepare(PyObject* module, const run_arguments& args);

// Plays one run; true when it reached the target. `prepared` is the run's
// set-up from prepare() when there is one.
bool play(lookups& names, const run_arguments& args, const std::optional<prepared_run>& prepared);

extern const py::function_info<4> info_Sorvane_Simulator;
py::object Sorvane_Simulator(PyObject* module, const py::arguments<4>& args);

}  // namespace sorvane::analysis
