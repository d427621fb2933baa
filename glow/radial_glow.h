#pragma once

#include <cstdint>

#include "changed_rect.h"
#include "surface.h"

namespace mdlTavik {

// Paints a round, stepped glow centred on (x, y): `steps` concentric discs, disc i (1 to steps) of
// radius round-half-even(i * (radius / steps)) in double precision. A pixel at offset (dx, dy) from the
// centre belongs to the first disc with dx^2 + dy^2 <= r^2 and is brightened by (steps - i) times the
// colour, each channel clamped at 255; the outermost ring gains nothing. Pixel positions are
// round-half-even(x + dx), so at a half-pixel position two offsets may land on one pixel, which then
// gains both.
//
// Nothing is painted when steps < 1 or radius < 0. Every radius and step count an int32 holds is served
// with the same formulas, without overflow; only the part of the glow on the surface costs anything.
// Returns a rectangle holding every pixel changed.
ChangedRect StampRadialGlow(Surface& surface, float x, float y, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue, std::int32_t radius, std::int32_t steps);

}  // namespace mdlTavik
