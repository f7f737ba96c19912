// The simulated table's rounds in whole cents: betting open for `window`
// seconds, the wheel spinning for `spin_time`, then settlement, which opens the
// next round's betting at once. Each settled round is kept as a record, and the
// figures of a session's outcome are kept as the rounds settle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "layout.hpp"

namespace rounds {

struct settled_round {
    int result;
    std::int64_t stake;                  // everything that was on the layout
    std::int64_t payout;                 // paid back by the winning chips, their own value included
    std::int64_t balance;                // after settlement
    std::size_t first_spot, spot_count;  // its layout, in round_cycle::settled_spots
    bool read = false;                   // result_check has given this result
};

// A session's outcome as the rounds give it.
struct figures {
    std::int64_t peak;          // the highest balance yet, the start included
    std::int64_t drawdown = 0;  // the largest fall from the running peak
    std::int64_t largest_stake = 0;
    std::int64_t staked = 0;
    std::int64_t bets = 0;  // rounds with chips on numbers
};

class round_cycle {
public:
    round_cycle(std::int64_t balance, double start, double window, double spin_time);

    bool betting_open(double now) const { return now < close_at_; }
    bool settled_by(double now) const { return now >= settle_at_; }
    double settle_at() const { return settle_at_; }
    double close_at() const { return close_at_; }
    std::int64_t round() const { return round_; }
    std::int64_t balance() const { return balance_; }
    const layout& chips() const { return chips_; }
    const std::vector<settled_round>& settled() const { return settled_; }
    const std::vector<chips_on_spot>& settled_spots() const { return settled_spots_; }
    const figures& outcome() const { return figures_; }
    std::int64_t start_balance() const { return start_balance_; }

    // A chip of `chip` cents on `spot` (no chip selected: none).
    refusal place(int spot, std::optional<std::int64_t> chip, double now);
    refusal press_double(double now);
    refusal undo(double now);
    // Settles this round on `result` and opens the next one.
    void settle(int result);
    void mark_read(std::size_t index) { settled_[index].read = true; }
    // bet_time_closed's early answers: counted per round.
    std::int64_t false_answers() const { return false_answers_; }
    void answer_false() { ++false_answers_; }

private:
    double window_, spin_time_;
    double close_at_, settle_at_;
    std::int64_t start_balance_, balance_;
    std::int64_t round_ = 1;
    std::int64_t false_answers_ = 0;
    layout chips_;
    std::vector<settled_round> settled_;
    std::vector<chips_on_spot> settled_spots_;
    figures figures_;
};

}  // namespace rounds
