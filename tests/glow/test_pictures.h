/*
 * Builds colours and small mask pictures for the glow tests, and takes colours apart again for
 * readable failure text. Red, Green and Blue take red from the lowest byte of a colour, then
 * green, then blue, so they hold only while PackColor lays them out that way.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "image.h"

namespace testing_pictures {

inline mdlTavik::Color Rgb(int r, int g, int b) { return mdlTavik::PackColor(r, g, b); }
inline int Red(mdlTavik::Color c) { return int(c & 0xFF); }
inline int Green(mdlTavik::Color c) { return int((c >> 8) & 0xFF); }
inline int Blue(mdlTavik::Color c) { return int((c >> 16) & 0xFF); }

// A black mask of the given size with white pixels at the listed points.
inline mdlTavik::Image MaskWithWhite(int width, int height,
                                     std::initializer_list<std::pair<int, int>> white) {
    mdlTavik::Image mask(width, height, 0);
    mdlTavik::Surface s = mask.surface();
    for (auto [x, y] : white) mdlTavik::SetPixel(s, x, y, mdlTavik::kPureWhite);
    return mask;
}

inline std::string Describe(mdlTavik::Color c) {
    // The longest text, "(255, 255, 255)", needs 16 bytes with its terminator.
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d, %d)", Red(c), Green(c), Blue(c));
    return text;
}

}  // namespace testing_pictures
