#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image.h"

namespace bench_pictures {

// A 173 x 53 mask of blocky white lettering on black with one-pixel grey edges, about the size and
// white-pixel count of the program's built-in mask.
inline mdlTavik::Image Lettering() {
    using namespace mdlTavik;
    Image mask(173, 53, 0);
    Surface s = mask.surface();
    auto box = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) SetPixel(s, x, y, kPureWhite);
    };
    auto slant = [&](int x0, int y0, int x1, int y1, int thick) {
        for (int y = y0; y < y1; ++y) {
            const int x = x0 + (x1 - x0) * (y - y0) / (y1 - y0);
            box(x, y, x + thick, y + 1);
        }
    };
    box(6, 8, 34, 14), box(17, 8, 23, 46);                                        // T
    slant(52, 8, 38, 46, 6), slant(52, 8, 66, 46, 6), box(45, 30, 60, 35);        // A
    slant(68, 8, 80, 46, 6), slant(92, 8, 80, 46, 6);                             // V
    box(100, 8, 106, 46);                                                         // I
    box(114, 8, 120, 46), slant(136, 8, 118, 27, 6), slant(118, 27, 138, 46, 6);  // K
    box(146, 38, 152, 46);                                                        // .
    // grey rim: pixels next to white that are not white themselves
    Image rimmed = mask;
    Surface r = rimmed.surface();
    for (int y = 0; y < 53; ++y)
        for (int x = 0; x < 173; ++x)
            if (GetPixel(s, x, y) != kPureWhite &&
                (GetPixel(s, x - 1, y) == kPureWhite || GetPixel(s, x + 1, y) == kPureWhite ||
                 GetPixel(s, x, y - 1) == kPureWhite || GetPixel(s, x, y + 1) == kPureWhite))
                SetPixel(r, x, y, PackColor(160, 160, 160));
    return rimmed;
}

// A white disc filling most of a square mask.
inline mdlTavik::Image Disc(int size) {
    using namespace mdlTavik;
    Image mask(size, size, 0);
    Surface s = mask.surface();
    const double c = (size - 1) / 2.0, r = size * 0.4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (std::hypot(x - c, y - c) <= r) SetPixel(s, x, y, kPureWhite);
    return mask;
}

// A background of gentle gradients, mostly dark.
inline mdlTavik::Image Background(int width, int height) {
    using namespace mdlTavik;
    Image image(width, height, 0);
    Surface s = image.surface();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) SetPixel(s, x, y, PackColor(x * 60 / width, y * 60 / height, 30));
    return image;
}

// A photo-like background: smooth light and shade at a few scales, plus grain, as a camera gives.
inline mdlTavik::Image Photo(int width, int height) {
    using namespace mdlTavik;
    Image image(width, height, 0);
    Surface s = image.surface();
    std::uint32_t noise = 2463534242u;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = s.row(y);
        const double v = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double shade = 0.5 + 0.25 * std::sin(6.0 * u + 2.0 * v) * std::cos(4.0 * v - u) +
                                 0.1 * std::sin(40.0 * u * v + 9.0 * u);
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;  // xorshift grain
            const int grain = int(noise % 17) - 8;
            auto channel = [&](double k) { return std::clamp(int(k * shade * 200.0) + grain, 0, 255); };
            row[x] = PackColor(channel(1.0), channel(0.85), channel(0.7)) | kOpaqueBits;
        }
    }
    return image;
}

}  // namespace bench_pictures
