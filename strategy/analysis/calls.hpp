// Who calls whom by name. A function that does the work of the functions it
// calls by name inline stays exact only while every name it would look up,
// directly or through its callees, still holds what it held; the set of those
// names is derived here from one table, so that a new helper cannot be left
// out of the check.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "../module.hpp"

namespace sorvane::calls {

// The names a call can look up in the module's namespace (or the builtins):
// the module's functions and the other names of `name` that are bound there.
struct dependencies {
    std::uint32_t functions = 0;                                  // bit per `fn`
    std::array<std::uint64_t, (name_count + 63) / 64> globals{};  // bit per `name`

    constexpr bool has(fn f) const { return functions >> static_cast<int>(f) & 1; }
    constexpr bool has(name n) const {
        const int i = static_cast<int>(n);
        return globals[static_cast<std::size_t>(i / 64)] >> (i % 64) & 1;
    }
    constexpr dependencies operator|(const dependencies& other) const {
        dependencies both = *this;
        both.functions |= other.functions;
        for (std::size_t w = 0; w < globals.size(); ++w) both.globals[w] |= other.globals[w];
        return both;
    }
    constexpr bool operator==(const dependencies&) const = default;
};

constexpr dependencies of(std::initializer_list<fn> functions, std::initializer_list<name> globals = {}) {
    dependencies d;
    for (fn f : functions) d.functions |= std::uint32_t{1} << static_cast<int>(f);
    for (name n : globals) {
        const int i = static_cast<int>(n);
        d.globals[static_cast<std::size_t>(i / 64)] |= std::uint64_t{1} << (i % 64);
    }
    return d;
}

// The names each module function looks up itself when it runs.
constexpr dependencies direct(fn f) {
    switch (f) {
        case fn::read_data_from_file:
            return of({}, {name::os, name::open, name::json});
        case fn::increment_groups:
            return of({fn::get_group});
        case fn::winning_numbers:
            return of({fn::winning_numbers_per_group}, {name::len});
        case fn::amount_per_number:
        case fn::amount_on_zero:
            return of({}, {name::len});
        case fn::bet_amount_per_step:
            return of({fn::winning_numbers, fn::amount_per_number, fn::amount_on_zero}, {name::len});
        case fn::profit_on_step:
            return of({fn::winning_numbers, fn::amount_per_number, fn::amount_on_zero});
        case fn::lets_bet:
            return of({fn::increment_groups}, {name::Tarvix, name::time, name::min});
        case fn::Sorvane_Strategy:
            return of(
                {fn::read_data_from_file, fn::process_data, fn::lets_bet, fn::winning_numbers, fn::increment_groups,
                 fn::amount_per_number, fn::amount_on_zero, fn::bet_amount_per_step, fn::profit_on_step},
                {name::round, name::int_, name::len, name::print, name::open, name::os, name::time, name::datetime,
                 name::tk, name::messagebox, name::pyautogui, name::Tarvix, name::Live_Graph});
        case fn::Sorvane_Simulator:
            return of({fn::winning_numbers, fn::increment_groups, fn::profit_on_step, fn::bet_amount_per_step},
                      {name::round, name::len, name::Percentages});
        case fn::Sorvane_Percentage:
            return of({fn::Sorvane_Simulator}, {name::round, name::print});
        case fn::Sorvane_Optimal_Base_Unit:
            return of({fn::Sorvane_Simulator}, {name::round, name::max, name::print, name::Tarvix});
        case fn::process_data:
        case fn::get_group:
        case fn::winning_numbers_per_group:
        case fn::count:
            break;
    }
    return {};
}

// Every name a call of `root` can look up, through any depth of calls.
constexpr dependencies reached(fn root) {
    dependencies seen = direct(root);
    for (dependencies before{}; before != seen;) {
        before = seen;
        for (int f = 0; f < function_count; ++f)
            if (seen.has(static_cast<fn>(f))) seen = seen | direct(static_cast<fn>(f));
    }
    return seen;
}

// Whether every name `needs` reaches among the module's functions and the
// builtins it does inline (`round`, `len`, `min`) still holds what the module
// was loaded with, so that their work can be done inline.
inline bool holds_defaults(PyObject* module, const dependencies& needs) {
    const name_defaults& now = defaults(module);
    return (needs.functions & ~now.own_functions) == 0 && (now.round || !needs.has(name::round)) &&
           (now.len || !needs.has(name::len)) && (now.min || !needs.has(name::min));
}

// What one simulated run depends on.
constexpr dependencies run = reached(fn::Sorvane_Simulator);

// Helpers the run reaches only through other helpers are in the set; the run
// itself is not (it calls nothing that calls it back).
static_assert(run.has(fn::get_group) && run.has(fn::winning_numbers_per_group) && run.has(fn::amount_on_zero));
static_assert(!run.has(fn::Sorvane_Simulator) && !run.has(fn::Sorvane_Percentage));

}  // namespace sorvane::calls
