// Who calls whom by name. A function that does the work of the functions it
// calls by name inline stays exact only while every name it would look up,
// directly or through its callees, still holds what it held; the set of those
// names is derived here from one table, so that a new helper cannot be left
// out of the check.
#pragma once

#include <cstdint>

#include "module.hpp"

namespace sorvane::calls {

// The names other than the module's functions that the functions look up in
// the module's namespace (or the builtins) when they run.
enum class global : int {
    round,
    max,
    min,
    int_,
    len,
    print,
    open,
    os,
    json,
    time,
    datetime,
    tk,
    messagebox,
    pyautogui,
    Tarvix,
    Percentages,
    Live_Graph
};

struct names {
    std::uint32_t functions = 0;  // bit per `fn`
    std::uint32_t globals = 0;    // bit per `global`

    constexpr bool has(fn f) const { return functions >> static_cast<int>(f) & 1; }
    constexpr bool has(global g) const { return globals >> static_cast<int>(g) & 1; }
    constexpr names operator|(names other) const { return {functions | other.functions, globals | other.globals}; }
    constexpr bool operator==(const names&) const = default;
};

constexpr names of(std::initializer_list<fn> functions, std::initializer_list<global> globals = {}) {
    names n;
    for (fn f : functions) n.functions |= std::uint32_t{1} << static_cast<int>(f);
    for (global g : globals) n.globals |= std::uint32_t{1} << static_cast<int>(g);
    return n;
}

// The names each module function looks up itself when it runs.
constexpr names direct(fn f) {
    switch (f) {
        case fn::read_data_from_file:
            return of({}, {global::os, global::open, global::json});
        case fn::increment_groups:
            return of({fn::get_group});
        case fn::winning_numbers:
            return of({fn::winning_numbers_per_group});
        case fn::bet_amount_per_step:
        case fn::profit_on_step:
            return of({fn::winning_numbers, fn::amount_per_number, fn::amount_on_zero});
        case fn::lets_bet:
            return of({fn::increment_groups}, {global::Tarvix, global::time, global::min});
        case fn::Sorvane_Strategy:
            return of(
                {fn::read_data_from_file, fn::process_data, fn::lets_bet, fn::winning_numbers, fn::increment_groups,
                 fn::amount_per_number, fn::amount_on_zero, fn::bet_amount_per_step, fn::profit_on_step},
                {global::round, global::int_, global::len, global::print, global::open, global::os, global::time,
                 global::datetime, global::tk, global::messagebox, global::pyautogui, global::Tarvix,
                 global::Live_Graph});
        case fn::Sorvane_Simulator:
            return of({fn::winning_numbers, fn::increment_groups, fn::profit_on_step, fn::bet_amount_per_step},
                      {global::round, global::Percentages});
        case fn::Sorvane_Percentage:
            return of({fn::Sorvane_Simulator}, {global::round, global::print});
        case fn::Sorvane_Optimal_Base_Unit:
            return of({fn::Sorvane_Simulator}, {global::round, global::max, global::print, global::Tarvix});
        case fn::process_data:
        case fn::get_group:
        case fn::winning_numbers_per_group:
        case fn::amount_per_number:
        case fn::amount_on_zero:
        case fn::count:
            break;
    }
    return {};
}

// Every name a call of `root` can look up, through any depth of calls.
constexpr names reached(fn root) {
    names seen = direct(root);
    for (names before{}; before != seen;) {
        before = seen;
        for (int f = 0; f < function_count; ++f)
            if (seen.has(static_cast<fn>(f))) seen = seen | direct(static_cast<fn>(f));
    }
    return seen;
}

// What one simulated run depends on.
constexpr names run = reached(fn::Sorvane_Simulator);

// Helpers the run reaches only through other helpers are in the set; the run
// itself is not (it calls nothing that calls it back).
static_assert(run.has(fn::get_group) && run.has(fn::winning_numbers_per_group) && run.has(fn::amount_on_zero));
static_assert(!run.has(fn::Sorvane_Simulator) && !run.has(fn::Sorvane_Percentage));

}  // namespace sorvane::calls
