#include "painting_document.h"

#include <bit>

#include "image_surface.h"
#include "pixel_rows.h"
#include "stamp_reach.h"

static_assert(std::endian::native == std::endian::little,
              "the canvas is painted in place as 0xXXBBGGRR words, which needs a little-endian machine");

namespace {

using Entry = PaintingLog::Entry;

// A picture in the canvas format: straight colour, with alpha where it has transparency. Converted in
// place where the formats allow.
QImage InCanvasFormat(QImage picture) {
    if (picture.isNull()) return picture;
    picture.convertTo(picture.hasAlphaChannel() ? PaintingDocument::kCanvasFormatWithAlpha
                                                : PaintingDocument::kCanvasFormat);
    return picture;
}

// The canvas a picture makes: the picture itself when it covers the least canvas, else the picture at
// the top-left of a black canvas of that size.
QImage CanvasOf(const QImage& picture) {
    const QSize size = picture.size().expandedTo(PaintingDocument::kMinimumCanvas);
    if (size == picture.size()) return picture;
    // opaque black beside the picture
    QImage canvas(size, picture.isNull() ? PaintingDocument::kCanvasFormat : picture.format());
    canvas.fill(Qt::black);
    CopyPixels(canvas, picture.rect(), picture, QPoint(0, 0));
    return canvas;
}

}  // namespace

PaintingDocument::PaintingDocument(QObject* parent) : QObject(parent) {
    m_base = CanvasOf(QImage());
    m_canvas = m_base;
}

PaintingDocument::Change PaintingDocument::setPicture(QImage picture, const QString& path,
                                                      const FileStamp& stamp, const PictureFile& file) {
    picture = InCanvasFormat(std::move(picture));
    const Change change =
        path == m_path && picture.size() == m_picture.size() ? Change::Refreshed : Change::NewPicture;
    m_history.aboutToReplace(m_canvas);
    m_picture = std::move(picture);
    m_path = path;
    m_stamp = stamp;
    m_file = file;
    m_base = CanvasOf(m_picture);
    m_canvas = m_base;  // shared until painted on
    if (!m_keepsPicture && !hasAlpha()) m_picture = m_base = QImage();  // the canvas alone holds it
    m_painted = QRect();
    if (change == Change::Refreshed) {
        logStep(Entry::Op::Refresh);
    } else {
        // the log starts again with each new picture, inside the edit that loads it
        m_log.clear();
        if (isEditOpen()) logStep(Entry::Op::Begin);
    }
    emit canvasReplaced();
    return change;
}

bool PaintingDocument::holdsUnchangedFile(const QString& path) const {
    return !m_picture.isNull() && path == m_path && m_stamp.exists && FileStamp::of(path) == m_stamp;
}

void PaintingDocument::refresh() {
    if (m_base.isNull()) return;  // not kept
    logStep(Entry::Op::Refresh);
    if (m_base.size() != m_canvas.size()) {
        m_history.aboutToReplace(m_canvas);
        m_canvas = m_base;
        m_painted = QRect();
        emit canvasReplaced();
        return;
    }
    const QRect area = m_painted & m_canvas.rect();
    m_painted = QRect();
    if (area.isEmpty()) return;
    // only the painted part changes back: the history keeps just that
    m_history.aboutToPaint(m_canvas, area);
    CopyPixels(m_canvas, area, m_base, area.topLeft());
    emit canvasChanged(area);
}

void PaintingDocument::setMask(const QImage& mask, const QString& hash) {
    m_mask = mask.convertToFormat(kCanvasFormat);
    // read only: the preparation copies what it needs
    m_preparedMask = mdlTavik::PreparedMask(ReadOnlySurfaceOf(m_mask));
    m_maskHash = hash;
    ++m_maskGeneration;
    emit maskChanged();
}

QRect PaintingDocument::reachOf(const GlowSettings& glow, float x, float y) const {
    return StampReach(x, y, glow.radius, glow.masked ? m_preparedMask.width() : 0,
                      glow.masked ? m_preparedMask.height() : 0, glow.masked);
}

const mdlTavik::PreparedGlow& PaintingDocument::preparedGlow(const GlowSettings& glow) {
    // made once for its settings (and mask), so the moves of a drag only add it
    const quint64 mask = glow.masked ? m_maskGeneration : 0;
    if (!m_glowReady || !(glow == m_glowSettings) || mask != m_glowMask) {
        m_glow = glow.masked ? mdlTavik::PreparedGlow::Masked(m_preparedMask, glow.red, glow.green, glow.blue,
                                                              std::int16_t(glow.radius))
                             : mdlTavik::PreparedGlow::Radial(glow.red, glow.green, glow.blue, glow.radius,
                                                              glow.steps);
        m_glowSettings = glow;
        m_glowMask = mask;
        m_glowReady = true;
    }
    return m_glow;
}

