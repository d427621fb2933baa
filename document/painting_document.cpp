/*
 * Turns pointer stamps and edits of past strokes into a canvas, a layer of glow alone and the list
 * of strokes behind it, and keeps the three in step. A stamp is painted into the layer and onto
 * the canvas; a stroke edit repaints its area of the layer from the list and composes the canvas
 * again from m_base, the picture without glows. The history is told before canvas pixels change,
 * and beginEdit() and endEdit() bracket what one undo takes back. Where m_base is null the picture
 * is not kept apart, so refresh() does nothing and stroke edits are refused. The shown area can
 * exceed the canvas; light on that margin lives in the layer alone.
 */
#include "painting_document.h"

#include <bit>
#include <new>

#include "canvas_format.h"
#include "image_surface.h"
#include "masked_glow.h"
#include "pixel_rows.h"
#include "radial_glow.h"
#include "stamp_reach.h"

static_assert(std::endian::native == std::endian::little,
              "the canvas is painted in place as 0xXXBBGGRR words, which needs a little-endian machine");

namespace {

using Entry = PaintingLog::Entry;

// A picture in the canvas format: straight colour, with alpha where it has transparency. Converted in
// place where the formats allow.
QImage InCanvasFormat(QImage picture) {
    if (picture.isNull()) return picture;
    // Taking the picture by value matters: a caller that moves it in leaves a single reference, so
    // the conversion can reuse its memory.
    picture.convertTo(picture.hasAlphaChannel() ? PaintingDocument::kCanvasFormatWithAlpha
                                                : PaintingDocument::kCanvasFormat);
    return picture;
}

// The canvas a picture makes: the picture itself; before any picture, black of `none`. Null where it
// cannot be made; then `problem` says why.
QImage CanvasOf(const QImage& picture, QSize none, QString* problem = nullptr) {
    // With neither a picture nor a size the result is null and `problem` stays unset, so a caller
    // cannot take an empty message for success.
    if (!picture.isNull() || none.isEmpty()) return picture;
    QImage canvas(none, PaintingDocument::kCanvasFormat);
    if (canvas.isNull()) {
        if (problem) *problem = NotEnoughMemoryMessage(none.width(), none.height());
        return {};
    }
    canvas.fill(Qt::black);
    return canvas;
}

// What Undo and Redo call an edit of a past stroke.
QString EditName(Entry::Op op) {
    switch (op) {
    case Entry::Op::Delete: return QStringLiteral("Delete Stroke");
    case Entry::Op::Move: return QStringLiteral("Move Stroke");
    case Entry::Op::Restyle: return QStringLiteral("Restyle Stroke");
    case Entry::Op::Hide: return QStringLiteral("Hide Stroke");
    case Entry::Op::Show: return QStringLiteral("Show Stroke");
    default: return QStringLiteral("Edit");
    }
}

}  // namespace

PaintingDocument::PaintingDocument(QObject* parent) : QObject(parent) {
    // The base comes first because clearGlows() looks at it to decide whether the layer gets a
    // size. The canvas then shares its pixels until something is painted.
    m_base = CanvasOf(QImage(), kBox);
    m_canvas = m_base;
    m_pictureSize = m_shownSize = m_canvas.size();
    clearGlows(m_shownSize);
}

// Call it after m_base is settled: without a base the layer becomes a default one with no tiles.
// The revision rises even if there were no strokes, while the signal is sent just when the list
// really changed.
void PaintingDocument::clearGlows(QSize size) {
    m_layer = m_base.isNull() ? GlowLayer() : GlowLayer(size);
    m_strokeOpen = false;
    ++m_glowsRevision;
    const bool had = !m_strokes.isEmpty();
    m_strokes.clear();
    if (had) emit strokesChanged();
}

