#include "picture_box.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <bit>

#include "picture_loader.h"

static_assert(std::endian::native == std::endian::little,
              "the canvas is painted in place as 0xXXBBGGRR words, which needs a little-endian machine");

namespace {

// The canvas format whose 32-bit words, read on a little-endian machine, are the engine's 0xFFBBGGRR.
constexpr QImage::Format kCanvasFormat = QImage::Format_RGBX8888;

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

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StaticContents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    rebuildCanvas();
}

void PictureBox::setBackColor(QColor color) {
    m_backColor = color;
    rebuildCanvas();
}

void PictureBox::setPicture(const QImage& picture) {
    m_picture = picture;
    if (m_autoSize) resize(m_picture.size() + QSize(2 * kBorder, 2 * kBorder));
    rebuildCanvas();
}

void PictureBox::Cls() { rebuildCanvas(); }

mdlTavik::Surface PictureBox::hDC() {
    if (m_canvas.isNull()) return {};
    return mdlTavik::Surface(reinterpret_cast<std::uint32_t*>(m_canvas.bits()), m_canvas.width(),
                             m_canvas.height(), m_canvas.bytesPerLine() / 4);
}

void PictureBox::setCanvasPart(const QImage& part, QPoint at) {
    QPainter painter(&m_canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, part);
    painter.end();
    update(QRect(at, part.size()).translated(kBorder, kBorder));
}

void PictureBox::canvasChanged(const mdlTavik::ChangedRect& changed) {
    if (changed.isEmpty()) return;
    update(QRect(changed.x + kBorder, changed.y + kBorder, changed.width, changed.height));
}

QSize PictureBox::sizeHint() const { return m_canvas.size() + QSize(2 * kBorder, 2 * kBorder); }

QSize PictureBox::innerSize() const {
    return QSize(std::max(0, width() - 2 * kBorder), std::max(0, height() - 2 * kBorder));
}

void PictureBox::rebuildCanvas() {
    const QSize inner = innerSize();
    QImage canvas(inner, kCanvasFormat);
    canvas.fill(m_backColor);
    if (!m_picture.isNull() && !inner.isEmpty()) {
        QPainter painter(&canvas);
        painter.drawImage(QPoint(0, 0), m_picture);
    }
    m_canvas = canvas;
    update();
}

void PictureBox::resizeEvent(QResizeEvent*) {
    if (innerSize() != m_canvas.size()) rebuildCanvas();
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect inner(kBorder, kBorder, m_canvas.width(), m_canvas.height());
    const QRect dirty = event->rect() & inner;
    if (!dirty.isEmpty()) painter.drawImage(dirty, m_canvas, dirty.translated(-kBorder, -kBorder));
    if (inner.contains(event->rect())) return;
    // A two-pixel sunken edge, as classic picture boxes have: shadow above and left, light below and right.
    const int w = width() - 1, h = height() - 1;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, 0, w, 0);
    painter.drawLine(0, 0, 0, h);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawLine(1, 1, w - 1, 1);
    painter.drawLine(1, 1, 1, h - 1);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, h, w, h);
    painter.drawLine(w, 0, w, h);
    painter.setPen(palette().color(QPalette::Midlight));
    painter.drawLine(1, h - 1, w - 1, h - 1);
    painter.drawLine(w - 1, 1, w - 1, h - 1);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    const QPointF p = event->position() - QPointF(kBorder, kBorder);
    // Presses on the border are not on the picture.
    if (p.x() < 0 || p.y() < 0 || p.x() >= m_canvas.width() || p.y() >= m_canvas.height()) return;
    setFocus(Qt::MouseFocusReason);
    m_pressedInside = true;
    emit mouseDown(ButtonBits(event->button()), ShiftBits(event->modifiers()), float(p.x()), float(p.y()));
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    // A drag begun on the border is not on the picture.
    if (!m_pressedInside) return;
    const QPointF p = event->position() - QPointF(kBorder, kBorder);
    emit mouseMove(ButtonBits(event->buttons()), ShiftBits(event->modifiers()), float(p.x()), float(p.y()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF p = event->position() - QPointF(kBorder, kBorder);
    if (event->buttons() == Qt::NoButton) m_pressedInside = false;
    emit mouseUp(ButtonBits(event->button()), ShiftBits(event->modifiers()), float(p.x()), float(p.y()));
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
