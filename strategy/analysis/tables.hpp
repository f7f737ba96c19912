// The fast run's lookup tables, made at compile time from the wheel's groups
// and the bet's rules (wheel.hpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "../wheel.hpp"

namespace sorvane::analysis {

using wheel::group_count;

// The label the run opens its bet on.
constexpr int opening_label = wheel::her;

// The stake of the opening bet, in units.
constexpr int opening_units = wheel::units_at_step_one(1, wheel::group_size(opening_label));
static_assert(opening_units == 4, "the Python the fast run mirrors opens with bet_amount = 4 * base_unit");

// The distinct stakes, in units at step 1, of a bet on up to most_labels_bet
// groups (the run never bets on more), with the number of groups of each.
struct unit_counts {
    std::array<int, 16> units{}, groups{};
    int count = 0;
};
constexpr unit_counts stake_units = [] {
    unit_counts found;
    for (unsigned mask = 0; mask < 256; ++mask) {
        int k = 0, n = 0;
        for (int g = 0; g < group_count; ++g)
            if (mask >> g & 1) ++k, n += wheel::group_size(g);
        const int units = wheel::units_at_step_one(k, n);
        const auto end = found.units.begin() + found.count;
        if (k > wheel::most_labels_bet || std::find(found.units.begin(), end, units) != end) continue;
        found.units[static_cast<std::size_t>(found.count)] = units;
        found.groups[static_cast<std::size_t>(found.count++)] = k;
    }
    return found;
}();
constexpr int stake_kinds = stake_units.count;  // distinct unit counts of one to three groups, and none
static_assert(stake_kinds == 10);

// What a set of bet groups (a bit mask over the labels) covers and costs.
struct group_set {
    std::uint64_t covered;  // bit n: the number n wins
    int kind;               // index of its stake in `stake_units`; -1 beyond most_labels_bet groups
};

constexpr std::array<group_set, 256> group_sets = [] {
    std::array<group_set, 256> sets{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        int k = 0, n = 0;
        std::uint64_t covered = 0;
        for (int g = 0; g < group_count; ++g) {
            if (!(mask >> g & 1)) continue;
            ++k;
            n += wheel::group_size(g);
            covered |= wheel::group_mask(g);
        }
        if (wheel::covers_zero(k)) covered |= std::uint64_t{1} << wheel::zero;
        int kind = -1;
        for (int i = 0; k <= wheel::most_labels_bet && i < stake_units.count; ++i)
            if (stake_units.units[static_cast<std::size_t>(i)] == wheel::units_at_step_one(k, n)) kind = i;
        sets[mask] = {covered, kind};
    }
    return sets;
}();

// A spin result as the fast run reads it: a wheel number, or 37 for any other int.
constexpr std::size_t no_number = wheel::highest_number + 1;

// The counter a losing spin raises: its group's, or a spare ninth for zero and
// for results that are no wheel number.
constexpr std::array<std::uint8_t, no_number + 1> counter_of = [] {
    std::array<std::uint8_t, no_number + 1> slots{};
    for (std::size_t n = 0; n <= no_number; ++n)
        slots[n] = n < no_number && wheel::group_of[n] >= 0 ? static_cast<std::uint8_t>(wheel::group_of[n])
                                                            : std::uint8_t{group_count};
    return slots;
}();
static_assert(counter_of[wheel::zero] == group_count && counter_of[no_number] == group_count);

// For a set of labels joining the bet at once: their indices in label order,
// four bits each from the lowest, and how many they are.
struct joining_labels {
    std::uint32_t order;
    int count;
};
constexpr std::array<joining_labels, 256> joining = [] {
    std::array<joining_labels, 256> sets{};
    for (unsigned mask = 0; mask < 256; ++mask)
        for (unsigned g = 0; g < group_count; ++g)
            if (mask >> g & 1) sets[mask].order |= g << (4 * sets[mask].count++);
    return sets;
}();

}  // namespace sorvane::analysis
