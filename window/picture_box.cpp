#include "picture_box.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>
#include <cstring>
#include <utility>

#include "canvas_format.h"
#include "picture_reader.h"
#include "thread_count.h"

namespace {

// What the box draws from and into: the document's canvas format.
constexpr QImage::Format kShownFormat = kCanvasFormat;

// The one local picture file a drag carries, or an empty string.
QString DroppedPicture(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return {};
    const QUrl url = mime->urls().constFirst();
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    return LooksLikePicture(path) ? path : QString();
}

int ButtonBits(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) |
           (buttons & Qt::MiddleButton ? 4 : 0);
}

int ShiftBits(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

}  // namespace

void PictureBox::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void PictureBox::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StaticContents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    for (QScrollBar** bar : {&m_horizontal, &m_vertical}) {
        *bar = new QScrollBar(bar == &m_horizontal ? Qt::Horizontal : Qt::Vertical, this);
        (*bar)->setFocusPolicy(Qt::NoFocus);
        (*bar)->hide();
        connect(*bar, &QScrollBar::valueChanged, this,
                [this, along = (*bar)->orientation()](int value) { scrolledTo(along, value); });
    }
    fitToSource();
}

void PictureBox::setBackColor(QColor color) {
    m_backColor = color;
    fitToSource();
}

const QImage& PictureBox::source() const {
    static const QImage none;
    return m_source ? *m_source : none;
}

void PictureBox::setSource(const QImage* image) {
    m_source = image;
    sourceReplaced();
}

void PictureBox::setMargin(std::function<QSize()> shownSize, CanvasView::Beyond beyond) {
    m_shownSize = std::move(shownSize);
    m_beyond = std::move(beyond);
    sourceReplaced();
}

void PictureBox::sourceReplaced() {
    if (m_autoSize) {
        QSize inner = shownSize();
        const QSize room = m_autoSizeLimit - QSize(2 * kBorder, 2 * kBorder);
        if (m_autoSizeLimit.isValid() && !inner.isEmpty() &&
            (inner.width() > room.width() || inner.height() > room.height()))
            inner = inner.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        resize(inner + QSize(2 * kBorder, 2 * kBorder));
    }
    fitToSource();
}

void PictureBox::setPictureProfile(const QByteArray& profile) {
    const color_management::ColorTransform* before = m_displayTransform.transform();
    m_displayTransform.setPictureProfile(profile);
    // what was shown through another transform is no longer what the pixels drawn there show
    if (m_displayTransform.transform() != before) forgetDrawn();
}

void PictureBox::forgetDrawn() { std::fill(m_drawnRows.begin(), m_drawnRows.end(), uchar(0)); }

