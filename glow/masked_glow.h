#pragma once

#include <cstdint>

#include "changed_rect.h"
#include "prepared_mask.h"
#include "surface.h"

namespace mdlTavik {

// Paints a glow in the shape of the pure-white (0x00FFFFFF) pixels of a mask, the mask's top-left pixel
// at the pointer (x, y). The image pixel under a white mask pixel gains radius times the colour; a pixel
// at city-block distance d (1 <= d <= radius) from the nearest white mask pixel gains (radius - d) times
// the colour; each channel is clamped at 255 and pixels farther away are untouched. Grey and near-white
// mask pixels do not count. The glow is bounded by the window of offsets -radius .. radius + maskWidth
// (and likewise down): every pure-white pixel of the mask picture inside that window counts, also one
// beyond maskWidth x maskHeight when the picture is larger than told, and pixels outside the window are
// never painted. Pixel positions are round-half-even(x + dx), so at a half-pixel position two offsets
// may land on one pixel, which then gains both.
//
// Every radius an int16 holds is served without overflow; a negative radius paints nothing. The cost is
// one pass over the part of the mask within reach of the surface plus the pixels the glow changes;
// stamps that change many pixels split their rows across threads (see ThreadCount()).
// `maskSurface` is only read and must not share pixels with `surface`. Returns a rectangle holding every
// pixel changed.
ChangedRect StampMaskedGlow(Surface& surface, const Surface& maskSurface, std::int32_t maskWidth,
                            std::int32_t maskHeight, float x, float y, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue, std::int16_t radius);

// The same glow with a mask prepared beforehand, as a drag uses it: the whole mask picture counts, its
// width and height taking the place of maskWidth and maskHeight. Paints exactly what the call above
// paints for that mask picture and its own size. A null prepared mask paints nothing.
ChangedRect StampMaskedGlow(Surface& surface, const PreparedMask& mask, float x, float y, std::uint8_t red,
                            std::uint8_t green, std::uint8_t blue, std::int16_t radius);

}  // namespace mdlTavik
