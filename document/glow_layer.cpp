/*
 * Keeps the light of glows in a sparse table of tiles and adds it to a picture when asked.
 * Painting brings the tiles a glow may reach to full size and stamps them as one surface; they
 * stay that large until trim() cuts them down to their lit rectangle. Ready-made pixels come in
 * through setPixels(), which setImage() uses too, and are trimmed at once. The readers work with
 * full and trimmed tiles alike, because a tile carries the offset of the part it keeps. Layers
 * that were copied share pixel data, so code that writes into a tile first gets pixels of its own
 * through bits() or whole().
 */
#include "glow_layer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "image_surface.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The colour bytes of a 0xFFBBGGRR word. Tests for light mask with it because a black pixel still
// has 255 in its top byte.
constexpr std::uint32_t kColorBits = 0x00FFFFFFu;

// to = min(255, base + glow) in the three colour bytes of each pixel, the fourth byte the base's.
void AddRow(std::uint32_t* to, const std::uint32_t* base, const std::uint32_t* glow, int pixels) {
    int i = 0;
#ifdef __SSE2__
    const __m128i colour = _mm_set1_epi32(int(kColorBits));
    for (; i + 4 <= pixels; i += 4) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        // With the glow's fourth byte cleared, the saturating add leaves the base's fourth byte
        // alone; in a colour byte 200 + 100 stops at 255 without carrying into its neighbour.
        const __m128i g = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(glow + i)), colour);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_adds_epu8(b, g));
    }
#endif
    // Does the whole row without SSE2 and the remainder with it: of 10 pixels, 8 go through the
    // loop above and 2 through this one.
    for (; i < pixels; ++i) {
        std::uint32_t out = base[i] & ~kColorBits;
        for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t sum = ((base[i] >> shift) & 0xFF) + ((glow[i] >> shift) & 0xFF);
            out |= std::min<std::uint32_t>(sum, 255) << shift;
        }
        to[i] = out;
    }
}

QString OutOfMemory() {
    return QStringLiteral("There is not enough memory for the glows; nothing was painted.");
}

}  // namespace

GlowLayer::GlowLayer(QSize size) : m_size(size.expandedTo(QSize(0, 0))) {
    // Rounded up, so a height of 130 gives (130 + 63) / 64 = 3 rows of tiles, the last covering
    // two pixel rows.
    const qsizetype rows = (m_size.height() + kTileHeight - 1) / kTileHeight;
    m_tiles.resize(qsizetype(columns()) * rows);
}

bool GlowLayer::isEmpty() const {
    return std::all_of(m_tiles.cbegin(), m_tiles.cend(), [](const Tile& t) { return t.pixels.isNull(); });
}

qsizetype GlowLayer::bytes() const {
    qsizetype total = 0;
    for (const Tile& t : m_tiles) total += t.pixels.sizeInBytes();
    return total;
}

qsizetype GlowLayer::bytesNotIn(const GlowLayer& other) const {
    // the table of tiles too, where the two do not share it (a copy painted on copies it): a thin
    // picture's is megabytes
    qsizetype total = m_tiles.constData() == other.m_tiles.constData() ? 0 : m_tiles.size() * qsizetype(sizeof(Tile));
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        const QImage& t = m_tiles[i].pixels;
        if (t.isNull()) continue;
        // Equal sizes mean tables of equal length, so the size test has to come before `other` is
        // indexed. Equal cache keys mean the two images share one block of pixels.
        if (m_size == other.m_size && other.m_tiles[i].pixels.cacheKey() == t.cacheKey()) continue;
        total += t.sizeInBytes();
    }
    return total;
}

// Expects a rectangle already clipped to the layer: division rounds towards zero, so -5 would land
// in column 0. The right and bottom edges are inclusive, so x from 200 to 300 gives columns 0 to
// 1.
GlowLayer::TileSpan GlowLayer::tilesMeeting(const QRect& within) {
    return {within.left() / kTileWidth, within.right() / kTileWidth, within.top() / kTileHeight,
            within.bottom() / kTileHeight};
}

// Tiles at the right and bottom edges are cut off by the layer: in one 300 pixels wide, column 1
// spans 256 to 299 and is 44 wide. "Full size" for a tile therefore means the size of this
// rectangle.
QRect GlowLayer::tileRect(int column, int row) const {
    return QRect(column * kTileWidth, row * kTileHeight, kTileWidth, kTileHeight) & rect();
}

