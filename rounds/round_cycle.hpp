// The simulated table's rounds in whole cents: betting open for `window`
// seconds, the wheel spinning for `spin_time`, then settlement, which opens the
// next round's betting at once. A settled round is kept as a record, when
// records are kept, until whoever reads them lets it go (forget); the figures of
// a session's outcome and a bounded path of its balance are kept as the rounds
// settle, so that a session of any length holds as much without records.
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
    std::size_t first_spot, spot_count;  // its layout: from round_cycle::spots_forgotten() on in kept_spots
    bool read = false;                   // result_check has given this result
};

// A session's outcome as the rounds give it.
struct figures {
    std::int64_t peak;          // the highest balance yet, the start included
    std::int64_t drawdown = 0;  // the largest fall from the running peak
    std::int64_t largest_stake = 0;
    std::int64_t staked = 0;
    std::int64_t bets = 0;  // rounds with chips on numbers
    // Of the balances after each round alone (the start left out): the lowest,
    // and the largest fall from their own running peak, which give the drawdown
    // from a running peak that starts anywhere.
    std::int64_t lowest = 0, top = 0, fall = 0;
};

class round_cycle {
public:
    // keep: keep a record of each settled round; path_points: the balance path
    // holds rounds 0, step, 2 step, ... up to path_points x step (at least 1).
    round_cycle(std::int64_t balance, double start, double window, double spin_time, bool keep,
                std::int64_t path_points);

    bool betting_open(double now) const { return now < close_at_; }
    bool settled_by(double now) const { return now >= settle_at_; }
    double settle_at() const { return settle_at_; }
    double close_at() const { return close_at_; }
    std::int64_t round() const { return round_; }
    std::int64_t balance() const { return balance_; }
    const layout& chips() const { return chips_; }
    std::int64_t settled_count() const { return round_ - 1; }
    // The records kept: those of rounds forgotten() + 1 on, their chips in
    // kept_spots() from index spots_forgotten() on.
    bool keeps() const { return keep_; }
    const std::vector<settled_round>& kept() const { return kept_; }
    const std::vector<chips_on_spot>& kept_spots() const { return kept_spots_; }
    std::size_t forgotten() const { return forgotten_; }
    std::size_t spots_forgotten() const { return spots_forgotten_; }
    // Lets the records of the first `rounds` settled rounds go.
    void forget(std::size_t rounds);
    const figures& outcome() const { return figures_; }
    std::int64_t start_balance() const { return start_balance_; }
    // The balance after rounds 0, path_step(), 2 path_step(), ... up to the rounds
    // settled, the step the smallest power of two that covers them in path_points steps.
    const std::vector<std::int64_t>& path() const { return path_; }
    std::int64_t path_step() const { return path_step_; }
    // The latest settled round's result, and whether result_check has given it.
    int last_result() const { return last_result_; }
    bool last_read() const { return last_read_; }

    // A chip of `chip` cents on `spot` (no chip selected: none).
    refusal place(int spot, std::optional<std::int64_t> chip, double now);
    refusal press_double(double now);
    refusal undo(double now);
    // Settles this round on `result` and opens the next one.
    void settle(int result);
    // result_check has given the latest settled round's result.
    void mark_read();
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
    bool keep_;
    std::vector<settled_round> kept_;
    std::vector<chips_on_spot> kept_spots_;
    std::size_t forgotten_ = 0, spots_forgotten_ = 0;
    int last_result_ = 0;
    bool last_read_ = false;
    figures figures_;
    std::int64_t path_points_, path_step_ = 1;
    std::vector<std::int64_t> path_;
};

}  // namespace rounds
