#pragma once

#include <cmath>

namespace mdlTavik::detail {

// Rounds to the nearest whole number, a tie going to the even one (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// Adding and taking away 1.5 * 2^52 leaves no room for a fraction, so the processor's own
// round-half-even does the work without a library call. Doubles of 2^51 and more are whole already.
// ASSUMPTION: the default rounding mode, and no fused multiply-add across the caller's product (the
// engine is built with -ffp-contract=off).
inline double RoundHalfEven(double value) {
    constexpr double kShifter = 6755399441055744.0;              // 1.5 * 2^52
    if (!(std::fabs(value) < 2251799813685248.0)) return value;  // 2^51 (and not-a-number)
    return (value + kShifter) - kShifter;
}

}  // namespace mdlTavik::detail