QImage GlowLayer::whole(const Tile& tile, QSize size) {
    if (tile.pixels.size() == size) {
        // `own` shares its data with the tile, so bits() copies it and the tile itself is not
        // written to; a null result from bits() means that the copy failed.
        QImage own = tile.pixels;
        return own.bits() ? own : QImage();  // its own copy, apart from the history's
    }
    QImage full(size, kFormat);
    if (full.isNull()) return full;
    full.fill(Qt::black);
    const QImage& part = tile.pixels;
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(full.scanLine(tile.at.y() + y) + 4 * tile.at.x(), part.constScanLine(y),
                    size_t(part.width()) * 4);
    return full;
}

// Finds the smallest rectangle around the pixels with a colour bit set and keeps just that, with
// its offset. A wholly black image gives a tile with null pixels.
GlowLayer::Tile GlowLayer::trimmed(QImage whole) {
    const auto* bits = reinterpret_cast<const std::uint32_t*>(whole.constBits());
    const qsizetype stride = whole.bytesPerLine() / 4;
    const int width = whole.width(), height = whole.height();
    auto row = [&](int y) { return bits + y * stride; };
    // eight pixels at a time where they are all black, which is most of a tile the glow only meets
    constexpr int kBlock = 8;
    auto blackBlock = [](const std::uint32_t* at) {
        std::uint32_t any = 0;
        for (int i = 0; i < kBlock; ++i) any |= at[i];
        return !(any & kColorBits);
    };
    // the first lit pixel of [from, to) of a row, or `to`; the last, or from - 1
    auto firstLit = [&](const std::uint32_t* pixels, int from, int to) {
        // Black blocks are skipped first, then single pixels: with the first light at 13 in a
        // range of 0 to 20, x steps to 8 by a block and then one by one to 13.
        int x = from;
        while (x + kBlock <= to && blackBlock(pixels + x)) x += kBlock;
        while (x < to && !(pixels[x] & kColorBits)) ++x;
        return x;
    };
    auto lastLit = [&](const std::uint32_t* pixels, int from, int to) {
        int x = to;
        while (x - kBlock >= from && blackBlock(pixels + x - kBlock)) x -= kBlock;
        while (x > from && !(pixels[x - 1] & kColorBits)) --x;
        return x - 1;
    };
    // the first and last rows that hold anything, then the columns: each row between is read only
    // outside the columns already known to be lit, so a tile the glow covers is read near its edges
    int top = 0, bottom = height - 1;
    while (top <= bottom && firstLit(row(top), 0, width) == width) ++top;
    if (top > bottom) return {};
    while (firstLit(row(bottom), 0, width) == width) --bottom;
    // These starting values make the first row be searched from end to end. With left 40 and right
    // 90 found, the next row is read at most over 0 to 39 and 91 to the end; a search that finds
    // nothing returns the old bound.
    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        left = firstLit(row(y), 0, left);
        right = std::max(right, lastLit(row(y), right + 1, width));
    }
    const QRect lit(QPoint(left, top), QPoint(right, bottom));
    if (lit == whole.rect()) return {std::move(whole), QPoint(0, 0)};
    QImage part = whole.copy(lit);
    if (part.isNull()) return {std::move(whole), QPoint(0, 0)};  // kept whole where memory runs short
    return {std::move(part), lit.topLeft()};
}

