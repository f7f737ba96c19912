// What the capabilities of the Sorvane module share: the function table's
// identities, the per-module constants, and calls by name through the module's
// namespace (so a replaced Sorvane.<name> is honoured at call time).
#pragma once

#include <cstdint>

#include "py.hpp"

// The module functions, in the order the module binds them. The enumeration
// `fn` and the function table are both made from this one list.
#define SORVANE_FUNCTIONS(X)     \
    X(read_data_from_file)       \
    X(process_data)              \
    X(get_group)                 \
    X(increment_groups)          \
    X(winning_numbers_per_group) \
    X(lets_bet)                  \
    X(winning_numbers)           \
    X(amount_per_number)         \
    X(amount_on_zero)            \
    X(bet_amount_per_step)       \
    X(profit_on_step)            \
    X(Sorvane_Strategy)          \
    X(Sorvane_Simulator)         \
    X(Sorvane_Percentage)        \
    X(Sorvane_Optimal_Base_Unit)

namespace sorvane {

#define SORVANE_ENUMERATOR(name) name,
enum class fn : int { SORVANE_FUNCTIONS(SORVANE_ENUMERATOR) count };
#undef SORVANE_ENUMERATOR
constexpr int function_count = static_cast<int>(fn::count);

// Interned names and fixed strings, created once when the module loads; the
// builtins of the module's own code are in the base.
struct module_state : py::module_base {
    py::object labels[8];  // "LOR" ... "HER"
    py::object function_names[function_count];
    py::object martingale;   // "Sorvane Martingale"
    py::object prog_kwname;  // ("prog",): the keyword the simulator passes
    py::object yes, no;
    py::object name_Tarvix, name_Percentages, name_spin_wheel, name_get_base_units;
    py::object name_os, name_json, name_stat, name_st_size, name_open, name_load, name_get, name_round;
    py::object key_nb_groups, key_prog;  // form data keys
    py::object mode_read;                // "r"
};

module_state& state(PyObject* module);

// Bumped by a dictionary watcher whenever the module's namespace (or another
// namespace the analysis caches a lookup from) changes, so cached lookups stay
// exact without a lookup per spin.
namespace detail {
extern std::uint64_t generation;
}
inline std::uint64_t namespace_generation() {
    return detail::generation;
}
void watch(PyObject* dict);

// `name` as the module's own code sees it: its namespace, then its builtins.
using py::global;
inline py::object global(PyObject* module, fn f) {
    return py::global(module, state(module).function_names[static_cast<int>(f)]);
}

// Whether `callable` is still this module's own function `f`, so that a call
// can skip the interpreter.
bool is_own(PyObject* module, py::handle callable, fn f);

// Runs the module's own function inline, in place of calling it by name, with
// the traceback entry that the call would have added when it fails.
template <typename Body>
decltype(auto) inline_call(const py::function_id& callee, Body&& body) {
    try {
        return body();
    } catch (const py::error&) {
        py::add_traceback(callee.qualified_name, callee.file, callee.line);
        throw;
    }
}

}  // namespace sorvane