PaintingDocument::Change PaintingDocument::setPicture(QImage picture, const QString& path, const KeptFile& file,
                                                      QString* problem) {
    // Read before the conversion, because a conversion that fails leaves a null picture, and the
    // old size is then what tells it from a null picture passed on purpose.
    const QSize size = picture.size();
    picture = InCanvasFormat(std::move(picture));
    QString refusal;
    // A null base means refusal below. It results from a failed conversion, from a black box that
    // could not be allocated, or from having neither a picture nor a box.
    QImage base = picture.isNull() && !size.isEmpty() ? QImage() : CanvasOf(picture, m_boxed ? kBox : QSize(), &refusal);
    if (base.isNull()) {
        // the document stays as it was
        if (problem)
            *problem = refusal.isEmpty() ? NotEnoughMemoryMessage(size.width(), size.height()) : refusal;
        return Change::Refused;
    }
    // Decided while m_path and m_picture still describe the old picture: the same path and size
    // make a refresh, anything else a new picture.
    const Change change =
        path == m_path && picture.size() == m_picture.size() ? Change::Refreshed : Change::NewPicture;
    // The history has to see the outgoing canvas, so this comes before the first member is
    // overwritten.
    m_history.aboutToReplace(m_canvas);
    m_picture = std::move(picture);
    m_path = path;
    m_file = file;
    m_base = std::move(base);
    m_canvas = m_base;  // shared until painted on
    m_pictureSize = m_picture.isNull() ? m_canvas.size() : m_picture.size();
    m_shownSize = shownSizeOf(m_pictureSize);
    // Has to follow the size calculation, which reads m_picture, and precede clearGlows(), which
    // must see the null base. A picture with alpha stays regardless, since keepAlpha() takes the
    // transparency from m_base.
    if (!m_keepsPicture && !hasAlpha()) m_picture = m_base = QImage();  // the canvas alone holds it
    m_painted = QRect();
    clearGlows(m_shownSize);
    if (change == Change::Refreshed) {
        logStep(Entry::Op::Refresh);
    } else {
        // the log starts again with each new picture, inside the edit that loads it
        m_log.clear();
        // Clearing the log also removed the Begin of the edit now open; it is written again so
        // that the End logged by endEdit() has its partner.
        if (isEditOpen()) logStep(Entry::Op::Begin);
    }
    emit canvasReplaced();
    return change;
}

void PaintingDocument::refresh() {
    if (m_base.isNull()) return;  // not kept
    // The step is logged and the glows are cleared even where no canvas pixel has to change back.
    logStep(Entry::Op::Refresh);
    clearGlows(m_shownSize);
    // Rows can be copied back only between images of one size; otherwise the whole canvas is
    // replaced and the history is told so.
    if (m_base.size() != m_canvas.size()) {
        m_history.aboutToReplace(m_canvas);
        m_canvas = m_base;
        m_painted = QRect();
        emit canvasReplaced();
        return;
    }
    // m_painted gathers the areas that changed() reported, so restoring it from the base removes
    // the glow. It is read before the reset on the next line.
    const QRect area = m_painted & shownRect();
    m_painted = QRect();
    if (area.isEmpty()) return;
    // only the painted part changes back: the history keeps just that (the margin, black again, is the
    // layer cleared)
    const QRect onCanvas = area & m_canvas.rect();
    m_history.aboutToPaint(m_canvas, onCanvas);
    if (!onCanvas.isEmpty()) CopyPixels(m_canvas, onCanvas, m_base, onCanvas.topLeft());
    emit canvasChanged(area);
}

void PaintingDocument::setMask(const QImage& mask, const QString& hash) {
    m_mask = mask.convertToFormat(kCanvasFormat);
    // read only: the preparation copies what it needs
    m_preparedMask = mdlTavik::PreparedMask(ReadOnlySurfaceOf(m_mask));
    m_maskHash = hash;
    // A new generation keeps preparedGlow() from reusing a masked glow made with the previous mask
    // when the settings are the same.
    ++m_maskGeneration;
    emit maskChanged();
}

// Measures with the current mask. A finished stroke may hold another one, so its extent comes from
// GlowStroke::reachAt() instead.
QRect PaintingDocument::reachOf(const GlowSettings& glow, float x, float y) const {
    return StampReach(x, y, glow.radius, glow.masked ? m_preparedMask.width() : 0,
                      glow.masked ? m_preparedMask.height() : 0, glow.masked);
}

