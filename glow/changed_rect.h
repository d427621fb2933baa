#pragma once

#include <algorithm>
#include <cstdint>

namespace mdlTavik {

// The pixels a stamp may have changed: every changed pixel lies inside. Empty when nothing changed.
struct ChangedRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(std::int32_t px, std::int32_t py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

}  // namespace mdlTavik
