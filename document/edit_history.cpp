#include "edit_history.h"

#include <zstd.h>

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstring>

#include "pixel_rows.h"

namespace {

bool SameBackground(const EditHistory::Background& a, const EditHistory::Background& b) {
    return a.path == b.path && a.picture.cacheKey() == b.picture.cacheKey();
}

bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    const int rowBytes = a.width() * a.depth() / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(rowBytes)) != 0) return false;
    return true;
}

qint64 TileKey(int column, int row) { return qint64(row) << 32 | quint32(column); }

QRect TileRect(qint64 key, QSize canvas) {
    const int column = int(quint32(key & 0xFFFFFFFF)), row = int(key >> 32);
    return QRect(column * EditHistory::kTile, row * EditHistory::kTile, EditHistory::kTile,
                 EditHistory::kTile) &
           QRect(QPoint(0, 0), canvas);
}

qsizetype PictureBytes(const std::optional<EditHistory::Background>& background) {
    // a 16-bit picture's own values are held besides its 8-bit picture
    return background ? background->picture.sizeInBytes() + background->file.bytes() : 0;
}

}  // namespace

EditHistory::EditHistory(qsizetype limitBytes) : m_limit(limitBytes) {}

EditHistory::~EditHistory() {
    // packing still under way counts into m_bytes, which it keeps alive itself
}

EditHistory::PackedTiles::PackedTiles(QList<Tile> tiles, ByteCount count) : m_count(std::move(count)) {
    for (const Tile& t : tiles) {
        m_places.append(QRect(t.at, t.pixels.size()));
        m_format = t.pixels.format();
        m_raw += t.pixels.sizeInBytes();
    }
    *m_count += m_raw;
    m_tiles = std::move(tiles);
}

// Level 1, at several hundred MB/s: a radius-1000 stroke's tiles on a photo-like picture packed from
// 32 MB to 9 MB.
void EditHistory::PackedTiles::startPacking() {
    if (m_started || m_places.isEmpty()) return;
    m_started = true;
    m_packed = QtConcurrent::run([tiles = std::move(m_tiles), raw = m_raw, count = m_count] {
        QByteArray plain;
        plain.reserve(raw);
        for (const Tile& t : tiles)
            for (int y = 0; y < t.pixels.height(); ++y)
                plain.append(reinterpret_cast<const char*>(t.pixels.constScanLine(y)), t.pixels.width() * 4);
        QByteArray packed(qsizetype(ZSTD_compressBound(size_t(plain.size()))), Qt::Uninitialized);
        const size_t n =
            ZSTD_compress(packed.data(), size_t(packed.size()), plain.constData(), size_t(plain.size()), 1);
        if (ZSTD_isError(n)) return Bytes{plain, false};
        packed.resize(qsizetype(n));
        packed.squeeze();
        *count -= raw - packed.size();
        return Bytes{packed, true};
    });
    m_tiles.clear();
}

std::optional<QList<EditHistory::Tile>> EditHistory::PackedTiles::unpack() const {
    if (m_places.isEmpty() || !m_started) return m_tiles;
    const Bytes bytes = m_packed.result();
    QByteArray plain = bytes.data;
    if (bytes.packed) {
        plain = QByteArray(m_raw, Qt::Uninitialized);
        const size_t n = ZSTD_decompress(plain.data(), size_t(plain.size()), bytes.data.constData(),
                                         size_t(bytes.data.size()));
        if (ZSTD_isError(n) || qsizetype(n) != m_raw) return std::nullopt;
    } else if (plain.size() != m_raw) {
        return std::nullopt;
    }
    QList<Tile> tiles;
    const char* at = plain.constData();
    for (const QRect& r : m_places) {
        QImage pixels(r.size(), m_format);
        for (int y = 0; y < r.height(); ++y, at += r.width() * 4)
            std::memcpy(pixels.scanLine(y), at, size_t(r.width()) * 4);
        tiles.append({r.topLeft(), std::move(pixels)});
    }
    return tiles;
}

void EditHistory::PackedTiles::waitUntilPacked() const {
    // until finished, not only until the result is there: the future reports its result a moment
    // before it reports itself finished, and bytes() meanwhile still gives the full size, which the
    // history's count no longer holds
    if (m_started) QFuture<Bytes>(m_packed).waitForFinished();  // a copy waits on the same state
}

qsizetype EditHistory::PackedTiles::bytes() const {
    if (m_places.isEmpty()) return 0;
    return m_started && m_packed.isFinished() ? m_packed.result().data.size() : m_raw;
}

void EditHistory::Step::startPacking() {
    before.startPacking();
    after.startPacking();
}