// Returns a reference to a member that is refilled on a call with other settings or another mask,
// so use it before asking for a different glow. m_layerGlow is brought up to date by the same
// call, which stamp() relies on.
const mdlTavik::PreparedGlow& PaintingDocument::preparedGlow(const GlowSettings& glow) {
    // made once for its settings (and mask), so the moves of a drag only add it
    const quint64 mask = glow.masked ? m_maskGeneration : 0;
    if (!m_glowReady || !(glow == m_glowSettings) || mask != m_glowMask) {
        if (glow.masked) {
            m_glow = mdlTavik::PreparedGlow::Masked(m_preparedMask, glow.red, glow.green, glow.blue,
                                                    std::int16_t(glow.radius));
        } else {
            m_glow = mdlTavik::PreparedGlow::Radial(glow.red, glow.green, glow.blue, glow.radius, glow.steps);
        }
        // Painted into the layer's tiles, a round glow too big for the engine's own table is added from a
        // larger one where memory allows, not worked out tile by tile; the canvas, one surface, needs none.
        m_layerGlow = {};
        if (!glow.masked && !m_glow.hasTable() && !m_base.isNull()) {
            try {
                m_layerGlow = mdlTavik::PreparedGlow::Radial(glow.red, glow.green, glow.blue, glow.radius,
                                                             glow.steps, GlowLayer::kTablePixels);
            } catch (const std::bad_alloc&) {
                m_layerGlow = {};  // worked out tile by tile, then
            }
        }
        // The key is written after the preparation, so an exception thrown on the way does not
        // mark the new settings as ready.
        m_glowSettings = glow;
        m_glowMask = mask;
        m_glowReady = true;
    }
    return m_glow;
}

// Paints one glow on the layer and the canvas and adds it to the current stroke and the log. An
// empty result can mean a failure or simply that nothing changed; just `problem` tells them apart,
// which is why pointer() goes by the message.
mdlTavik::ChangedRect PaintingDocument::stamp(const GlowSettings& glow, float x, float y, QString* problem) {
    const QRect reach = reachOf(glow, x, y) & shownRect();
    const QRect onCanvas = reach & m_canvas.rect();
    if (!onCanvas.isEmpty() && !m_canvas.bits()) {  // the canvas's own copy, apart from the picture's
        if (problem) *problem = QStringLiteral("There is not enough memory to paint on the picture.");
        return {};
    }
    // The history must get the canvas as it is before the stamp; after the drawing below, the old
    // pixels are gone.
    m_history.aboutToPaint(m_canvas, onCanvas);
    const mdlTavik::PreparedGlow& prepared = preparedGlow(glow);
    // the layer first: where it cannot take the glow, nothing is painted
    if (!reach.isEmpty() && !m_base.isNull()) {
        // preparedGlow() must have run first, since it also refills m_layerGlow. That larger table
        // is used for the tiles alone; the canvas below is stamped with `prepared`.
        const mdlTavik::PreparedGlow& tiled = m_layerGlow.hasTable() ? m_layerGlow : prepared;
        if (!m_layer.paint(reach, tiled, x, y, problem)) return {};
    }
    // A stamp that misses the shown area joins no stroke, though the log below still records it.
    if (!reach.isEmpty()) addToStroke(glow, x, y);
    m_editArea |= reach;
    if (m_keepsLog) {
        Entry entry = Entry::Step(Entry::Op::Stamp);
        entry.masked = glow.masked;
        entry.x = x, entry.y = y;
        entry.red = glow.red, entry.green = glow.green, entry.blue = glow.blue;
        entry.radius = glow.radius, entry.steps = glow.steps;
        // The hash that keepMask() returns is stored as the current mask's too, so later stamps
        // and strokes use the same one.
        if (glow.masked) entry.mask = m_maskHash = m_log.keepMask(m_mask, m_maskHash);
        m_log.add(entry);
    }
    mdlTavik::ChangedRect area;
    if (!onCanvas.isEmpty()) {
        mdlTavik::Surface surface = SurfaceOf(m_canvas);
        area = prepared.stamp(surface, x, y);
    }
    QRect rect(area.x, area.y, area.width, area.height);
    if (!area.isEmpty()) keepAlpha(m_canvas, rect);
    // The layer does not say which margin pixels it lit, so the full reach is reported. On a
    // canvas 800 wide, a reach from 750 to 849 is reported to 849 although the canvas ends at 799.
    if (reach != onCanvas && !m_base.isNull()) {
        // what the layer lit on the margin beside the picture shows there
        rect = area.isEmpty() ? reach : rect | reach;
        area = {rect.x(), rect.y(), rect.width(), rect.height()};
    }
    if (!area.isEmpty()) changed(rect);
    return area;
}

