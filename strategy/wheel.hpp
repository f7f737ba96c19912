// The eight-group model of the wheel and the rules of the bet on plain
// numbers: a fixed table, not derived at run time. The module's functions
// apply these rules to interpreter values; the fast run's tables are made
// from them.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sorvane::wheel {

constexpr int group_count = 8;
constexpr int highest_number = 36;
constexpr int zero = 0;  // in no group

constexpr const char* label_text[group_count] = {"LOR", "LEB", "LOB", "LER", "HOR", "HEB", "HOB", "HER"};

// The numbers of each group, ascending; 0 ends a shorter row.
constexpr int group_numbers[group_count][5] = {
    {1, 3, 5, 7, 9},      {2, 4, 6, 8, 10},     {11, 13, 15, 17, 0}, {12, 14, 16, 18, 0},
    {19, 21, 23, 25, 27}, {20, 22, 24, 26, 28}, {29, 31, 33, 35, 0}, {30, 32, 34, 36, 0},
};

constexpr int group_size(int g) {
    return group_numbers[g][4] ? 5 : 4;
}

// Bit n is set when the number n belongs to the group.
constexpr std::uint64_t group_mask(int g) {
    std::uint64_t mask = 0;
    for (int i = 0; i < group_size(g); ++i) mask |= std::uint64_t{1} << group_numbers[g][i];
    return mask;
}

// The group of each wheel number, -1 for zero.
constexpr std::array<std::int8_t, highest_number + 1> group_of = [] {
    std::array<std::int8_t, highest_number + 1> table{};
    table[zero] = -1;
    for (int g = 0; g < group_count; ++g)
        for (int i = 0; i < group_size(g); ++i)
            table[static_cast<std::size_t>(group_numbers[g][i])] = static_cast<std::int8_t>(g);
    return table;
}();

// The label the simulated run opens its bet on.
constexpr int her = 7;
static_assert(std::string_view(label_text[her]) == "HER");

// A group is bet once it has hit exactly this many times: at the entry
// decision, and when a loss brings its counter there.
constexpr int hits_to_bet = 2;

// A loss that leaves more labels bet than this empties the bet and raises the step.
constexpr int most_labels_bet = 3;

// A winning number, zero included, pays its chips back this many times, stake included.
constexpr int payout = 36;

// A bet on more labels than this covers zero too, with this many chips fewer
// on it than on a number: the zero rule, which the functions below and the
// module's interpreter paths (stakes.cpp, groups.cpp) read from here.
constexpr int labels_without_zero = 1;

// Chips at step 1 of a bet on `labels` groups: one per label on every covered
// number, and fewer on zero.
template <std::integral Count>
constexpr Count chips_per_number(Count labels) {
    return labels;
}
template <std::integral Count>
constexpr bool covers_zero(Count labels) {
    return labels > labels_without_zero;
}
template <std::integral Count>
constexpr Count chips_on_zero(Count labels) {
    return labels - labels_without_zero;  // only where covers_zero(labels)
}
template <std::integral Count>
constexpr Count zero_chips(Count labels) {
    return covers_zero(labels) ? chips_on_zero(labels) : Count{0};
}
// Chips at step 1 of a bet on `labels` groups that cover `numbers` non-zero numbers.
template <std::integral Count>
constexpr Count units_at_step_one(Count labels, Count numbers) {
    return numbers * chips_per_number(labels) + zero_chips(labels);
}

}  // namespace sorvane::wheel
