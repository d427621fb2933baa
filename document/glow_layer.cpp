#include "glow_layer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "image_surface.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint32_t kColorBits = 0x00FFFFFFu;

// to = min(255, base + glow) in the three colour bytes of each pixel, the fourth byte the base's.
void AddRow(std::uint32_t* to, const std::uint32_t* base, const std::uint32_t* glow, int pixels) {
    int i = 0;
#ifdef __SSE2__
    const __m128i colour = _mm_set1_epi32(int(kColorBits));
    for (; i + 4 <= pixels; i += 4) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        const __m128i g = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(glow + i)), colour);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_adds_epu8(b, g));
    }
#endif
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
    const qsizetype rows = (m_size.height() + kTile - 1) / kTile;
    m_tiles.resize(qsizetype(columns()) * rows);
}

bool GlowLayer::isEmpty() const {
    return std::all_of(m_tiles.cbegin(), m_tiles.cend(), [](const QImage& t) { return t.isNull(); });
}

qsizetype GlowLayer::bytes() const {
    qsizetype total = 0;
    for (const QImage& t : m_tiles) total += t.sizeInBytes();
    return total;
}

qsizetype GlowLayer::bytesNotIn(const GlowLayer& other) const {
    qsizetype total = 0;
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        const QImage& t = m_tiles[i];
        if (t.isNull()) continue;
        if (m_size == other.m_size && other.m_tiles[i].cacheKey() == t.cacheKey()) continue;
        total += t.sizeInBytes();
    }
    return total;
}

bool GlowLayer::sharesAllWith(const GlowLayer& other) const {
    if (m_size != other.m_size) return false;
    for (qsizetype i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i].cacheKey() != other.m_tiles[i].cacheKey()) return false;
    return true;
}

QRect GlowLayer::tileRect(int column, int row) const {
    return QRect(column * kTile, row * kTile, kTile, kTile) & rect();
}

bool GlowLayer::isBlack(const QImage& tile) {
    for (int y = 0; y < tile.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(tile.constScanLine(y));
        for (int x = 0; x < tile.width(); ++x)
            if (row[x] & kColorBits) return false;
    }
    return true;
}

bool GlowLayer::paint(const QRect& area, const TileStamp& stamp, QString* problem) {
    const QRect clipped = area & rect();
    if (clipped.isEmpty()) return true;
    const int c0 = clipped.left() / kTile, c1 = clipped.right() / kTile;
    const int r0 = clipped.top() / kTile, r1 = clipped.bottom() / kTile;
    // every tile is made (or made its own, where the history shares it) before any is painted, so a
    // shortage of memory paints nothing
    QList<qsizetype> made;
    auto refuse = [&] {
        for (qsizetype i : made) m_tiles[i] = QImage();
        if (problem) *problem = OutOfMemory();
        return false;
    };
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const qsizetype i = qsizetype(r) * columns() + c;
            QImage& tile = m_tiles[i];
            if (tile.isNull()) {
                QImage black(tileRect(c, r).size(), kFormat);
                if (black.isNull()) return refuse();
                black.fill(Qt::black);
                tile = std::move(black);
                made.append(i);
            } else if (!tile.bits()) {
                return refuse();
            }
        }
    }
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const qsizetype i = qsizetype(r) * columns() + c;
            mdlTavik::Surface surface = SurfaceOf(m_tiles[i]);
            const mdlTavik::ChangedRect changed = stamp(surface, tileRect(c, r).topLeft());
            if (changed.isEmpty() && made.contains(i)) m_tiles[i] = QImage();
        }
    }
    return true;
}

bool GlowLayer::setPixels(const QRect& area, const QImage& pixels, QPoint from, QString* problem) {
    const QRect clipped = area & rect();
    if (clipped.isEmpty()) return true;
    const QPoint shift = area.topLeft() - from;
    const int c0 = clipped.left() / kTile, c1 = clipped.right() / kTile;
    const int r0 = clipped.top() / kTile, r1 = clipped.bottom() / kTile;
    // the new tiles are made aside first, so a shortage changes nothing
    QList<std::pair<qsizetype, QImage>> replaced;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const qsizetype i = qsizetype(r) * columns() + c;
            const QRect tr = tileRect(c, r);
            const QRect part = tr & clipped;
            QImage tile = m_tiles[i];
            if (tile.isNull()) {
                QImage black(tr.size(), kFormat);
                if (black.isNull()) {
                    if (problem) *problem = OutOfMemory();
                    return false;
                }
                black.fill(Qt::black);
                tile = std::move(black);
            } else if (!tile.bits()) {  // its own copy, apart from the history's
                if (problem) *problem = OutOfMemory();
                return false;
            }
            for (int y = part.top(); y <= part.bottom(); ++y)
                std::memcpy(tile.scanLine(y - tr.top()) + 4 * (part.left() - tr.left()),
                            pixels.constScanLine(y - shift.y()) + 4 * (part.left() - shift.x()),
                            size_t(part.width()) * 4);
            replaced.append({i, isBlack(tile) ? QImage() : std::move(tile)});
        }
    }
    for (auto& [i, tile] : replaced) m_tiles[i] = std::move(tile);
    return true;
}

void GlowLayer::compose(QImage& canvas, const QImage& base, const QRect& area) const {
    const QRect clipped = area & rect() & canvas.rect() & base.rect();
    if (clipped.isEmpty()) return;
    for (int r = clipped.top() / kTile; r <= clipped.bottom() / kTile; ++r) {
        for (int c = clipped.left() / kTile; c <= clipped.right() / kTile; ++c) {
            const QRect tr = tileRect(c, r);
            const QRect part = tr & clipped;
            const QImage& tile = m_tiles[qsizetype(r) * columns() + c];
            for (int y = part.top(); y <= part.bottom(); ++y) {
                auto* to = reinterpret_cast<std::uint32_t*>(canvas.scanLine(y)) + part.left();
                const auto* from =
                    reinterpret_cast<const std::uint32_t*>(base.constScanLine(y)) + part.left();
                if (tile.isNull()) {
                    std::memcpy(to, from, size_t(part.width()) * 4);
                    continue;
                }
                const auto* glow = reinterpret_cast<const std::uint32_t*>(tile.constScanLine(y - tr.top())) +
                                   (part.left() - tr.left());
                AddRow(to, from, glow, part.width());
            }
        }
    }
}

QImage GlowLayer::image(QString* problem) const {
    QImage whole(m_size, kFormat);
    if (whole.isNull() && !m_size.isEmpty()) {
        if (problem) *problem = QStringLiteral("There is not enough memory for a picture of the glows.");
        return {};
    }
    whole.fill(Qt::black);
    for (int r = 0; r * kTile < m_size.height(); ++r) {
        for (int c = 0; c < columns(); ++c) {
            const QImage& tile = m_tiles[qsizetype(r) * columns() + c];
            if (tile.isNull()) continue;
            const QRect tr = tileRect(c, r);
            for (int y = 0; y < tr.height(); ++y)
                std::memcpy(whole.scanLine(tr.top() + y) + 4 * tr.left(), tile.constScanLine(y),
                            size_t(tr.width()) * 4);
        }
    }
    return whole;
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
    GlowLayer made(m_size);
    if (!made.setPixels(rect(), pixels, {}, problem)) return false;
    *this = std::move(made);
    return true;
}
