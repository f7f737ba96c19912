// Money follows Python's rules: an int stays an exact int, a float is rounded
// by round(x, 2) (round-half-even on the exact binary value), anything else
// follows its own arithmetic through the interpreter.
#pragma once

#include <cmath>
#include <cstdint>

namespace sorvane::money {

// Magnitudes up to which round_cents() is exact without the interpreter: x * 100
// must stay below 2^51 for the rounding trick below.
constexpr double fast_round_limit = 0x1p51 / 100.0;

// x * 100 rounded to a whole number the way round(x, 2) rounds x, as a double
// (keeping the sign of a zero), when |x| < fast_round_limit; false otherwise.
//
// Python rounds the exact binary value of x to two decimals, ties to even,
// and returns the double nearest that decimal. Here x * 100 = y + e exactly
// (Dekker's product: 100 has few enough bits that both partial products are
// exact), so the nearest integer r to x * 100 can be told from y and the sign
// of e; r / 100 in IEEE division is then the nearest double to the decimal.
inline bool round_cents(double x, double& cents) {
    if (!(std::fabs(x) < fast_round_limit)) return false;
    const double y = x * 100.0;
    const double split = x * 134217729.0;  // 2^27 + 1
    const double hi = split - (split - x);
    const double lo = x - hi;
    const double e = (hi * 100.0 - y) + lo * 100.0;
    // Adding and removing 1.5 * 2^52 rounds to an integer, ties to even.
    constexpr double magic = 0x1.8p52;
    double r = std::copysign((y + magic) - magic, y);
    const double d = y - r;
    if (d == 0.5 && e > 0.0)
        r += 1.0;
    else if (d == -0.5 && e < 0.0)
        r -= 1.0;
    cents = r;
    return true;
}

// round(x, 2) for a double, in C: when |x| < fast_round_limit or x is not
// finite; false otherwise, leaving `out` untouched.
inline bool round_to_cent(double x, double& out) {
    double cents;
    if (round_cents(x, cents)) {
        out = cents / 100.0;
        return true;
    }
    if (std::isfinite(x)) return false;
    out = x;  // inf and nan round to themselves
    return true;
}

// Amounts in whole cents. An amount that round(x, 2) returned is the double
// nearest c / 100 for a whole c (an int amount is exactly c / 100). Below
// `amount_limit` adjacent doubles are at most 2^-12 apart, so such an amount
// lies within 2^-13 of c / 100, and the float sum or difference of two of them
// within 2^-11 of (c1 ± c2) / 100: far closer than the 0.005 that could make
// round(a1 ± a2, 2) anything but the amount of c1 ± c2. A run that keeps its
// amounts in cents adds and subtracts whole numbers where Python rounds, with
// the same results, and compares them alike, amount() being strictly
// increasing there.
constexpr double amount_limit = 0x1p40;

// The double nearest c / 100 (IEEE division of two exact integers).
inline double amount(std::int64_t cents) {
    return static_cast<double>(cents) / 100.0;
}

// The least c with amount(c) >= threshold, for a finite |threshold| < amount_limit.
inline std::int64_t least_cents_reaching(double threshold) {
    auto c = static_cast<std::int64_t>(std::ceil(threshold * 100.0));
    while (amount(c - 1) >= threshold) --c;
    while (amount(c) < threshold) ++c;
    return c;
}

}  // namespace sorvane::money
