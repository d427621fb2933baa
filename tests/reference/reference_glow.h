#pragma once

// The glows painted the slow, literal way: grid by grid, disc by disc and round by round, exactly as the
// stamps are defined. The engine is checked against these, pixel for pixel. Products are formed in
// 64 bits, which gives the same pixels wherever the narrow ones would not overflow.

#include <cstdint>
#include <vector>

#include "surface.h"

namespace reference {

struct Write {
    std::int32_t x, y;
    mdlTavik::Color color;
    bool operator==(const Write&) const = default;
};

void RadialGlow(mdlTavik::Surface& surface, float x, float y, std::uint8_t red, std::uint8_t green,
                std::uint8_t blue, std::int32_t radius, std::int32_t steps,
                std::vector<Write>* log = nullptr);

void MaskedGlow(mdlTavik::Surface& surface, const mdlTavik::Surface& maskSurface, std::int32_t maskWidth,
                std::int32_t maskHeight, float x, float y, std::uint8_t red, std::uint8_t green,
                std::uint8_t blue, std::int16_t radius, std::vector<Write>* log = nullptr);

}  // namespace reference
