/*
 * Keeps the cents now on each spot in spots_, and a log of what each action added in action_chips_
 * and starts_. place and press_double add to both sides, and undo takes the newest logged action
 * off again, so the three vectors must change together.
 */
#include "layout.hpp"

#include <algorithm>

namespace rounds {

std::int64_t layout::total() const {
    std::int64_t sum = 0;
    for (const chips_on_spot& s : spots_) sum += s.cents;
    return sum;
}

std::int64_t layout::paid_back(int result) const {
    std::int64_t paid = 0;
    for (const chips_on_spot& s : spots_) {
        // 100 cents on black pay back 200 when 8 wins and nothing when 0 wins, as zero is not a
        // black number.
        if (s.spot == result)
            paid += sorvane::wheel::payout * s.cents;
        else if (s.spot == black_spot && is_black(result))
            paid += black_payout * s.cents;
    }
    return paid;
}

void layout::add(int spot, std::int64_t cents) {
    auto on = std::find_if(spots_.begin(), spots_.end(), [&](const chips_on_spot& s) { return s.spot == spot; });
    if (on == spots_.end())
        spots_.push_back({spot, cents});
    else
        on->cents += cents;
}

void layout::place(int spot, std::int64_t cents) {
    starts_.push_back(action_chips_.size());
    action_chips_.push_back({spot, cents});
    add(spot, cents);
}

bool layout::press_double() {
    if (spots_.empty()) return false;
    starts_.push_back(action_chips_.size());
    // Logged before the doubling, because the chips added equal those already there: 100 becomes
    // 200 and the log holds 100.
    action_chips_.insert(action_chips_.end(), spots_.begin(), spots_.end());
    for (chips_on_spot& s : spots_) s.cents *= 2;
    return true;
}

std::int64_t layout::undo() {
    // Needs at least one action, which can_undo tells. Undoing newest first means each logged spot
    // is still in spots_.
    const std::size_t start = starts_.back();
    std::int64_t taken_back = 0;
    for (std::size_t i = start; i < action_chips_.size(); ++i) {
        const chips_on_spot& taken = action_chips_[i];
        auto on =
            std::find_if(spots_.begin(), spots_.end(), [&](const chips_on_spot& s) { return s.spot == taken.spot; });
        // A spot left with nothing is one the undone action put there first, so the
        // spots left keep the order they came in.
        if (on->cents == taken.cents)
            spots_.erase(on);
        else
            on->cents -= taken.cents;
        taken_back += taken.cents;
    }
    action_chips_.resize(start);
    starts_.pop_back();
    return taken_back;
}

void layout::clear() {
    spots_.clear();
    action_chips_.clear();
    starts_.clear();
}

}  // namespace rounds
