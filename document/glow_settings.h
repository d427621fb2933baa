#pragma once

#include <cstdint>

// What one glow is painted with: its kind, the colour added per step, the radius and the number of
// discs of a round glow. The masked glow takes its shape from the document's mask.
struct GlowSettings {
    bool masked = false;
    std::uint8_t red = 0, green = 0, blue = 0;
    std::int32_t radius = 0;  // 0 to kMaskedRadiusLimit for the masked glow, to kRadialRadiusLimit otherwise
    std::int32_t steps = 0;   // the round glow's discs; the settings fields give radius / 2
    bool operator==(const GlowSettings&) const = default;
};

inline constexpr std::int64_t kMaskedRadiusLimit = INT16_MAX;
inline constexpr std::int64_t kRadialRadiusLimit = INT32_MAX;