// Makes a picture of `part` with one more stamp on it, leaving canvas, layer, strokes and history
// alone. When the part lies inside the shown area the result uses m_previewBuffer, so it is valid
// just until the next such call or releasePreview().
QImage PaintingDocument::stampedCopy(const GlowSettings& glow, float x, float y, const QRect& part) {
    // Copied from an even corner: a stamp moved by whole pixels lands on the same pixels, moved, only
    // where they are even, as a half-pixel stamp reaches even pixels alone.
    const QPoint origin(part.left() & ~1, part.top() & ~1);
    // With part.left() at 301 the copy starts at 300 and skip.x() is 1; the extra column is
    // painted too and then stepped over by the returned view.
    const QRect from(origin, part.bottomRight());
    const QPoint skip = part.topLeft() - origin;
    QImage copy;
    if (shownRect().contains(from)) {
        const qsizetype rowBytes = qsizetype(from.width()) * 4;
        const std::size_t bytes = std::size_t(rowBytes) * std::size_t(from.height());
        // The buffer grows but does not shrink here, so a run of previews of similar size
        // allocates once.
        if (m_previewBuffer.size() < bytes) m_previewBuffer.resize(bytes);
        copy = QImage(m_previewBuffer.data(), from.width(), from.height(), rowBytes, m_canvas.format());
    } else {
        // what lies outside comes out black
        copy = QImage(from.size(), m_canvas.format());
        if (copy.isNull()) return copy;
        copy.fill(Qt::black);
    }
    copyShown(copy, from.topLeft(), from & shownRect());
    mdlTavik::Surface surface = SurfaceOf(copy);
    const mdlTavik::ChangedRect area =
        preparedGlow(glow).stamp(surface, x - float(origin.x()), y - float(origin.y()));
    keepAlpha(copy, QRect(area.x, area.y, area.width, area.height), origin);
    if (skip.isNull()) return copy;
    // the part asked for, without copying it again: a view that keeps the copy alive
    uchar* const first = copy.bits() + skip.y() * copy.bytesPerLine() + 4 * skip.x();
    // The view takes the copy's row length, as its own rows are narrower. The pointer was fetched
    // before this second reference to the copy exists; calling bits() afterwards would detach it
    // into other memory.
    return QImage(
        first, part.width(), part.height(), copy.bytesPerLine(), copy.format(),
        [](void* kept) { delete static_cast<QImage*>(kept); }, new QImage(copy));
}

// Fills `to` with what is shown in `area`, where `at` is the shown position of the top-left pixel
// of `to`. Canvas pixels are copied and the margin is produced row by row.
void PaintingDocument::copyShown(QImage& to, QPoint at, const QRect& area) const {
    const QRect onCanvas = area & m_canvas.rect();
    if (!onCanvas.isEmpty()) CopyPixels(to, onCanvas.translated(-at), m_canvas, onCanvas.topLeft());
    if (onCanvas == area) return;
    // the margin: below the canvas whole rows of it, beside it the rest of each row
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(to.scanLine(y - at.y()));
        // With a canvas of 800 x 600 and an area from x 700 to 899, row 10 takes the margin from
        // 800 on, while row 650, below the canvas, takes it from 700.
        const int x0 = y < m_canvas.height() ? std::max(area.left(), m_canvas.width()) : area.left();
        if (x0 <= area.right()) marginRow(y, x0, area.right() + 1, row + (x0 - at.x()));
    }
}

void PaintingDocument::addToStroke(const GlowSettings& glow, float x, float y) {
    // A stamp continues the last stroke while that stroke is open and glow and mask are unchanged;
    // changing either in the middle of a drag starts another stroke within the same edit.
    const bool same = m_strokeOpen && !m_strokes.isEmpty() && m_strokes.last().glow == glow &&
                      (!glow.masked || m_strokes.last().preparedMask.field() == m_preparedMask.field());
    if (!same) {
        GlowStroke stroke;
        stroke.glow = glow;
        if (glow.masked) {
            // The hash is worked out when first needed, because setMask() may have been given an
            // empty one.
            if (m_maskHash.isEmpty()) m_maskHash = PaintingLog::maskHash(m_mask);
            stroke.maskHash = m_maskHash;
            stroke.mask = m_mask;
            // The stroke holds its own mask, so repainting it after a later setMask() still gives
            // the shape it was painted with.
            stroke.preparedMask = m_preparedMask;
        }
        m_strokes.append(stroke);
        m_strokeOpen = true;
    }
    m_strokes.last().at.append(QPointF(x, y));
    ++m_glowsRevision;
    emit strokesChanged();
}