mdlTavik::ChangedRect PaintingDocument::stamp(const GlowSettings& glow, float x, float y) {
    m_history.aboutToPaint(m_canvas, reachOf(glow, x, y));
    const mdlTavik::PreparedGlow& prepared = preparedGlow(glow);
    if (m_keepsLog) {
        Entry entry = Entry::Step(Entry::Op::Stamp);
        entry.masked = glow.masked;
        entry.x = x, entry.y = y;
        entry.red = glow.red, entry.green = glow.green, entry.blue = glow.blue;
        entry.radius = glow.radius, entry.steps = glow.steps;
        if (glow.masked) entry.mask = m_maskHash = m_log.keepMask(m_mask, m_maskHash);
        m_log.add(entry);
    }
    mdlTavik::Surface surface = SurfaceOf(m_canvas);
    const mdlTavik::ChangedRect area = prepared.stamp(surface, x, y);
    if (area.isEmpty()) return area;
    const QRect rect(area.x, area.y, area.width, area.height);
    keepAlpha(m_canvas, rect);
    changed(rect);
    return area;
}

QImage PaintingDocument::stampedCopy(const GlowSettings& glow, float x, float y, const QRect& part) {
    QImage copy;
    if (m_canvas.rect().contains(part)) {
        const qsizetype rowBytes = qsizetype(part.width()) * 4;
        const std::size_t bytes = std::size_t(rowBytes) * std::size_t(part.height());
        if (m_previewBuffer.size() < bytes) m_previewBuffer.resize(bytes);
        copy = QImage(m_previewBuffer.data(), part.width(), part.height(), rowBytes, m_canvas.format());
        CopyPixels(copy, copy.rect(), m_canvas, part.topLeft());
    } else {
        copy = m_canvas.copy(part);  // what lies outside the canvas comes out as the copy fills it
    }
    mdlTavik::Surface surface = SurfaceOf(copy);
    // the same stamp moved by whole pixels lands on the same pixels, moved
    const mdlTavik::ChangedRect area = preparedGlow(glow).stamp(surface, x - float(part.x()), y - float(part.y()));
    keepAlpha(copy, QRect(area.x, area.y, area.width, area.height), part.topLeft());
    return copy;
}

void PaintingDocument::releasePreview() { std::vector<uchar>().swap(m_previewBuffer); }

void PaintingDocument::keepAlpha(QImage& image, const QRect& area, QPoint at) const {
    if (image.format() != kCanvasFormatWithAlpha) return;
    // the engine sets the fourth byte of what it writes; transparency is the picture's, not the glow's
    const QRect r = area & image.rect() & m_base.rect().translated(-at);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uchar* to = image.scanLine(y) + 4 * r.left() + 3;
        const uchar* from = m_base.constScanLine(y + at.y()) + 4 * (r.left() + at.x()) + 3;
        for (int x = 0; x < r.width(); ++x) to[4 * x] = from[4 * x];
    }
}

std::shared_ptr<const color_management::ColorTransform> PaintingDocument::displayTransform(
    const QByteArray& screenProfile) {
    if (m_screenProfile != screenProfile || m_transformProfile != m_file.iccProfile || !m_displayTransformReady) {
        m_displayTransform = color_management::ColorTransform::between(m_file.iccProfile, screenProfile);
        m_screenProfile = screenProfile;
        m_transformProfile = m_file.iccProfile;
        m_displayTransformReady = true;
    }
    return m_displayTransform;
}

void PaintingDocument::changed(const QRect& area) {
    const QRect clipped = area & m_canvas.rect();
    if (clipped.isEmpty()) return;
    m_painted |= clipped;
    emit canvasChanged(clipped);
}

void PaintingDocument::logStep(Entry::Op op) {
    if (m_keepsLog) m_log.add(Entry::Step(op));
}

void PaintingDocument::beginEdit() {
    if (!m_history.isOpen()) logStep(Entry::Op::Begin);
    m_history.begin(background());
}

void PaintingDocument::endEdit() {
    if (!m_history.isOpen()) return;
    logStep(Entry::Op::End);
    m_history.end(m_canvas, background());
    emit stateChanged();
}

void PaintingDocument::markSaved() {
    m_savedState = m_history.stateId();
    emit stateChanged();
}

bool PaintingDocument::undo(QString* problem) { return step(Entry::Op::Undo, problem); }

bool PaintingDocument::redo(QString* problem) { return step(Entry::Op::Redo, problem); }

bool PaintingDocument::step(Entry::Op op, QString* problem) {
    endEdit();
    const std::optional<EditHistory::Restore> restore =
        op == Entry::Op::Undo ? m_history.undo(problem) : m_history.redo(problem);
    if (!restore) return false;
    apply(*restore);
    logStep(op);
    emit stateChanged();
    return true;
}

void PaintingDocument::apply(const EditHistory::Restore& restore) {
    if (restore.background) {
        // the picture and the canvas it makes go back together, so a later refresh restores from it
        m_picture = restore.background->picture;
        m_path = restore.background->path;
        m_file = restore.background->file;
        m_stamp = {};  // the next refresh reads the file again
        m_base = CanvasOf(m_picture);
    }
    if (!restore.canvas.isNull()) {
        m_canvas = restore.canvas;
        m_painted = m_canvas.rect();
        emit canvasReplaced();
    }
    for (const EditHistory::Tile& tile : restore.tiles) {
        const QRect area = QRect(tile.at, tile.pixels.size()) & m_canvas.rect();
        if (area.isEmpty()) continue;
        CopyPixels(m_canvas, area, tile.pixels, area.topLeft() - tile.at);
        changed(area);
    }
    if (restore.background) emit pictureRestored();
}
