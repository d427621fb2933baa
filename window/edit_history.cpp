/*
 * Keeps the pixels from both sides of each edit and moves finished steps between two stacks,
 * m_done and m_undone. Between begin() and end(), aboutToPaint() collects old tiles in m_touched
 * until aboutToReplace() folds them into one whole image, m_replaced; from then on tiles are
 * ignored. end() compares what was saved with the final canvas and stores a step only for a real
 * change. undo() and redo() paint nothing: they hand the caller the pixels to put back.
 */
#include "edit_history.h"

#include <algorithm>
#include <cstring>

namespace {

bool SameBackground(const EditHistory::Background& a, const EditHistory::Background& b) {
    // cacheKey() tells whether both images share the same data, so no pixels are compared; equal
    // pictures decoded separately count as different.
    return a.path == b.path && a.picture.cacheKey() == b.picture.cacheKey();
}

bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    // Scan lines are padded to four bytes, so only the bytes that hold pixels are compared.
    const int rowBytes = a.width() * a.depth() / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(rowBytes)) != 0) return false;
    return true;
}

// The row fills the high 32 bits and the column the low ones: column 2, row 1 gives 4294967298.
// The unsigned cast keeps a negative column from spilling into the row.
qint64 TileKey(int column, int row) { return qint64(row) << 32 | quint32(column); }

QRect TileRect(qint64 key, QSize canvas) {
    const int column = int(quint32(key & 0xFFFFFFFF)), row = int(key >> 32);
    // Tiles at the right and bottom edges are cut to the canvas: on one 300 pixels wide, column 2
    // starts at 256 and is 44 wide.
    return QRect(column * EditHistory::kTile, row * EditHistory::kTile, EditHistory::kTile,
                 EditHistory::kTile) &
           QRect(QPoint(0, 0), canvas);
}

}  // namespace

qsizetype EditHistory::Step::bytes() const {
    qsizetype n = wholeBefore.sizeInBytes() + wholeAfter.sizeInBytes();
    for (const Tile& t : before) n += t.pixels.sizeInBytes();
    for (const Tile& t : after) n += t.pixels.sizeInBytes();
    if (backgroundBefore) n += backgroundBefore->picture.sizeInBytes();
    if (backgroundAfter) n += backgroundAfter->picture.sizeInBytes();
    return n;
}

void EditHistory::begin(const Background& background) {
    if (m_open) return;
    m_open = true;
    m_backgroundSnapshot = background;
    m_replaced = QImage();
    m_touched.clear();
    m_touchedCanvas = QSize();
}

void EditHistory::aboutToPaint(const QImage& canvas, const QRect& area) {
    // once the canvas was replaced, the step goes back to the whole canvas from before
    if (!m_open || !m_replaced.isNull()) return;
    // Clipping also keeps the tile indices from going negative.
    const QRect clipped = area & canvas.rect();
    if (clipped.isEmpty()) return;
    m_touchedCanvas = canvas.size();
    for (int row = clipped.top() / kTile; row <= clipped.bottom() / kTile; ++row) {
        for (int column = clipped.left() / kTile; column <= clipped.right() / kTile; ++column) {
            const qint64 key = TileKey(column, row);
            // Only the first save counts; a later stamp would save pixels this edit has already
            // painted.
            if (!m_touched.contains(key)) m_touched.insert(key, canvas.copy(TileRect(key, canvas.size())));
        }
    }
}

void EditHistory::aboutToReplace(const QImage& canvas) {
    if (!m_open || !m_replaced.isNull()) return;
    // The canvas as it was when the edit began: the one about to go, with the tiles painted since put
    // back. Tiles only exist for strokes that both paint and reload, so this copy is rare.
    m_replaced = canvas;
    if (!m_touched.isEmpty()) {
        m_replaced.detach();
        for (auto it = m_touched.cbegin(); it != m_touched.cend(); ++it) {
            const QRect r = TileRect(it.key(), m_touchedCanvas);
            // The offsets take four bytes per pixel, so the canvas must be in a 32-bit format.
            for (int y = 0; y < r.height(); ++y)
                std::memcpy(m_replaced.scanLine(r.top() + y) + r.left() * 4, it.value().constScanLine(y),
                            size_t(r.width()) * 4);
        }
        m_touched.clear();
    }
}

void EditHistory::end(const QImage& canvas, const Background& background) {
    if (!m_open) return;
    m_open = false;
    Step step;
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
        for (auto it = m_touched.cbegin(); it != m_touched.cend(); ++it) {
            const QRect r = TileRect(it.key(), canvas.size());
            QImage now = canvas.copy(r);
            if (SamePixels(now, it.value())) continue;
            step.before.append({r.topLeft(), it.value()});
            step.after.append({r.topLeft(), std::move(now)});
        }
    }
    m_replaced = QImage();
    m_touched.clear();
    m_backgroundSnapshot = {};
    // An edit that changed nothing leaves here, before the redo steps are dropped.
    if (step.wholeBefore.isNull() && step.before.isEmpty() && !step.backgroundBefore) return;
    // m_bytes covers both stacks, so dropped steps are subtracted first; undo() and redo() only
    // move steps and leave it as it is.
    for (const Step& s : m_undone) m_bytes -= s.bytes();
    m_undone.clear();
    // Measured before the move empties the step.
    m_bytes += step.bytes();
    m_done.push_back(std::move(step));
    trim();
}

void EditHistory::trim() {
    // The newest edit stays even when it alone is over the limit.
    while (m_bytes > m_limit && m_done.size() > 1) {
        m_bytes -= m_done.front().bytes();
        m_done.pop_front();
    }
}

std::optional<EditHistory::Restore> EditHistory::undo() {
    if (m_done.empty()) return std::nullopt;
    Step step = std::move(m_done.back());
    m_done.pop_back();
    Restore restore{step.wholeBefore, step.before, step.backgroundBefore};
    m_undone.push_back(std::move(step));
    return restore;
}

std::optional<EditHistory::Restore> EditHistory::redo() {
    if (m_undone.empty()) return std::nullopt;
    Step step = std::move(m_undone.back());
    m_undone.pop_back();
    Restore restore{step.wholeAfter, step.after, step.backgroundAfter};
    m_done.push_back(std::move(step));
    return restore;
}