void PictureBox::draw(const QImage& image, QPoint at, const QRect& box) {
    const QRect area = box & m_shown.rect();
    if (area.isEmpty()) return;
    // the margin beside the image, where it is the image drawn and not a part of it over it
    const CanvasView::Beyond none;
    const CanvasView::Beyond& beyond = &image == m_source && image.size() != m_view.canvasSize() ? m_beyond : none;
    const int threads = qint64(area.width()) * area.height() >= kParallelDrawPixels
                            ? std::clamp(area.height() / kBandRows, 1, mdlTavik::ThreadCount())
                            : 1;
    // Converted for the screen row by row as drawn, where the transform has the tables for it. A part
    // drawn again (a stamp's move, an overlay) converts only the pixels drawn otherwise than before, which
    // it keeps; a new view converts them all, and keeps none (copying them made a full redraw through a
    // profile write the whole box twice, and a view changed whole leaves few pixels as they were).
    const MatrixShaper* const tables = m_displayTransform.rowTables();
    const bool whole = area == m_shown.rect();
    if (!tables) {
        m_drawn = QImage();
        std::vector<quint32>().swap(m_drawnPixels);
        m_drawnRows.clear();
    } else if (whole) {
        forgetDrawn();
    } else {
        if (m_drawn.size() != m_shown.size()) {
            // on memory kept from size to size, so that a resize does not fault in fresh pages each time
            const QSize size = m_shown.size();
            m_drawnPixels.resize(size_t(size.width()) * size_t(size.height()));
            m_drawn = QImage(reinterpret_cast<uchar*>(m_drawnPixels.data()), size.width(), size.height(),
                             qsizetype(size.width()) * 4, kShownFormat);
            m_drawnRows.assign(size_t(size.height()), 0);
        }
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (!m_drawnRows[size_t(y)]) {
                std::fill_n(reinterpret_cast<quint32*>(m_drawn.scanLine(y)), m_drawn.width(), 0u);  // none known
                m_drawnRows[size_t(y)] = 1;
            }
    }
    QImage* const kept = tables && !whole ? &m_drawn : nullptr;
    // a part of the area drawn into `into` (over m_shown's pixels), through the tables as drawn, with
    // `known` the values kept there (over m_drawn's, or null), else through the transform after
    const auto drawPart = [&](QImage& into, QImage* known, const QRect& part) {
        if (tables) {
            const CanvasView::Through through{*tables, known};
            m_view.render(image, at, into, part, m_backColor, beyond, &through);
        } else {
            m_view.render(image, at, into, part, m_backColor, beyond);
            m_displayTransform.apply(into, part);
        }
    };
    if (threads <= 1) {
        drawPart(m_shown, kept, area);
    } else {
        // Bands of rows on the engine's threads, each converted for the screen while it is still in its
        // core's cache. Each thread writes through an image of its own over the same pixels, so no two
        // threads touch one image's bookkeeping; a band drawn alone is what the whole would have drawn.
        // Eight bands a thread, each taken by the next thread free: a core slowed by another program
        // leaves the rest of its bands to the others (every fourth band in turn, a full redraw at fit on
        // 2 cores took 10-13 ms; this way 6-11).
        uchar* const pixels = m_shown.bits();
        uchar* const drawnPixels = kept ? m_drawn.bits() : nullptr;
        const int bands = threads * 8, rows = (area.height() + bands - 1) / bands;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
        for (int b = 0; b < bands; ++b) {
            const QRect band = area & QRect(area.left(), area.top() + b * rows, area.width(), rows);
            if (band.isEmpty()) continue;
            QImage mine(pixels, m_shown.width(), m_shown.height(), m_shown.bytesPerLine(), m_shown.format());
            QImage drawn;
            if (kept) drawn = QImage(drawnPixels, m_drawn.width(), m_drawn.height(), m_drawn.bytesPerLine(), m_drawn.format());
            drawPart(mine, kept ? &drawn : nullptr, band);
        }
    }
    updateDevice(area);
}

void PictureBox::updateDevice(const QRect& device) {
    const QRectF logical(device.x() / m_ratio, device.y() / m_ratio, device.width() / m_ratio,
                         device.height() / m_ratio);
    update(logical.toAlignedRect().adjusted(-1, -1, 1, 1).translated(kBorder, kBorder));
}

void PictureBox::sourceChanged(const QRect& area) { draw(source(), QPoint(0, 0), m_view.boxRectOf(area)); }

void PictureBox::viewChanged() {
    m_overlayBox = QRect();
    draw(source(), QPoint(0, 0), m_shown.rect());
    update();
    syncScrollBars();
    emit viewMoved();
}

namespace {

// Moves the pixels of `image` by `by`: pixel p goes to p + by; what moves out is lost, what is left
// uncovered is left as it was.
void MovePixels(QImage& image, QPoint by) {
    const int w = image.width(), h = image.height();
    const int width = w - std::abs(by.x());
    if (width <= 0 || std::abs(by.y()) >= h) return;
    const int from = std::max(0, -by.x()), to = std::max(0, by.x());
    auto moveRow = [&](int y) {
        uchar* line = image.scanLine(y + by.y());
        const uchar* source = image.constScanLine(y);
        std::memmove(line + 4 * to, source + 4 * from, size_t(width) * 4);
    };
    // rows in the order that reads each before it is written over
    if (by.y() > 0)
        for (int y = h - 1 - by.y(); y >= 0; --y) moveRow(y);
    else
        for (int y = -by.y(); y < h; ++y) moveRow(y);
}

}  // namespace

void PictureBox::viewScrolled(QPoint before) {
    const QPoint by = m_view.boxOrigin() - before;
    if (!m_view.movesByWholeBoxPixels() || std::abs(by.x()) >= m_shown.width() ||
        std::abs(by.y()) >= m_shown.height())
        return viewChanged();
    clearOverlay();
    if (!by.isNull()) {
        // box pixel b now shows what b + by showed
        MovePixels(m_shown, -by);
        forgetDrawn();
        const QRect box = m_shown.rect();
        for (const QRect& uncovered : QRegion(box) - QRegion(box.translated(-by))) draw(source(), QPoint(0, 0), uncovered);
        update();
    }
    syncScrollBars();
    emit viewMoved();
}

