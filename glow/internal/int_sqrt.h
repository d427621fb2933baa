#pragma once

#include <cmath>
#include <cstdint>

namespace mdlTavik::detail {

// Smallest q with q * q >= n, for n below 2^63.
inline std::uint64_t CeilSqrt(std::uint64_t n) {
    std::uint64_t q = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
    while (q * q < n) ++q;
    while (q > 0 && (q - 1) * (q - 1) >= n) --q;
    return q;
}

// Largest q with q * q <= n, for n below 2^63.
inline std::uint64_t FloorSqrt(std::uint64_t n) {
    std::uint64_t q = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
    while (q > 0 && q * q > n) --q;
    while ((q + 1) * (q + 1) <= n) ++q;
    return q;
}

}  // namespace mdlTavik::detail
