// The betting layout of the simulated table in whole cents: the chips on each
// spot in the order the spots came (the history shows them so, and undo keeps
// that order), the actions that put them there, and what a result pays back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../strategy/wheel.hpp"

namespace rounds {

// Spots 0 to 36 are the numbers; one more is black.
constexpr int black_spot = sorvane::wheel::highest_number + 1;
constexpr int spot_count = black_spot + 1;

// The black numbers, and what a chip on black pays back, its own value included.
constexpr std::uint64_t black_numbers = [] {
    constexpr int numbers[] = {2, 4, 6, 8, 10, 11, 13, 15, 17, 20, 22, 24, 26, 28, 29, 31, 33, 35};
    std::uint64_t mask = 0;
    for (int n : numbers) mask |= std::uint64_t{1} << n;
    return mask;
}();
constexpr std::int64_t black_payout = 2;

constexpr bool is_black(int number) {
    return (black_numbers >> number & 1) != 0;
}

struct chips_on_spot {
    int spot;
    std::int64_t cents;
};

// Why the table did not take a chip, a double or an undo.
enum class refusal { none, no_chip, closed, chip_not_covered, double_not_covered };

class layout {
public:
    const std::vector<chips_on_spot>& spots() const { return spots_; }
    std::int64_t total() const;
    // What the chips pay back when `result` wins: those on the number, zero's
    // included, and those on black for a black number.
    std::int64_t paid_back(int result) const;

    void place(int spot, std::int64_t cents);
    // Doubles every spot; false when there was nothing to double.
    bool press_double();
    bool can_undo() const { return !starts_.empty(); }
    // Takes back the last chip or double (there is one): the cents it held.
    std::int64_t undo();
    void clear();

private:
    void add(int spot, std::int64_t cents);

    std::vector<chips_on_spot> spots_;
    // The chips of each action, for undo: action i is entries [starts_[i], starts_[i + 1]).
    std::vector<chips_on_spot> action_chips_;
    std::vector<std::size_t> starts_;
};

}  // namespace rounds