void PictureBox::placeScrollBars() {
    const QSize inner = innerSize();
    const int thick = std::min(12, std::max(1, std::min(inner.width(), inner.height()) / 4));
    // over the inner area's edges, so they never change what the view shows or where
    m_horizontal->setGeometry(kBorder, kBorder + inner.height() - thick, std::max(0, inner.width() - thick), thick);
    m_vertical->setGeometry(kBorder + inner.width() - thick, kBorder, thick, std::max(0, inner.height() - thick));
}

void PictureBox::syncScrollBars() {
    if (m_autoSize) return;
    m_syncing = true;
    const QSize box = m_view.boxSize();
    const QSizeF content = QSizeF(m_view.canvasSize()) * m_view.zoom();
    const QPointF at = m_view.origin() * m_view.zoom();
    for (QScrollBar* bar : {m_horizontal, m_vertical}) {
        const bool across = bar == m_horizontal;
        const double room = (across ? content.width() : content.height()) - (across ? box.width() : box.height());
        const bool scrolls = room > 0.5;
        bar->setVisible(scrolls);
        if (!scrolls) continue;
        bar->setRange(0, int(std::ceil(room)));
        bar->setPageStep(across ? box.width() : box.height());
        bar->setSingleStep(48);
        bar->setValue(int(std::lround(across ? at.x() : at.y())));
    }
    m_syncing = false;
}

void PictureBox::scrolledTo(Qt::Orientation along, int value) {
    if (m_syncing) return;
    const QPointF at = m_view.origin() * m_view.zoom();
    const double by = value - (along == Qt::Horizontal ? at.x() : at.y());
    const QPoint before = m_view.boxOrigin();
    m_view.scrollBy(along == Qt::Horizontal ? QPointF(by, 0) : QPointF(0, by));
    viewScrolled(before);
}

void PictureBox::setOverlay(const QImage& part, QPoint at, const QRect& boxRect) {
    clearOverlay();
    m_overlayBox = boxRect & m_shown.rect();
    draw(part, at, m_overlayBox);
}

void PictureBox::clearOverlay() {
    if (m_overlayBox.isEmpty()) return;
    const QRect area = m_overlayBox;
    m_overlayBox = QRect();
    draw(source(), QPoint(0, 0), area);
}

void PictureBox::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    emit mouseLeft();
}

QSize PictureBox::sizeHint() const { return innerSize() + QSize(2 * kBorder, 2 * kBorder); }

QSize PictureBox::innerSize() const {
    return QSize(std::max(0, width() - 2 * kBorder), std::max(0, height() - 2 * kBorder));
}

QSize PictureBox::deviceInnerSize() const {
    const QSize inner = innerSize();
    return QSize(int(std::ceil(inner.width() * m_ratio)), int(std::ceil(inner.height() * m_ratio)));
}

void PictureBox::fitToSource() {
    m_ratio = devicePixelRatioF();
    const QSize device = deviceInnerSize();
    if (m_shown.size() != device) {
        m_shown = QImage(device, kShownFormat);
        m_shown.fill(m_backColor);
    }
    m_shown.setDevicePixelRatio(m_ratio);
    m_view.setBoxSize(device);
    m_view.setCanvasSize(shownSize());
    if (m_autoSize && !source().isNull()) {
        // the image fills its box: each pixel as many device pixels as the screen has, or fewer when the
        // image had to be scaled down into its room
        const QSize canvas = shownSize();
        m_view.showFromTopLeft(
            std::min(double(device.width()) / canvas.width(), double(device.height()) / canvas.height()));
    }
    placeScrollBars();
    viewChanged();
}

void PictureBox::resizeEvent(QResizeEvent*) {
    if (deviceInnerSize() != m_shown.size() || devicePixelRatioF() != m_ratio) fitToSource();
    else placeScrollBars();
}

void PictureBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // moved to a screen of another scale
    if (event->type() == QEvent::ScreenChangeInternal && devicePixelRatioF() != m_ratio) fitToSource();
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect inner(QPoint(kBorder, kBorder), innerSize());
    const QRect dirty = event->rect() & inner;
    // The view is drawn in device pixels, so at any whole scale factor it is put on the screen pixel for
    // pixel; at a fractional one, whose inner area is not a whole number of device pixels, smoothed.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_ratio != std::floor(m_ratio));
    if (!dirty.isEmpty()) {
        painter.setClipRect(dirty);
        painter.drawImage(QRectF(inner.topLeft(), QSizeF(m_shown.size()) / m_ratio), m_shown);
        painter.setClipping(false);
    }
    if (!m_outline.isEmpty()) {
        // dashed black on white, seen on any picture
        const QRectF box = outlineBox().adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setClipRect(inner);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(box);
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.drawRect(box);
        painter.setClipping(false);
    }
    if (!m_autoSize && !m_view.isDefault()) {
        // the zoom, small in the bottom-right corner, while the view is not the default one
        const QString label = CanvasView::zoomText(m_view.zoom());
        QFont small = font();
        small.setPixelSize(10);
        painter.setFont(small);
        const QRect text = painter.fontMetrics().boundingRect(label).adjusted(-3, -1, 3, 1);
        // clear of the scroll bars, which lie over the inner area's edges
        const int right = inner.right() - (m_vertical->isVisible() ? m_vertical->width() : 0);
        const int bottom = inner.bottom() - (m_horizontal->isVisible() ? m_horizontal->height() : 0);
        const QRect corner(right - text.width() - 2, bottom - text.height() - 2, text.width(), text.height());
        if (corner.intersects(event->rect())) {
            painter.fillRect(corner, QColor(0, 0, 0, 160));
            painter.setPen(Qt::white);
            painter.drawText(corner, Qt::AlignCenter, label);
        }
    }
    if (inner.contains(event->rect())) return;
    // A two-pixel sunken edge, as classic picture boxes have: shadow above and left, light below and
    // right; with the focus, two rings that show it. Filled as rectangles, which cover every device
    // pixel at any scale factor, where lines leave a hairline at fractional ones.
    const int w = width(), h = height();
    auto edge = [&](int inset, QColor topLeft, QColor bottomRight) {
        painter.fillRect(QRect(inset, inset, w - 2 * inset, 1), topLeft);
        painter.fillRect(QRect(inset, inset, 1, h - 2 * inset), topLeft);
        painter.fillRect(QRect(inset, h - 1 - inset, w - 2 * inset, 1), bottomRight);
        painter.fillRect(QRect(w - 1 - inset, inset, 1, h - 2 * inset), bottomRight);
    };
    if (hasFocus()) {
        // Two rings, the highlight outside and black or white inside, whichever stands out more from it:
        // the highlight shows against the window's grey and against a dark picture, the inner ring
        // against a light one (a blue sky hides a blue frame).
        const QColor focus = palette().color(QPalette::Active, QPalette::Highlight);
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        const double luminance =
            0.2126 * linear(focus.redF()) + 0.7152 * linear(focus.greenF()) + 0.0722 * linear(focus.blueF());
        // the luminance at which black and white contrast with it equally
        const QColor inner = luminance > 0.179 ? Qt::black : Qt::white;
        edge(0, focus, focus);
        edge(1, inner, inner);
        return;
    }
    edge(0, palette().color(QPalette::Mid), palette().color(QPalette::Light));
    edge(1, palette().color(QPalette::Shadow), palette().color(QPalette::Midlight));
}

QPointF PictureBox::devicePosition(const QSinglePointEvent* event) const {
    // Qt hands a widget its pointer position rounded to whole logical pixels, which at a scale factor of
    // 2 is every other device pixel; the position in the window keeps the fraction. It is used where it
    // agrees with the widget's own to within that rounding (an event made by hand may carry no window
    // position of its own).
    QPointF at = event->position();
    const QPointF exact = event->scenePosition() - QPointF(mapTo(window(), QPoint(0, 0)));
    if (std::abs(exact.x() - at.x()) <= 1.0 && std::abs(exact.y() - at.y()) <= 1.0) at = exact;
    return (at - QPointF(kBorder, kBorder)) * m_ratio;
}