// Paints the visible strokes, in order, onto black and returns the light in `area`. The image may
// begin one pixel left of or above the area, so callers pass area.topLeft() - origin to
// setPixels(): an area starting at x 301 has its origin at 300 and its pixels from column 1. Null
// means memory ran short.
QImage PaintingDocument::paintedFrom(const QList<GlowStroke>& strokes, const QRect& area,
                                     QPoint& origin) const {
    // even, as the layer's tiles and the canvas are: a half-pixel stamp reaches only even pixels
    origin = QPoint(area.left() & ~1, area.top() & ~1);
    const QRect painted(origin, area.bottomRight());
    QImage layer(painted.size(), GlowLayer::kFormat);
    if (layer.isNull()) return layer;
    layer.fill(Qt::black);
    mdlTavik::Surface surface = SurfaceOf(layer);
    const float ox = float(origin.x()), oy = float(origin.y());
    for (const GlowStroke& stroke : strokes) {
        if (!stroke.visible || !stroke.reach().intersects(painted)) continue;
        const GlowSettings& g = stroke.glow;
        // a glow made ready pays for itself over a few stamps; one stamp is cheaper called as it is
        const bool ready = stroke.at.size() > 2;
        const mdlTavik::PreparedGlow prepared =
            !ready     ? mdlTavik::PreparedGlow()
            : g.masked ? mdlTavik::PreparedGlow::Masked(stroke.preparedMask, g.red, g.green, g.blue,
                                                        std::int16_t(g.radius))
                       : mdlTavik::PreparedGlow::Radial(g.red, g.green, g.blue, g.radius, g.steps);
        for (QPointF p : stroke.at) {
            if (!stroke.reachAt(p).intersects(painted)) continue;
            const float x = float(p.x()) - ox, y = float(p.y()) - oy;
            if (ready)
                prepared.stamp(surface, x, y);
            else if (g.masked)
                mdlTavik::StampMaskedGlow(surface, stroke.preparedMask, x, y, g.red, g.green, g.blue,
                                          std::int16_t(g.radius));
            else
                mdlTavik::StampRadialGlow(surface, x, y, g.red, g.green, g.blue, g.radius, g.steps);
        }
    }
    return layer;
}

// Replaces all glows with given pixels and the strokes that belong to them. The pixels may be of
// the shown size or of the picture's size; another size is refused by setImage(). It opens no edit
// and logs no step itself.
bool PaintingDocument::setGlows(const QImage& glows, const QList<GlowStroke>& strokes, QString* problem) {
    if (m_base.isNull()) {
        if (problem) *problem = QStringLiteral("The picture is not kept apart from its glows here.");
        return false;
    }
    GlowLayer layer(m_shownSize);
    if (glows.size() == m_shownSize) {
        if (!layer.setImage(glows, problem)) return false;
    } else if (glows.size() == m_pictureSize) {
        // nothing glows on the margin beside the picture
        const QImage pixels = glows.convertToFormat(GlowLayer::kFormat);
        if (pixels.isNull() && !glows.isNull()) {
            if (problem) *problem = NotEnoughMemoryMessage(glows.width(), glows.height());
            return false;
        }
        if (!layer.setPixels(pixels.rect(), pixels, {}, problem)) return false;
        // what glowed on the margin, which the picture's layer does not hold, painted again from the
        // strokes as an edit paints it: the margin shows what it showed before the save
        for (const QRect& part : marginParts()) {
            for (const GlowStroke& stroke : strokes) {
                const QRect area = stroke.visible ? stroke.reach() & part : QRect();
                if (area.isEmpty()) continue;
                QPoint origin;
                // All strokes are painted, not just the one whose reach chose the area:
                // setPixels() replaces what is there, so the light of overlapping strokes must
                // already be summed.
                const QImage painted = paintedFrom(strokes, area, origin);
                if (painted.isNull()) {
                    if (problem) *problem = NotEnoughMemoryMessage(area.width(), area.height());
                    return false;
                }
                if (!layer.setPixels(area, painted, area.topLeft() - origin, problem)) return false;
            }
        }
    } else if (!layer.setImage(glows, problem)) {  // says the sizes
        return false;
    }
    if (!m_canvas.bits()) {
        if (problem) *problem = QStringLiteral("There is not enough memory to paint on the picture.");
        return false;
    }
    m_history.aboutToPaint(m_canvas, m_canvas.rect());
    // The new layer goes in after the checks that can refuse, and before compose(), which reads
    // m_layer to rebuild the canvas.
    m_layer = std::move(layer);
    m_strokes = strokes;
    m_strokeOpen = false;
    ++m_glowsRevision;
    m_layer.compose(m_canvas, m_base, m_canvas.rect());
    keepAlpha(m_canvas, m_canvas.rect());
    changed(shownRect());
    emit strokesChanged();
    return true;
}

