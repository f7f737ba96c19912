/*
 * Moves a session's money through its rounds: chips and doubles leave the balance as they are
 * placed, an undo gives them back, and settlement adds what the winning chips pay. The betting
 * calls take the caller's time and, once betting has closed, answer with a refusal and change
 * nothing. Settlement doesn't look at the time, so its caller must first see that the spin has
 * ended.
 */
#include "round_cycle.hpp"

#include <algorithm>
#include <cstddef>

namespace rounds {

round_cycle::round_cycle(std::int64_t balance, double start, double window, double spin_time, bool keep,
                         std::int64_t path_points)
    : window_(window),
      spin_time_(spin_time),
      close_at_(start + window),
      settle_at_(close_at_ + spin_time),
      start_balance_(balance),
      balance_(balance),
      keep_(keep),
      figures_{balance},
      path_points_(path_points),
      path_{balance} {}

refusal round_cycle::place(int spot, std::optional<std::int64_t> chip, double now) {
    if (!chip) return refusal::no_chip;
    if (!betting_open(now)) return refusal::closed;
    if (*chip > balance_) return refusal::chip_not_covered;
    chips_.place(spot, *chip);
    balance_ -= *chip;
    return refusal::none;
}

refusal round_cycle::press_double(double now) {
    const std::int64_t total = chips_.total();
    if (!betting_open(now)) return refusal::closed;
    if (total > balance_) return refusal::double_not_covered;
    if (chips_.press_double()) balance_ -= total;
    return refusal::none;
}

refusal round_cycle::undo(double now) {
    if (!betting_open(now)) return refusal::closed;
    if (chips_.can_undo()) balance_ += chips_.undo();
    return refusal::none;
}

void round_cycle::settle(int result) {
    const std::vector<chips_on_spot>& spots = chips_.spots();
    const std::int64_t stake = chips_.total();
    const std::int64_t payout = chips_.paid_back(result);
    balance_ += payout;
    if (keep_) {
        // first_spot counts forgotten spots too, so it stays valid after forget() erases from the
        // front; it must be taken before this round's spots are appended.
        kept_.push_back({result, stake, payout, balance_, spots_forgotten_ + kept_spots_.size(), spots.size()});
        kept_spots_.insert(kept_spots_.end(), spots.begin(), spots.end());
    }
    last_result_ = result;
    last_read_ = false;

    // The first settled balance replaces the initial 0, which was never a balance.
    const bool first = round_ == 1;
    figures_.lowest = first ? balance_ : std::min(figures_.lowest, balance_);
    figures_.top = first ? balance_ : std::max(figures_.top, balance_);
    figures_.fall = std::max(figures_.fall, figures_.top - balance_);
    figures_.peak = std::max(figures_.peak, balance_);
    figures_.drawdown = std::max(figures_.drawdown, figures_.peak - balance_);
    figures_.largest_stake = std::max(figures_.largest_stake, stake);
    figures_.staked += stake;
    if (std::any_of(spots.begin(), spots.end(), [](const chips_on_spot& s) { return s.spot != black_spot; }))
        ++figures_.bets;

    ++round_;
    // The path's grid: past path_points steps, every second point goes and the step doubles.
    const std::int64_t settled = round_ - 1;
    // With path_points 4, round 5 cuts rounds 0 to 4 down to 0, 2 and 4 and makes the step 2;
    // round 6 is stored next.
    if (settled > path_points_ * path_step_) {
        std::size_t next = 0;
        for (std::size_t i = 0; i < path_.size(); i += 2) path_[next++] = path_[i];
        path_.resize(next);
        path_step_ *= 2;
    }
    if (settled % path_step_ == 0) path_.push_back(balance_);
    chips_.clear();
    false_answers_ = 0;
    // Counted from the scheduled settlement, so settling late shifts no later round: window 10 and
    // spin 5 from 0 settle at 15, 30, 45.
    close_at_ = settle_at_ + window_;
    settle_at_ = close_at_ + spin_time_;
}

void round_cycle::mark_read() {
    last_read_ = true;
    if (!kept_.empty()) kept_.back().read = true;  // every round is kept from the first on: the last is this one
}

void round_cycle::forget(std::size_t rounds) {
    if (rounds <= forgotten_) return;
    // `rounds` counts from the session's start: with 2 forgotten and 3 kept, forget(4) drops 2,
    // and kept_[2] tells where the remaining spots begin.
    const std::size_t drop = std::min(rounds - forgotten_, kept_.size());
    const std::size_t spots_to =
        drop < kept_.size() ? kept_[drop].first_spot : spots_forgotten_ + kept_spots_.size();
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
    kept_spots_.erase(kept_spots_.begin(),
                      kept_spots_.begin() + static_cast<std::ptrdiff_t>(spots_to - spots_forgotten_));
    forgotten_ += drop;
    spots_forgotten_ = spots_to;
}

}  // namespace rounds
