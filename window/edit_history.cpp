#include "edit_history.h"

#include <algorithm>
#include <cstring>

namespace {

// The smallest rectangle holding every pixel in which two images of one size differ.
QRect DifferingArea(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return QRect(QPoint(0, 0), b.size());
    int top = -1, bottom = -1, left = a.width(), right = -1;
    const int rowBytes = a.width() * a.depth() / 8;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const quint32*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const quint32*>(b.constScanLine(y));
        if (std::memcmp(ra, rb, size_t(rowBytes)) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        int l = 0, r = a.width() - 1;
        while (ra[l] == rb[l]) ++l;
        while (ra[r] == rb[r]) --r;
        left = std::min(left, l);
        right = std::max(right, r);
    }
    if (top < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool SameBackground(const EditHistory::Background& a, const EditHistory::Background& b) {
    return a.path == b.path && a.picture.cacheKey() == b.picture.cacheKey();
}

}  // namespace

qsizetype EditHistory::Step::bytes() const {
    qsizetype n = before.sizeInBytes() + after.sizeInBytes();
    if (backgroundBefore) n += backgroundBefore->picture.sizeInBytes();
    if (backgroundAfter) n += backgroundAfter->picture.sizeInBytes();
    return n;
}

void EditHistory::begin(const QImage& canvas, const Background& background) {
    if (m_open) return;
    m_open = true;
    m_snapshot = canvas.copy();
    m_backgroundSnapshot = background;
}

void EditHistory::end(const QImage& canvas, const Background& background) {
    if (!m_open) return;
    m_open = false;
    Step step;
    step.area = DifferingArea(m_snapshot, canvas);
    if (!SameBackground(m_backgroundSnapshot, background)) {
        step.backgroundBefore = m_backgroundSnapshot;
        step.backgroundAfter = background;
    }
    if (!step.area.isEmpty()) {
        step.before = m_snapshot.copy(step.area);
        step.after = canvas.copy(step.area);
    }
    m_snapshot = QImage();
    m_backgroundSnapshot = {};
    if (step.area.isEmpty() && !step.backgroundBefore) return;
    for (const Step& s : m_undone) m_bytes -= s.bytes();
    m_undone.clear();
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
    Restore restore{step.area, step.before, step.backgroundBefore};
    m_undone.push_back(std::move(step));
    return restore;
}

std::optional<EditHistory::Restore> EditHistory::redo() {
    if (m_undone.empty()) return std::nullopt;
    Step step = std::move(m_undone.back());
    m_undone.pop_back();
    Restore restore{step.area, step.after, step.backgroundAfter};
    m_done.push_back(std::move(step));
    return restore;
}
