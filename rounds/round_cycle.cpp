#include "round_cycle.hpp"

#include <algorithm>

namespace rounds {

round_cycle::round_cycle(std::int64_t balance, double start, double window, double spin_time)
    : window_(window),
      spin_time_(spin_time),
      close_at_(start + window),
      settle_at_(close_at_ + spin_time),
      start_balance_(balance),
      balance_(balance),
      figures_{balance} {}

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
    settled_.push_back({result, stake, payout, balance_, settled_spots_.size(), spots.size()});
    settled_spots_.insert(settled_spots_.end(), spots.begin(), spots.end());

    figures_.peak = std::max(figures_.peak, balance_);
    figures_.drawdown = std::max(figures_.drawdown, figures_.peak - balance_);
    figures_.largest_stake = std::max(figures_.largest_stake, stake);
    figures_.staked += stake;
    if (std::any_of(spots.begin(), spots.end(), [](const chips_on_spot& s) { return s.spot != black_spot; }))
        ++figures_.bets;

    ++round_;
    chips_.clear();
    false_answers_ = 0;
    close_at_ = settle_at_ + window_;
    settle_at_ = close_at_ + spin_time_;
}

}  // namespace rounds
