#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "surface.h"

namespace mdlTavik {

// One surface kept as a grid of tiles, each a surface of its own: pixel (x, y) is pixel
// (x % tileWidth, y % tileHeight) of tile (x / tileWidth, y / tileHeight). The tiles are row by row, the
// last column and row cut to the surface's size. The tile sizes are even, so that a stamp at a
// half-pixel position lands on each tile as it lands on the whole surface (it reaches only even pixels).
// A tile without pixels (width 0) is one the stamp is known not to change, left out.
class TiledSurface {
public:
    TiledSurface() = default;
    TiledSurface(std::int32_t width, std::int32_t height, std::int32_t tileWidth, std::int32_t tileHeight,
                 std::vector<Surface> tiles)
        : m_width(width),
          m_height(height),
          m_tileWidth(tileWidth),
          m_tileHeight(tileHeight),
          m_tiles(std::move(tiles)) {}

    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }
    std::int32_t tileWidth() const { return m_tileWidth; }
    std::int32_t tileHeight() const { return m_tileHeight; }
    std::int32_t columns() const { return m_tileWidth > 0 ? (m_width + m_tileWidth - 1) / m_tileWidth : 0; }
    std::size_t count() const { return m_tiles.size(); }
    const Surface& tile(std::size_t index) const { return m_tiles[index]; }
    const Surface& tile(std::int32_t column, std::int32_t row) const {
        return m_tiles[std::size_t(row) * std::size_t(columns()) + std::size_t(column)];
    }

private:
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_tileWidth = 0;
    std::int32_t m_tileHeight = 0;
    std::vector<Surface> m_tiles;
};

}  // namespace mdlTavik
