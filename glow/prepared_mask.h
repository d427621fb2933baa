#pragma once

#include <cstdint>
#include <memory>

#include "surface.h"

namespace mdlTavik {

namespace detail {
class MaskDistance;
}

// A mask picture made ready for the masked glow: the city-block distance from each of its pixels to the
// nearest pure-white one, worked out once over the whole picture. One prepared mask serves every
// radius, position and surface, so a drag pays for it once instead of at every move.
//
// It copies what it needs: the mask picture may change or go away afterwards, and the prepared mask
// still describes the picture it was made from. Prepare again when the mask picture changes. Copies
// share the field and are cheap; a prepared mask is never changed, so threads may stamp with it at once.
class PreparedMask {
public:
    PreparedMask() = default;
    explicit PreparedMask(const Surface& mask);

    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }
    bool isNull() const { return !m_field; }
    // Whether the mask has a pure-white pixel: without one the glow paints nothing.
    bool hasWhite() const;
    // Memory the field takes.
    std::int64_t bytes() const;

    const detail::MaskDistance* field() const { return m_field.get(); }

private:
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::shared_ptr<const detail::MaskDistance> m_field;
};

}  // namespace mdlTavik
