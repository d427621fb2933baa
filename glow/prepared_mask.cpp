/*
 * Computes a mask's distance field on construction; the queries forward to it, or give false and 0
 * when default-constructed.
 */
#include "prepared_mask.h"

#include "mask_distance.h"

namespace mdlTavik {

// The field's bounds are inclusive: a 10 x 4 mask passes 9 and 3.
PreparedMask::PreparedMask(const Surface& mask)
    : m_width(std::max(mask.width(), 0)),
      m_height(std::max(mask.height(), 0)),
      m_field(std::make_shared<const detail::MaskDistance>(mask, 0, 0, std::int64_t(mask.width()) - 1,
                                                           std::int64_t(mask.height()) - 1)) {}

bool PreparedMask::hasWhite() const { return m_field && m_field->hasWhite(); }

std::int64_t PreparedMask::bytes() const { return m_field ? m_field->bytes() : 0; }

}  // namespace mdlTavik