// Splits the margin into two pieces that do not overlap, the corner belonging to the first. A
// picture of 800 x 600 shown at 1000 x 700 gives 200 x 700 beside it and 800 x 100 below; a
// picture that fills the shown size gives none.
QList<QRect> PaintingDocument::marginParts() const {
    const QRect beside(m_pictureSize.width(), 0, m_shownSize.width() - m_pictureSize.width(), m_shownSize.height());
    const QRect below(0, m_pictureSize.height(), m_pictureSize.width(), m_shownSize.height() - m_pictureSize.height());
    QList<QRect> parts;
    for (const QRect& part : {beside, below})
        if (!part.isEmpty()) parts.append(part);
    return parts;
}

// Cuts an image down to `rect` without copying rows. The offset is counted in whole bytes a pixel,
// so the format must have at least 8 bits a pixel.
QImage PaintingDocument::OwnSize(const QImage& image, const QRect& rect) {
    const QRect part = rect & image.rect();
    if (image.isNull() || part.size() == image.size()) return image;
    if (part.isEmpty()) return {};
    // the rows stay the image's, which the part holds on to; a write to the part copies it first
    auto* holder = new QImage(image);
    const uchar* first = holder->constBits() + qsizetype(part.top()) * holder->bytesPerLine() +
                         qsizetype(part.left()) * (holder->depth() / 8);
    QImage shared(
        first, part.width(), part.height(), holder->bytesPerLine(), holder->format(),
        [](void* held) { delete static_cast<QImage*>(held); }, holder);
    // A null image has not taken over the holder, so it is freed here and the part is copied from
    // the original instead.
    if (shared.isNull()) {
        delete holder;
        return image.copy(part);
    }
    return shared;
}

bool PaintingDocument::editable(int index, QString* problem) const {
    if (index < 0 || index >= m_strokes.size()) {
        if (problem) *problem = QStringLiteral("There is no stroke %1 to edit.").arg(index + 1);
        return false;
    }
    // An edit composes the canvas anew from the base and the layer, which cannot be done once the
    // glow is mixed into the only copy of the picture.
    if (m_base.isNull()) {
        if (problem) *problem = QStringLiteral("The picture is not kept apart from its glows here.");
        return false;
    }
    return true;
}

// Repaints instead of subtracting, because clamping loses light: 200 + 100 is kept as 255, and
// taking 100 away would leave 155. `area` must cover what the stroke lit before and what it lights
// afterwards, as pixels outside it are not touched.
bool PaintingDocument::applyEdit(QList<GlowStroke> edited, const QRect& area, const Entry& entry,
                                 QString* problem) {
    const QRect clipped = area & shownRect();
    // worked out aside first, so a shortage of memory changes nothing
    GlowLayer layer = m_layer;
    // The area is empty when a hidden stroke is deleted, moved or restyled; then just the list,
    // the log and the history change.
    if (!clipped.isEmpty()) {
        QPoint origin;
        const QImage painted = paintedFrom(edited, clipped, origin);
        if (painted.isNull() || (clipped.intersects(m_canvas.rect()) && !m_canvas.bits())) {
            if (problem) *problem = QStringLiteral("There is not enough memory to paint the stroke again.");
            return false;
        }
        if (!layer.setPixels(clipped, painted, clipped.topLeft() - origin, problem)) return false;
    }
    // one edit of its own
    endEdit();
    // Begun after the steps that can refuse, so a refused edit leaves no entry, and before the
    // layer and strokes are replaced, because the history takes their state from here.
    beginEdit(EditName(entry.op));
    if (m_keepsLog) m_log.add(entry);
    m_history.aboutToPaint(m_canvas, clipped & m_canvas.rect());
    m_layer = std::move(layer);
    m_strokes = std::move(edited);
    m_strokeOpen = false;
    ++m_glowsRevision;
    if (!clipped.isEmpty()) {
        m_layer.compose(m_canvas, m_base, clipped);  // the margin is the layer itself
        keepAlpha(m_canvas, clipped);
        changed(clipped);
    }
    emit strokesChanged();
    endEdit();
    return true;
}