qsizetype EditHistory::Step::ownBytes() const {
    return wholeBefore.sizeInBytes() + wholeAfter.sizeInBytes() + PictureBytes(backgroundBefore) +
           PictureBytes(backgroundAfter) + glowBytes;
}

void EditHistory::begin(const Background& background, const Glows& glows, const QString& name) {
    if (m_open) return;
    m_open = true;
    m_mayHaveChanged = false;
    m_name = name;
    if (m_recording) m_backgroundSnapshot = background, m_glowsSnapshot = glows;
    m_replaced = QImage();
    m_touched.clear();
    m_touchedCanvas = QSize();
}

void EditHistory::aboutToPaint(const QImage& canvas, const QRect& area) {
    const QRect clipped = area & canvas.rect();
    if (!m_open || clipped.isEmpty()) return;
    m_mayHaveChanged = true;
    // once the canvas was replaced, the step goes back to the whole canvas from before
    if (!m_recording || !m_replaced.isNull()) return;
    m_touchedCanvas = canvas.size();
    for (int row = clipped.top() / kTile; row <= clipped.bottom() / kTile; ++row) {
        for (int column = clipped.left() / kTile; column <= clipped.right() / kTile; ++column) {
            const qint64 key = TileKey(column, row);
            const QRect tile = TileRect(key, canvas.size());
            const QRect part = clipped & tile;
            auto it = m_touched.find(key);
            // Kept as it was before the first stamp to reach it: at first only the part that stamp
            // reaches; once a later stamp reaches beyond that part (where nothing has painted yet),
            // the whole tile.
            if (it == m_touched.end()) {
                m_touched.insert(key, {canvas.copy(part), part, part});
                continue;
            }
            if (!it->kept.contains(part)) {
                QImage whole = canvas.copy(tile);
                CopyPixels(whole, it->kept.translated(-tile.topLeft()), it->pixels, QPoint(0, 0));
                it->pixels = std::move(whole);
                it->kept = tile;
            }
            it->painted |= part;
        }
    }
}

void EditHistory::aboutToReplace(const QImage& canvas) {
    if (!m_open) return;
    m_mayHaveChanged = true;
    if (!m_recording || !m_replaced.isNull()) return;
    // The canvas as it was when the edit began: the one about to go, with the tiles painted since put
    // back. Tiles only exist for strokes that both paint and reload, so this copy is rare.
    m_replaced = canvas;
    if (!m_touched.isEmpty()) {
        m_replaced.detach();
        for (auto it = m_touched.cbegin(); it != m_touched.cend(); ++it)
            CopyPixels(m_replaced, it->kept, it->pixels, QPoint(0, 0));
        m_touched.clear();
    }
}

void EditHistory::end(const QImage& canvas, const Background& background, const Glows& glows) {
    if (!m_open) return;
    m_open = false;
    if (!m_recording) {
        if (m_mayHaveChanged) forgetAll();
        m_glowsSnapshot = {};
        return;
    }
    Step step;
    step.name = m_name;
    if (glows.revision != m_glowsSnapshot.revision) {
        step.glowsBefore = m_glowsSnapshot;
        step.glowsAfter = glows;
        step.glowBytes = m_glowsSnapshot.layer.bytesNotIn(glows.layer);
    }
    if (!SameBackground(m_backgroundSnapshot, background)) {
        step.backgroundBefore = m_backgroundSnapshot;
        step.backgroundAfter = background;
    }
    if (!m_replaced.isNull()) {
        if (!SamePixels(m_replaced, canvas) || step.backgroundBefore) {
            step.wholeBefore = m_replaced;
            step.wholeAfter = canvas;  // shared: copied only if painted on again
        }
    } else if (canvas.size() == m_touchedCanvas) {
        QList<Tile> before, after;
        // only the part of each tile the stamps may have changed is kept: a small glow keeps about its
        // own area, not the four tiles it may straddle
        for (auto it = m_touched.cbegin(); it != m_touched.cend(); ++it) {
            const QRect r = it->painted;
            QImage then = r == it->kept ? it->pixels : it->pixels.copy(r.translated(-it->kept.topLeft()));
            QImage now = canvas.copy(r);
            if (SamePixels(now, then)) continue;
            before.append({r.topLeft(), std::move(then)});
            after.append({r.topLeft(), std::move(now)});
        }
        if (!before.isEmpty()) {
            step.before = PackedTiles(std::move(before), m_bytes);
            step.after = PackedTiles(std::move(after), m_bytes);
        }
    }
    m_replaced = QImage();
    m_touched.clear();
    m_backgroundSnapshot = {};
    m_glowsSnapshot = {};
    if (step.wholeBefore.isNull() && step.before.isEmpty() && !step.backgroundBefore && !step.glowsBefore)
        return;
    clearUndone();
    step.id = m_nextId++;
    push(std::move(step));
    trim();
}

