// The strategy's progressions: the name the host's page sends for each, and
// how its stake grows with the step. The Python side's table is
// sorvane_tools/progressions.py (its rules in sorvane_tools/rules.py) and the
// page's options are in installer/blocks.hpp; a test holds the three equal.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace sorvane::progressions {

// The stake at step s is the stake at step 1 times the progression's factor.
enum class growth {
    doubling,  // 2 ** (s - 1)
    linear,    // s
};

enum class progression : int { martingale, dalembert, count };
constexpr int progression_count = static_cast<int>(progression::count);

struct progression_rule {
    const char* name;  // what the page sends and Sorvane_Strategy takes
    growth factor;
};

// By `progression`, in its order.
inline constexpr progression_rule table[progression_count] = {
    {"Sorvane Martingale", growth::doubling},
    {"Sorvane DAlembert", growth::linear},
};

constexpr const progression_rule& rule_of(progression p) {
    return table[static_cast<int>(p)];
}

// What a name that is none of the others' plays: any such name is compared
// with each other progression's name, in the table's order, and plays this one.
inline constexpr progression fallback = progression::dalembert;

// The progression the offline simulator plays.
inline constexpr progression simulated = progression::martingale;
static_assert(std::string_view(rule_of(simulated).name) == "Sorvane Martingale");

// Every choice on the growth below is a switch with no default, so that a
// growth added to the enumeration is a compile error (-Wswitch, MSVC C4062)
// wherever it is not yet handled. What follows each switch is reached by no
// value of the enumeration.

// The factor at step `step` >= 1, or `beyond` when it would exceed `most` (at most 2 ** 62).
constexpr std::int64_t factor_at(growth g, std::int64_t step, std::int64_t most, std::int64_t beyond) {
    switch (g) {
        case growth::doubling:
            return step <= 63 && std::int64_t{1} << (step - 1) <= most ? std::int64_t{1} << (step - 1) : beyond;
        case growth::linear:
            return step <= most ? step : beyond;
    }
    return beyond;
}

// units times the factor at step `step` >= 1, in doubles: exact while it fits,
// else infinite (a factor past 2 ** 4096 stands for all larger ones).
inline double scaled_units(growth g, double units, std::int64_t step) {
    switch (g) {
        case growth::doubling:
            return std::ldexp(units, static_cast<int>(std::min<std::int64_t>(step - 1, 4096)));
        case growth::linear:
            return units * static_cast<double>(step);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace sorvane::progressions
