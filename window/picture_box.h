#pragma once

#include <QImage>
#include <QWidget>

#include "canvas_view.h"
#include "changed_rect.h"
#include "surface.h"

// A picture box: a 2-pixel sunken border around an inner area. It holds a stored picture and a canvas:
// the picture at its own size from the top-left over the background colour, plus whatever was painted
// on it since. Painting stays through every repaint by the toolkit; only setting the picture again or
// clearing (Cls) removes it.
//
// A box with auto-size takes its picture's size (plus the border) and shows its canvas as it is (scaled
// down when the picture passes the box's size limit). One
// without keeps its own size; its canvas is the whole picture (at least the inner area, the background
// colour beside a smaller picture), and it shows a view of it that can be scrolled and zoomed
// (CanvasView). At the default view, the one after every new picture, the inner area shows the canvas
// at 1:1 from its top-left pixel, as a classic picture box does.
class PictureBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBorder = 2;

    explicit PictureBox(QWidget* parent = nullptr);

    void setAutoSize(bool autoSize) { m_autoSize = autoSize; }
    bool autoSize() const { return m_autoSize; }
    // The most an auto-sized box may grow to (border included): a larger picture is shown scaled down
    // to fit, its aspect kept, while its canvas keeps every pixel.
    void setAutoSizeLimit(QSize limit) { m_autoSizeLimit = limit; }
    void setBackColor(QColor color);

    // Replaces the stored picture and shows it without any painting, at the default view.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }
    // Shows the stored picture again, without the painting; the view stays where it is. Only the part
    // painted since (paintedArea()) is put back, from the picture as first drawn, so this costs what was
    // painted, not the whole picture.
    void Cls();
    // The part of the canvas that may differ from the stored picture as first drawn.
    QRect paintedArea() const { return m_painted; }
    // Puts back a stored picture without touching the canvas (for undo).
    void restorePicture(const QImage& picture) { m_picture = picture; }
    // Puts back a whole canvas (for undo); a canvas of another size brings the view back to its default.
    void restoreCanvas(const QImage& canvas);
    // Offers picture files dropped on the box through pictureDropped(); anything else is refused.
    void setAcceptsPictureDrops(bool accepts) { setAcceptDrops(accepts); }

    // The drawing surface of the canvas, in canvas pixels.
    mdlTavik::Surface hDC();
    int ScaleWidth() const { return m_canvas.width(); }
    int ScaleHeight() const { return m_canvas.height(); }
    // The whole canvas, painting included.
    const QImage& canvas() const { return m_canvas; }
    void setCanvasPart(const QImage& part, QPoint at);
    // What the inner area shows now: the view of the canvas.
    const QImage& shown() const { return m_shown; }

    // Tells the box which part of its canvas was painted on, so only the part of the view that shows it
    // is drawn again.
    void canvasChanged(const mdlTavik::ChangedRect& changed);

    // The view, for boxes without auto-size. After changing it, call viewChanged().
    const CanvasView& view() const { return m_view; }
    CanvasView& view() { return m_view; }
    void viewChanged();
    // Shows `part` of a canvas (canvas pixels from `at`, covering view().footprint(boxRect)) in the box
    // pixels of `boxRect` instead of the canvas, until clearOverlay() or any change of the view. The
    // canvas itself is untouched.
    void setOverlay(const QImage& part, QPoint at, const QRect& boxRect);
    void clearOverlay();
    bool hasOverlay() const { return !m_overlayBox.isEmpty(); }
    // While true, a left drag moves the view instead of painting (Space held, say).
    void setPanMode(bool pan) { m_panMode = pan; }

    QSize sizeHint() const override;

    // A canvas of `size` made from a picture: the picture at its own size from the top-left, `back`
    // beside it.
    static QImage canvasFor(const QImage& picture, QSize size, QColor back);

signals:
    // Button and shift as bit sets (1 left, 2 right, 4 middle; 1 shift, 2 control, 4 alt); x and y in
    // canvas pixels (fractional when the view is zoomed).
    void mouseDown(int button, int shift, float x, float y);
    void mouseMove(int button, int shift, float x, float y);
    void mouseUp(int button, int shift, float x, float y);
    // The pointer moved over the inner area with no button held (with mouse tracking on), and left it.
    void mouseHover(float x, float y);
    void mouseLeft();
    void pictureDropped(const QString& path);

protected:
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
    void rebuildCanvas();
    QPointF canvasPoint(QPointF widgetPoint) const;

    QImage m_picture;
    QImage m_base;  // the canvas as the stored picture makes it, never painted on
    QImage m_canvas;
    QRect m_painted;
    QImage m_shown;
    CanvasView m_view;
    QColor m_backColor = Qt::white;
    bool m_autoSize = false;
    QSize m_autoSizeLimit;
    bool m_pressedInside = false;
    bool m_panMode = false;
    bool m_panning = false;
    QPointF m_panFrom;
    QRect m_overlayBox;
};