bool GlowLayer::paint(const QRect& area, const mdlTavik::PreparedGlow& glow, float x, float y,
                      QString* problem) {
    const QRect clipped = area & rect();
    if (clipped.isEmpty()) return true;
    const auto [c0, c1, r0, r1] = tilesMeeting(clipped);
    // Every tile the glow may change is made whole and its own before any is painted, so a shortage of
    // memory paints nothing (a tile made whole holds what it held). A tile of the area beyond the glow's
    // reach (the corners of a round glow's square) is left as it is, neither made nor painted.
    std::vector<qsizetype> tiles;
    // `made` marks tiles that held nothing before this call, so they can be dropped again; it is
    // set before the tile gets its pixels, as afterwards the two cases look alike.
    std::vector<char> made, reached;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const qsizetype i = qsizetype(r) * columns() + c;
            Tile& tile = m_tiles[i];
            const QRect tr = tileRect(c, r);
            tiles.push_back(i);
            made.push_back(false);
            reached.push_back(glow.mayChange(x, y, {tr.x(), tr.y(), tr.width(), tr.height()}));
            if (!reached.back()) continue;
            made.back() = tile.pixels.isNull();
            // A tile already at full size is detached from other layers here, ahead of the
            // stamping, so that taking its surface later needs no further memory. One that is
            // missing or trimmed is rebuilt by whole().
            const bool ready = tile.pixels.size() == tr.size() ? tile.pixels.bits() != nullptr : [&] {
                QImage full = whole(tile, tr.size());
                if (!full.isNull()) tile = {std::move(full), QPoint(0, 0)};
                return !tile.pixels.isNull() && tile.pixels.size() == tr.size();
            }();
            if (!ready) {
                for (std::size_t k = 0; k < tiles.size(); ++k)
                    if (made[k]) m_tiles[tiles[k]] = {};
                if (problem) *problem = OutOfMemory();
                return false;
            }
        }
    }
    // one surface of the tiles meeting the area, its top-left that of the first
    std::vector<mdlTavik::Surface> surfaces;
    surfaces.reserve(tiles.size());
    // A tile out of reach still gets an empty surface, since the list must stay in grid order, row
    // by row, for index k to mean the same tile throughout.
    for (std::size_t k = 0; k < tiles.size(); ++k)  // each its own already: no copy here
        surfaces.push_back(reached[k] ? SurfaceOf(m_tiles[tiles[k]].pixels) : mdlTavik::Surface());
    // The stamp is placed relative to the first tile. For an area from x 300 to 600 in a layer
    // 1000 wide, the surface covers 256 to 767, and a glow at x 450 is stamped at 194.
    const QPoint origin = tileRect(c0, r0).topLeft();
    const QRect covered = tileRect(c0, r0) | tileRect(c1, r1);
    const mdlTavik::TiledSurface surface(covered.width(), covered.height(), kTileWidth, kTileHeight,
                                         std::move(surfaces));
    const std::vector<mdlTavik::ChangedRect> changed =
        glow.stamp(surface, x - float(origin.x()), y - float(origin.y()));
    // A tile created for this stamp that stayed black goes away again; one that existed before is
    // kept even if the stamp left it unchanged.
    for (std::size_t k = 0; k < tiles.size(); ++k)
        if (changed[k].isEmpty() && made[k]) m_tiles[tiles[k]] = {};
    return true;
}

void GlowLayer::trim(const QRect& area) {
    const QRect clipped = area & rect();
    if (clipped.isEmpty()) return;
    const TileSpan span = tilesMeeting(clipped);
    for (int r = span.r0; r <= span.r1; ++r) {
        for (int c = span.c0; c <= span.c1; ++c) {
            Tile& tile = m_tiles[qsizetype(r) * columns() + c];
            // A part smaller than its tile is already tight and an empty tile has no size, so just
            // the tiles at full size are searched.
            if (tile.pixels.size() == tileRect(c, r).size()) tile = trimmed(std::move(tile.pixels));
        }
    }
}

bool GlowLayer::setPixels(const QRect& area, const QImage& pixels, QPoint from, QString* problem) {
    const QRect clipped = area & rect();
    if (clipped.isEmpty()) return true;
    // Layer position p reads pixel p - shift. With the area at (100, 50) and `from` (1, 0), shift
    // is (99, 50), so (100, 50) reads (1, 0). The caller must pass pixels in kFormat that cover
    // the clipped area, as no check is made here.
    const QPoint shift = area.topLeft() - from;
    const auto [c0, c1, r0, r1] = tilesMeeting(clipped);
    // the new tiles are made aside first, so a shortage changes nothing
    QList<std::pair<qsizetype, Tile>> replaced;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const qsizetype i = qsizetype(r) * columns() + c;
            const QRect tr = tileRect(c, r);
            const QRect part = tr & clipped;
            // Starts from what the tile holds now, so its pixels outside the area survive. Inside
            // the area the new pixels replace the old and are not added to them.
            QImage tile = whole(m_tiles[i], tr.size());
            if (tile.isNull()) {
                if (problem) *problem = OutOfMemory();
                return false;
            }
            for (int y = part.top(); y <= part.bottom(); ++y)
                std::memcpy(tile.scanLine(y - tr.top()) + 4 * (part.left() - tr.left()),
                            pixels.constScanLine(y - shift.y()) + 4 * (part.left() - shift.x()),
                            size_t(part.width()) * 4);
            replaced.append({i, trimmed(std::move(tile))});
        }
    }
    for (auto& [i, tile] : replaced) m_tiles[i] = std::move(tile);
    return true;
}