void EditHistory::push(Step step) {
    *m_bytes += step.ownBytes();
    m_done.push_back(std::move(step));
    // beyond the steps an undo can reach, nothing is kept, nor packed
    while (m_stepLimit > 0 && int(m_done.size()) > m_stepLimit) {
        drop(m_done.front());
        m_oldestState = m_done.front().id;
        m_done.pop_front();
    }
    // the step before the newest is packed now
    if (m_done.size() >= 2) packingStarted(m_done[m_done.size() - 2]);
    // what was packed meanwhile needs no waiting for any more
    settlePacking(false);
}

void EditHistory::packingStarted(Step& step) {
    if (step.before.isEmpty() || step.before.isPacked() || step.before.isPacking()) return;
    step.startPacking();
    m_packing.push_back(step.before);
    m_packing.push_back(step.after);
}

void EditHistory::drop(Step& step) {
    // the packing adjusts the count when it finishes, so it must be done before the step goes
    step.before.waitUntilPacked();
    step.after.waitUntilPacked();
    *m_bytes -= step.ownBytes() + step.before.bytes() + step.after.bytes();
}

void EditHistory::clearUndone() {
    for (Step& s : m_undone) drop(s);
    m_undone.clear();
}

void EditHistory::forgetAll() {
    clearUndone();
    for (Step& s : m_done) drop(s);
    m_done.clear();
    m_packing.clear();
    m_oldestState = m_nextId++;
}

void EditHistory::settlePacking(bool wait) {
    qsizetype raw = 0, packed = 0;
    while (!m_packing.empty() && (wait || m_packing.front().isPacked())) {
        const PackedTiles& p = m_packing.front();
        p.waitUntilPacked();
        raw += p.rawBytes(), packed += p.bytes();
        m_packing.pop_front();
    }
    if (raw > 0) m_packedShare = double(packed) / double(raw);
}

qsizetype EditHistory::bytesStillPacking() const {
    qsizetype total = 0;
    for (const PackedTiles& p : m_packing) total += p.isPacked() ? 0 : p.rawBytes();
    return total;
}

void EditHistory::trim() {
    if (bytes() <= m_limit) return;
    // Tiles not packed yet count at their full size. Over the bound, the tiles still being packed and
    // the newest step's (not packed before a newer one follows) are taken at the share the tiles packed
    // last came to, so the oldest steps go by about what they really hold, and an edit does not wait
    // for the packing of the one before. Only where the packing under way is a large part of the
    // bound (big strokes in a row) is it waited for.
    settlePacking(bytesStillPacking() > m_limit / 8);
    const Step& newest = m_done.back();
    const qsizetype unpacked = newest.before.bytes() + newest.after.bytes() + bytesStillPacking();
    qsizetype total = bytes() - unpacked + qsizetype(double(unpacked) * m_packedShare);
    // The newest edit stays even when it alone is over the limit.
    while (total > m_limit && m_done.size() > 1) {
        const qsizetype before = bytes();
        drop(m_done.front());
        total -= before - bytes();
        m_oldestState = m_done.front().id;
        m_done.pop_front();
    }
}

std::optional<EditHistory::Restore> EditHistory::restoreOf(const Step& step, bool before,
                                                           QString* problem) const {
    const std::optional<QList<Tile>> tiles = (before ? step.before : step.after).unpack();
    if (!tiles) {
        if (problem)
            *problem = QStringLiteral("The kept pixels of that step could not be unpacked; the picture is "
                                      "left as it is.");
        return std::nullopt;
    }
    return Restore{before ? step.wholeBefore : step.wholeAfter, *tiles,
                   before ? step.backgroundBefore : step.backgroundAfter,
                   before ? step.glowsBefore : step.glowsAfter};
}

std::optional<EditHistory::Restore> EditHistory::undo(QString* problem) {
    if (m_done.empty()) return std::nullopt;
    std::optional<Restore> restore = restoreOf(m_done.back(), true, problem);
    if (!restore) return std::nullopt;
    // An undone step is not packed: it is most often redone at once, or dropped by the next edit,
    // which then need not wait for its packing.
    m_undone.push_back(std::move(m_done.back()));
    m_done.pop_back();
    return restore;
}

std::optional<EditHistory::Restore> EditHistory::redo(QString* problem) {
    if (m_undone.empty()) return std::nullopt;
    std::optional<Restore> restore = restoreOf(m_undone.back(), false, problem);
    if (!restore) return std::nullopt;
    m_done.push_back(std::move(m_undone.back()));
    m_undone.pop_back();
    if (m_done.size() >= 2) packingStarted(m_done[m_done.size() - 2]);
    return restore;
}