QPointF PictureBox::canvasPoint(const QSinglePointEvent* event) const {
    return m_view.toCanvas(devicePosition(event));
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    const QPointF p = devicePosition(event);
    // Presses on the border are not on the picture.
    if (p.x() < 0 || p.y() < 0 || p.x() >= innerSize().width() * m_ratio || p.y() >= innerSize().height() * m_ratio)
        return;
    setFocus(Qt::MouseFocusReason);
    if (m_panMode && event->button() == Qt::LeftButton) {
        m_panning = true;
        m_panFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (event->button() == Qt::LeftButton && onOutlineFrame(event->position())) {
        m_draggingOutline = true;
        m_outlineFrom = canvasPoint(event);
        m_outlineShift = QPoint();
        return;
    }
    m_pressedInside = true;
    const QPointF c = canvasPoint(event);
    emit mouseDown(ButtonBits(event->button()), ShiftBits(event->modifiers()), float(c.x()), float(c.y()));
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    if (m_draggingOutline) {
        const QPointF by = canvasPoint(event) - m_outlineFrom;
        const QPoint shift(int(std::lround(by.x())), int(std::lround(by.y())));
        if (shift != m_outlineShift) {
            update(outlineBox().toAlignedRect().adjusted(-1, -1, 1, 1));
            m_outlineShift = shift;
            update(outlineBox().toAlignedRect().adjusted(-1, -1, 1, 1));
        }
        return;
    }
    if (m_panning) {
        const QPoint before = m_view.boxOrigin();
        m_view.scrollBy((m_panFrom - event->position()) * m_ratio);
        m_panFrom = event->position();
        viewScrolled(before);
        return;
    }
    if (!m_pressedInside) {
        // hovering, or a drag begun on the border (which is not on the picture)
        const QPointF inner = devicePosition(event);
        const bool over = inner.x() >= 0 && inner.y() >= 0 && inner.x() < innerSize().width() * m_ratio &&
                          inner.y() < innerSize().height() * m_ratio;
        if (event->buttons() == Qt::NoButton && over) {
            const QPointF c = canvasPoint(event);
            emit mouseHover(float(c.x()), float(c.y()));
        } else if (!over) {
            emit mouseLeft();
        }
        return;
    }
    const QPointF c = canvasPoint(event);
    emit mouseMove(ButtonBits(event->buttons()), ShiftBits(event->modifiers()), float(c.x()), float(c.y()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    if (m_draggingOutline) {
        if (event->button() != Qt::LeftButton) return;
        m_draggingOutline = false;
        const QPoint shift = std::exchange(m_outlineShift, QPoint());
        update();
        if (!shift.isNull()) emit outlineDragged(shift.x(), shift.y());
        return;
    }
    if (m_panning) {
        if (event->button() == Qt::LeftButton) {
            m_panning = false;
            unsetCursor();
        }
        return;
    }
    const QPointF c = canvasPoint(event);
    if (event->buttons() == Qt::NoButton) m_pressedInside = false;
    emit mouseUp(ButtonBits(event->button()), ShiftBits(event->modifiers()), float(c.x()), float(c.y()));
}

void PictureBox::wheelEvent(QWheelEvent* event) {
    if (m_autoSize) return QWidget::wheelEvent(event);
    const QPoint angle = event->angleDelta();
    const QPointF at = devicePosition(event);
    event->accept();
    if (event->modifiers() & Qt::ControlModifier) {
        const int steps = angle.y() > 0 ? 1 : angle.y() < 0 ? -1 : 0;
        if (steps != 0) m_view.zoomStep(steps, at);
        return viewChanged();
    }
    // a notch scrolls 48 box pixels; Shift turns the wheel sideways
    const double notches = (angle.y() != 0 ? angle.y() : angle.x()) / 120.0;
    const double pixels = -notches * 48.0 * m_ratio;
    const QPoint before = m_view.boxOrigin();
    m_view.scrollBy(event->modifiers() & Qt::ShiftModifier || angle.y() == 0 ? QPointF(pixels, 0)
                                                                             : QPointF(0, pixels));
    viewScrolled(before);
}

void PictureBox::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedPicture(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void PictureBox::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppedPicture(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void PictureBox::dropEvent(QDropEvent* event) {
    const QString path = DroppedPicture(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    emit pictureDropped(path);
}

void PictureBox::setOutline(const QRect& canvasRect) {
    if (canvasRect == m_outline) return;
    m_outline = canvasRect;
    m_draggingOutline = false;
    m_outlineShift = QPoint();
    update();
}

QRectF PictureBox::outlineBox() const {
    const QRect device = m_view.boxRectOf(m_outline.translated(m_outlineShift));
    return QRectF(QPointF(kBorder, kBorder) + QPointF(device.topLeft()) / m_ratio, QSizeF(device.size()) / m_ratio);
}

bool PictureBox::onOutlineFrame(QPointF widgetPoint) const {
    if (m_outline.isEmpty()) return false;
    // a few pixels either side of the frame line: enough to catch it, not the picture inside
    constexpr qreal kReach = 4;
    const QRectF box = outlineBox();
    return box.adjusted(-kReach, -kReach, kReach, kReach).contains(widgetPoint) &&
           !box.adjusted(kReach, kReach, -kReach, -kReach).contains(widgetPoint);
}
