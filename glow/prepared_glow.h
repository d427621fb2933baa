#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "changed_rect.h"
#include "image.h"
#include "prepared_mask.h"
#include "surface.h"
#include "tiled_surface.h"

namespace mdlTavik {

// One glow made ready for a drag: the increments it adds at every offset from the pointer, worked out
// once for a colour, radius and glow kind. A stamp at a whole-pixel position then only adds them, row
// run by row run (where a row holds one increment over a long run, as a bright round glow's core does,
// that increment without reading the table), and paints exactly what StampRadialGlow or StampMaskedGlow
// paints with the same settings; at a half-pixel position, where two offsets may share a pixel, it
// calls them.
//
// Glows whose table would pass kMaxTablePixels keep no table and always call the stamps. A prepared
// glow is never changed after it is made, so threads may stamp with it at once.
class PreparedGlow {
public:
    // Offsets (16 MiB as whole rows, which stays in the processor's cache; a round glow's table keeps
    // about 40 % of them): a round glow up to radius 1447, a masked one of radius 128 around a
    // 1700 x 1700 mask. A table larger than the cache costs more memory traffic than
    // working the glow out (measured: a radius-3000 glow on four threads took 5.0 ms with its 72 MB
    // table, 4.8 ms without).
    static constexpr std::int64_t kMaxTablePixels = std::int64_t(4) * 1024 * 1024;

    PreparedGlow() = default;
    // `maxTablePixels` may allow a larger table than kMaxTablePixels where a glow is stamped onto many
    // small surfaces (tiles), each of which would otherwise work its part of the glow out afresh.
    static PreparedGlow Radial(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::int32_t radius,
                               std::int32_t steps, std::int64_t maxTablePixels = kMaxTablePixels);
    static PreparedGlow Masked(const PreparedMask& mask, std::uint8_t red, std::uint8_t green,
                               std::uint8_t blue, std::int16_t radius);

    ChangedRect stamp(Surface& surface, float x, float y) const;
    // Paints onto the tiles exactly what stamp() paints onto the one surface they make up, and says tile
    // by tile what changed, in the tile's own pixels. A table's rows are added in one pass over the
    // tiles, each row run cut at the tiles' edges, a round glow's row serving the rows above and below
    // the centre at once, the rows split across threads as a big stamp's are. Without a table, or at a
    // half-pixel position, each tile is stamped on its own, tiles side by side on the threads.
    std::vector<ChangedRect> stamp(const TiledSurface& surface, float x, float y) const;
    bool hasTable() const { return m_table != nullptr; }
    // False only where a stamp at (x, y) changes no pixel of `area`: a round glow changes nothing
    // farther from its centre than its radius (and the half pixel of rounding).
    bool mayChange(float x, float y, const ChangedRect& area) const;

    // The increments and what is known of their rows, for the engine's own routines.
    struct Table;

private:
    ChangedRect stampCalls(Surface& surface, float x, float y) const;
    ChangedRect addRadial(Surface& surface, std::int64_t cx, std::int64_t cy) const;
    ChangedRect addMasked(Surface& surface, std::int64_t cx, std::int64_t cy) const;
    std::vector<ChangedRect> stampTilesCalls(const TiledSurface& surface, float x, float y) const;
    // `mirror`: the centre column of rows the same on either side of it, or -1.
    static std::shared_ptr<const Table> MakeTable(Image increments, std::int64_t mirror);

    bool m_masked = false;
    PreparedMask m_mask;
    std::uint8_t m_red = 0, m_green = 0, m_blue = 0;
    std::int32_t m_radius = -1, m_steps = 0;
    // Round glow: the offsets with dy >= 0, the centre at (radius, 0), mirrored for dy < 0. Masked glow:
    // every offset, the pointer at (radius, radius).
    std::shared_ptr<const Table> m_table;
};

}  // namespace mdlTavik