bool PaintingDocument::deleteStroke(int index, QString* problem) {
    if (!editable(index, problem)) return false;
    QList<GlowStroke> edited = m_strokes;
    // A hidden stroke adds no light, so deleting it needs no repainting.
    const QRect area = edited[index].visible ? edited[index].reach() : QRect();
    edited.removeAt(index);
    Entry entry = Entry::Step(Entry::Op::Delete);
    entry.stroke = index;
    return applyEdit(std::move(edited), area, entry, problem);
}

bool PaintingDocument::moveStroke(int index, int dx, int dy, QString* problem) {
    if (!editable(index, problem)) return false;
    QList<GlowStroke> edited = m_strokes;
    GlowStroke& stroke = edited[index];
    // Taken before the points move, since both places need painting: a stroke reaching from x 100
    // to 199 and moved by 50 repaints 100 to 249.
    const QRect before = stroke.reach();
    for (QPointF& p : stroke.at) p = QPointF(float(p.x()) + float(dx), float(p.y()) + float(dy));
    const QRect area = stroke.visible ? before | stroke.reach() : QRect();
    Entry entry = Entry::Step(Entry::Op::Move);
    entry.stroke = index, entry.dx = dx, entry.dy = dy;
    return applyEdit(std::move(edited), area, entry, problem);
}

bool PaintingDocument::restyleStroke(int index, const GlowSettings& glow, QString* problem) {
    if (!editable(index, problem)) return false;
    QList<GlowStroke> edited = m_strokes;
    GlowStroke& stroke = edited[index];
    const QRect before = stroke.reach();
    stroke.glow = glow;
    // The old mask is dropped first, so a stroke turned round carries none. A masked style takes
    // the document's current mask, even if the stroke had another.
    stroke.maskHash.clear(), stroke.mask = QImage(), stroke.preparedMask = {};
    Entry entry = Entry::Step(Entry::Op::Restyle);
    if (glow.masked) {
        if (m_maskHash.isEmpty()) m_maskHash = PaintingLog::maskHash(m_mask);
        stroke.maskHash = m_maskHash;
        stroke.mask = m_mask;
        stroke.preparedMask = m_preparedMask;
        if (m_keepsLog) entry.mask = m_maskHash = m_log.keepMask(m_mask, m_maskHash);
    }
    const QRect area = stroke.visible ? before | stroke.reach() : QRect();
    entry.stroke = index, entry.masked = glow.masked;
    entry.red = glow.red, entry.green = glow.green, entry.blue = glow.blue;
    entry.radius = glow.radius, entry.steps = glow.steps;
    return applyEdit(std::move(edited), area, entry, problem);
}

bool PaintingDocument::setStrokeVisible(int index, bool visible, QString* problem) {
    if (!editable(index, problem)) return false;
    // Asking for the state it already has succeeds without an edit, so no empty undo step appears.
    if (m_strokes[index].visible == visible) return true;
    QList<GlowStroke> edited = m_strokes;
    edited[index].visible = visible;
    // Whether shown or hidden, the stroke is lit on one side of this change, so its full reach is
    // repainted in both cases.
    const QRect area = edited[index].reach();
    Entry entry = Entry::Step(visible ? Entry::Op::Show : Entry::Op::Hide);
    entry.stroke = index;
    return applyEdit(std::move(edited), area, entry, problem);
}

bool PaintingDocument::pointer(bool press, const std::optional<GlowSettings>& glow, float x, float y,
                               const std::function<void()>& beforeStamp, QString* problem) {
    // A press closes the edit still open, so each press becomes its own undo step. A move joins
    // the open edit, because beginEdit() returns at once if there is one, or opens one if there is
    // none.
    if (press) endEdit();
    beginEdit(QStringLiteral("Stroke"));
    // Without a glow the edit is opened all the same, but nothing is painted and the call
    // succeeds.
    if (!glow) return true;
    if (beforeStamp) beforeStamp();
    QString why;
    stamp(*glow, x, y, &why);
    if (problem) *problem = why;
    return why.isEmpty();
}

bool PaintingDocument::press(const std::optional<GlowSettings>& glow, float x, float y,
                             const std::function<void()>& beforeStamp, QString* problem) {
    return pointer(true, glow, x, y, beforeStamp, problem);
}

bool PaintingDocument::moveTo(const std::optional<GlowSettings>& glow, float x, float y,
                              const std::function<void()>& beforeStamp, QString* problem) {
    return pointer(false, glow, x, y, beforeStamp, problem);
}

