#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "canvas_view.h"
#include "display_transform.h"

// A picture box: a 2-pixel sunken border around an inner area that shows an image it does not own: the
// document's canvas, or its mask. The box is a view: it draws the image again where it is told the image
// changed, and keeps no copy of it, so painting stays through every repaint by the toolkit.
//
// A box with auto-size takes its image's size (plus the border) and shows it as it is (scaled down when
// the image passes the box's size limit). One without keeps its own size and shows a view of the image
// that can be scrolled and zoomed (CanvasView), with scroll bars over its edges while the image reaches
// beyond it. At the default view, the one after every new picture, the inner area shows the image at
// 1:1 from its top-left pixel, as a classic picture box does.
//
// The view is drawn at the screen's own resolution: at 100 % an image pixel is a device pixel, and the
// view's coordinates (its box size, boxRectOf, footprint, setOverlay) are device pixels of the inner
// area. Pointer positions are taken in device pixels and mapped from there, so at 100 % a click at any
// device pixel, odd or even, is at the image pixel shown under it, at every scale factor as at 1.
class PictureBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBorder = 2;
    // A redraw of at least this many box pixels (a full one of a large box) is split into bands of rows
    // across the engine's threads. Smaller ones, such as the part a stamp changed, stay on one thread:
    // they read pixels the stamp has just written, which the other cores would have to fetch.
    static constexpr qint64 kParallelDrawPixels = 262144;
    static constexpr int kBandRows = 16;

    explicit PictureBox(QWidget* parent = nullptr);

    void setAutoSize(bool autoSize) { m_autoSize = autoSize; }
    bool autoSize() const { return m_autoSize; }
    // The most an auto-sized box may grow to (border included): a larger picture is shown scaled down
    // to fit, its aspect kept, while its canvas keeps every pixel.
    void setAutoSizeLimit(QSize limit) { m_autoSizeLimit = limit; }
    void setBackColor(QColor color);

    // The image shown, owned elsewhere and kept alive while shown; null for none.
    void setSource(const QImage* image);
    // Where the box shows more than the image, from its top-left: the size shown, asked again whenever
    // the image is replaced, and what lies beyond the image within it (the margin beside a picture
    // smaller than the box). Without, the image alone.
    void setMargin(std::function<QSize()> shownSize, CanvasView::Beyond beyond);
    // The image's pixels in `area` changed: only the part of the view that shows them is drawn again.
    void sourceChanged(const QRect& area);
    // The image was replaced whole, perhaps by one of another size (which brings the view back to its
    // default).
    void sourceReplaced();
    // The colour profile of the image's values (empty for sRGB): shown through it on the screen. Takes
    // effect at the next drawing.
    void setPictureProfile(const QByteArray& profile);
    // How the image's values become the screen's.
    const DisplayTransform& displayTransform() const { return m_displayTransform; }
    // Offers picture files dropped on the box through pictureDropped(); anything else is refused.
    void setAcceptsPictureDrops(bool accepts) { setAcceptDrops(accepts); }

    // The inner size in image pixels: the size of the image shown, with its margin.
    int ScaleWidth() const { return shownSize().width(); }
    int ScaleHeight() const { return shownSize().height(); }
    // What the inner area shows now: the view of the image.
    const QImage& shown() const { return m_shown; }

    // The view, for boxes without auto-size. After changing it, call viewChanged().
    const CanvasView& view() const { return m_view; }
    CanvasView& view() { return m_view; }
    void viewChanged();
    // Shows `part` of the image (image pixels from `at`, covering view().footprint(boxRect)) in the box
    // pixels of `boxRect` instead of the image, until clearOverlay() or any change of the view. The image
    // itself is untouched.
    void setOverlay(const QImage& part, QPoint at, const QRect& boxRect);
    void clearOverlay();
    bool hasOverlay() const { return !m_overlayBox.isEmpty(); }
    // Outlines `canvasRect` over the view (the stroke the Glows panel has selected); empty for none. A left
    // press on the outline's frame drags it instead of painting: outlineDragged() on the release.
    void setOutline(const QRect& canvasRect);
    QRect outline() const { return m_outline; }
    // While true, a left drag moves the view instead of painting (Space held, say).
    void setPanMode(bool pan) { m_panMode = pan; }

    QSize sizeHint() const override;
    // The screen's device pixels per logical pixel the view is drawn for.
    qreal ratio() const { return m_ratio; }

signals:
    // Button and shift as bit sets (1 left, 2 right, 4 middle; 1 shift, 2 control, 4 alt); x and y in
    // image pixels (fractional when the view is zoomed).
    void mouseDown(int button, int shift, float x, float y);
    void mouseMove(int button, int shift, float x, float y);
    void mouseUp(int button, int shift, float x, float y);
    // The pointer moved over the inner area with no button held (with mouse tracking on), and left it.
    void mouseHover(float x, float y);
    void mouseLeft();
    void pictureDropped(const QString& path);
    // The outline was dragged by (dx, dy) whole canvas pixels.
    void outlineDragged(int dx, int dy);
    // The view was moved or zoomed.
    void viewMoved();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QSize innerSize() const;
    QSize deviceInnerSize() const;
    // Schedules a repaint of the logical pixels over `device`, device pixels of the inner area.
    void updateDevice(const QRect& device);
    void placeScrollBars();
    void syncScrollBars();
    void scrolledTo(Qt::Orientation along, int value);
    const QImage& source() const;
    QSize shownSize() const { return m_shownSize ? m_shownSize() : source().size(); }
    void fitToSource();
    // After the view moved without zooming (a pan, the wheel, a scroll bar) from box origin `before`:
    // what stays in sight is moved, and only what comes into view is drawn, where the view moves by whole
    // box pixels; else all of it is drawn again.
    void viewScrolled(QPoint before);
    // Draws the box pixels of `box` from `image` (image pixels from `at`), through the display transform.
    void draw(const QImage& image, QPoint at, const QRect& box);
    // No pixel drawn is known any more: the view changed whole, moved, or is shown through another transform.
    void forgetDrawn();
    // Where the pointer of `event` is, in device pixels of the inner area.
    QPointF devicePosition(const class QSinglePointEvent* event) const;
    QPointF canvasPoint(const class QSinglePointEvent* event) const;
    // Where the outline (moved by the drag under way) lies, in the widget's logical pixels.
    QRectF outlineBox() const;
    bool onOutlineFrame(QPointF widgetPoint) const;

    const QImage* m_source = nullptr;
    std::function<QSize()> m_shownSize;
    CanvasView::Beyond m_beyond;
    QImage m_shown;
    // Through a transform with tables, the inner area's pixels as drawn before they were converted (see
    // CanvasView::Through), on m_drawnPixels, in the rows m_drawnRows marks (the others not yet filled
    // since the view last changed whole); null otherwise.
    QImage m_drawn;
    std::vector<quint32> m_drawnPixels;
    std::vector<uchar> m_drawnRows;
    CanvasView m_view;
    QColor m_backColor = Qt::white;
    bool m_autoSize = false;
    QSize m_autoSizeLimit;
    bool m_pressedInside = false;
    bool m_panMode = false;
    bool m_panning = false;
    QPointF m_panFrom;
    QRect m_overlayBox;
    QRect m_outline;
    bool m_draggingOutline = false;
    QPointF m_outlineFrom;  // the canvas point the drag began at
    QPoint m_outlineShift;  // whole canvas pixels dragged so far
    DisplayTransform m_displayTransform;
    qreal m_ratio = 1.0;
    class QScrollBar* m_horizontal = nullptr;
    class QScrollBar* m_vertical = nullptr;
    bool m_syncing = false;
};
