// Money follows Python's rules: an int stays an exact int, a float is rounded
// by round(x, 2) (round-half-even on the exact binary value), anything else
// follows its own arithmetic through the interpreter.
#pragma once

#include <cmath>

namespace sorvane::money {

// Magnitudes up to which round2() is exact without the interpreter: x * 100
// must stay below 2^51 for the rounding trick below.
constexpr double fast_round_limit = 0x1p51 / 100.0;

// round(x, 2) for a double, when |x| < fast_round_limit (or x is not finite):
// the same double Python's own round gives. Returns false when x is out of
// that range, leaving `out` untouched.
//
// Python rounds the exact binary value of x to two decimals, ties to even,
// and returns the double nearest that decimal. Here x * 100 = y + e exactly
// (Dekker's product: 100 has few enough bits that both partial products are
// exact), so the nearest integer r to x * 100 can be told from y and the sign
// of e; r / 100 in IEEE division is then the nearest double to the decimal.
inline bool round2(double x, double& out) {
    if (!(std::fabs(x) < fast_round_limit)) {
        if (std::isfinite(x)) return false;
        out = x;  // inf and nan round to themselves
        return true;
    }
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
    out = r / 100.0;
    return true;
}

}  // namespace sorvane::money