// Swapping with an empty vector gives the memory back, which clear() would not. Images from
// stampedCopy() that lie in the buffer must not be used afterwards.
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

// Stroke and margin changes are reported through here, so that m_painted covers them for the next
// refresh() as well as reaching the view.
void PaintingDocument::changed(const QRect& area) {
    const QRect clipped = area & shownRect();
    if (clipped.isEmpty()) return;
    m_painted |= clipped;
    emit canvasChanged(clipped);
}

void PaintingDocument::logStep(Entry::Op op) {
    if (m_keepsLog) m_log.add(Entry::Step(op));
}

// Does nothing while an edit is open. Otherwise it hands the history the state to return to and
// closes the last stroke, so the first stamp of the edit starts a new one.
void PaintingDocument::beginEdit(const QString& name) {
    if (m_history.isOpen()) return;
    logStep(Entry::Op::Begin);
    m_strokeOpen = false;
    m_editArea = QRect();
    m_history.begin(background(), glowsState(), name);
}

void PaintingDocument::endEdit() {
    if (!m_history.isOpen()) return;
    logStep(Entry::Op::End);
    m_strokeOpen = false;
    // the stroke's tiles keep only what it lit
    m_layer.trim(m_editArea);
    m_editArea = QRect();
    // Handed over after the trim, so the state the history receives has the cut-down tiles and not
    // full-size ones.
    m_history.end(m_canvas, background(), glowsState());
    emit stateChanged();
}

void PaintingDocument::markSaved() {
    m_savedState = m_history.stateId();
    emit stateChanged();
}

bool PaintingDocument::undo(QString* problem) { return step(Entry::Op::Undo, problem); }

bool PaintingDocument::redo(QString* problem) { return step(Entry::Op::Redo, problem); }

bool PaintingDocument::step(Entry::Op op, QString* problem) {
    // Closes a stroke still in progress first, so that undo takes back that stroke and not the
    // edit before it.
    endEdit();
    const std::optional<EditHistory::Restore> restore =
        op == Entry::Op::Undo ? m_history.undo(problem) : m_history.redo(problem);
    if (!restore) return false;
    apply(*restore);
    // Logged after the history agreed, so an undo or redo that was refused leaves no step in the
    // log.
    logStep(op);
    emit stateChanged();
    return true;
}

// Puts back what the history kept, in an order that matters: the background sets the base and
// sizes, then come the glows, then the canvas pixels, whose areas are clipped by those sizes.
void PaintingDocument::apply(const EditHistory::Restore& restore) {
    if (restore.background) {
        // the picture and the canvas it makes go back together, so a later refresh restores from it
        m_picture = restore.background->picture;
        m_path = restore.background->path;
        m_file = restore.background->file;
        m_base = CanvasOf(m_picture, m_boxed ? kBox : QSize());
        if (!m_picture.isNull()) m_pictureSize = m_picture.size();
        m_shownSize = shownSizeOf(m_pictureSize);
    }
    // Used below just when no whole canvas comes back, so comparing with the canvas as it is now
    // holds.
    const bool margin = restore.glows && m_shownSize != m_canvas.size();
    if (restore.glows) {
        m_layer = restore.glows->layer;
        m_strokes = restore.glows->strokes;
        // The revision returns to its old number along with the layer and strokes it belongs to;
        // it is not counted up.
        m_glowsRevision = restore.glows->revision;
        m_strokeOpen = false;
        emit strokesChanged();
    }
    if (!restore.canvas.isNull()) {
        m_canvas = restore.canvas;
        // Which parts of a returned canvas carry glow is not known here, so the whole shown area
        // counts as painted and a later refresh() restores all of it.
        m_painted = shownRect();
        emit canvasReplaced();
    }
    for (const EditHistory::Tile& tile : restore.tiles) {
        const QRect area = QRect(tile.at, tile.pixels.size()) & m_canvas.rect();
        if (area.isEmpty()) continue;
        // The source offset allows for a tile that the canvas edge cuts off: just the part on the
        // canvas is copied.
        CopyPixels(m_canvas, area, tile.pixels, area.topLeft() - tile.at);
        changed(area);
    }
    // what glows on the margin is the layer put back: shown again where it may differ
    if (margin && restore.canvas.isNull())
        for (const QRect& part : marginParts()) changed(part);
    // Sent last, when picture, layer, strokes and canvas agree again, so a receiver reads a
    // consistent document.
    if (restore.background) emit pictureRestored();
}