void GlowLayer::compose(QImage& canvas, const QImage& base, const QRect& area) const {
    // The layer may be larger than the two images, so the area is clipped to them before their
    // rows are addressed.
    const QRect clipped = area & rect() & canvas.rect() & base.rect();
    if (clipped.isEmpty()) return;
    const TileSpan span = tilesMeeting(clipped);
    for (int r = span.r0; r <= span.r1; ++r) {
        for (int c = span.c0; c <= span.c1; ++c) {
            const QRect tr = tileRect(c, r);
            const QRect part = tr & clipped;
            const Tile& tile = m_tiles[qsizetype(r) * columns() + c];
            // where the tile keeps pixels, the sum; elsewhere the picture
            const QRect lit = QRect(tr.topLeft() + tile.at, tile.pixels.size()) & part;
            for (int y = part.top(); y <= part.bottom(); ++y) {
                auto* to = reinterpret_cast<std::uint32_t*>(canvas.scanLine(y));
                const auto* from = reinterpret_cast<const std::uint32_t*>(base.constScanLine(y));
                if (lit.isEmpty() || y < lit.top() || y > lit.bottom()) {
                    std::memcpy(to + part.left(), from + part.left(), size_t(part.width()) * 4);
                    continue;
                }
                // A row through the lit part goes in three runs. With the part at 0 to 255 and
                // light at 100 to 149, 100 pixels are copied, 50 summed and 106 copied.
                std::memcpy(to + part.left(), from + part.left(), size_t(lit.left() - part.left()) * 4);
                const auto* glow = reinterpret_cast<const std::uint32_t*>(
                                       tile.pixels.constScanLine(y - tr.top() - tile.at.y())) +
                                   (lit.left() - tr.left() - tile.at.x());
                AddRow(to + lit.left(), from + lit.left(), glow, lit.width());
                std::memcpy(to + lit.right() + 1, from + lit.right() + 1,
                            size_t(part.right() - lit.right()) * 4);
            }
        }
    }
}

QImage GlowLayer::image(const QRect& area, QString* problem) const {
    const QRect part = area & rect();
    QImage all(part.size(), kFormat);
    // An area outside the layer also gives a null image, which is a valid empty answer; it counts
    // as a failure just where pixels were wanted.
    if (all.isNull() && !part.isEmpty()) {
        if (problem) *problem = QStringLiteral("There is not enough memory for a picture of the glows.");
        return {};
    }
    all.fill(Qt::black);
    if (part.isEmpty()) return all;
    const TileSpan span = tilesMeeting(part);
    for (int r = span.r0; r <= span.r1; ++r) {
        for (int c = span.c0; c <= span.c1; ++c) {
            const Tile& tile = m_tiles[qsizetype(r) * columns() + c];
            const QRect kept = QRect(tileRect(c, r).topLeft() + tile.at, tile.pixels.size()) & part;
            for (int y = kept.top(); y <= kept.bottom(); ++y)
                std::memcpy(all.scanLine(y - part.top()) + 4 * (kept.left() - part.left()),
                            tile.pixels.constScanLine(y - r * kTileHeight - tile.at.y()) +
                                4 * (kept.left() - c * kTileWidth - tile.at.x()),
                            size_t(kept.width()) * 4);
        }
    }
    return all;
}

void GlowLayer::readRow(int y, int x0, int x1, std::uint32_t* out) const {
    // Black goes in first, so gaps between tiles and positions outside the layer need no handling
    // later. A reversed range fills nothing.
    std::fill(out, out + std::max(0, x1 - x0), 0xFF000000u);
    if (y < 0 || y >= m_size.height()) return;
    const int from = std::max(x0, 0), to = std::min(x1, m_size.width());
    if (from >= to) return;
    const int r = y / kTileHeight;
    for (int c = from / kTileWidth; c <= (to - 1) / kTileWidth; ++c) {
        const Tile& tile = m_tiles[qsizetype(r) * columns() + c];
        if (tile.pixels.isNull()) continue;
        const int top = r * kTileHeight + tile.at.y(), left = c * kTileWidth + tile.at.x();
        if (y < top || y >= top + tile.pixels.height()) continue;
        const int a = std::max(from, left), b = std::min(to, left + tile.pixels.width());
        if (a >= b) continue;
        // `out` is indexed from the x0 asked for, not from the clipped start: with x0 = -10, layer
        // pixel 0 lands in out[10].
        std::memcpy(out + (a - x0),
                    reinterpret_cast<const std::uint32_t*>(tile.pixels.constScanLine(y - top)) + (a - left),
                    size_t(b - a) * 4);
    }
}

bool GlowLayer::setImage(const QImage& glows, QString* problem) {
    if (glows.size() != m_size) {
        if (problem)
            *problem = QStringLiteral("The glows (%1 x %2) are not of the picture's size (%3 x %4).")
                           .arg(glows.width())
                           .arg(glows.height())
                           .arg(m_size.width())
                           .arg(m_size.height());
        return false;
    }
    const QImage pixels = glows.convertToFormat(kFormat);
    if (pixels.isNull() && !glows.isNull()) {
        if (problem) *problem = OutOfMemory();
        return false;
    }
    // Filled aside and moved in at the end, so a failing setPixels() leaves this layer as it was,
    // and success leaves none of the old tiles behind.
    GlowLayer made(m_size);
    if (!made.setPixels(rect(), pixels, {}, problem)) return false;
    *this = std::move(made);
    return true;
}
