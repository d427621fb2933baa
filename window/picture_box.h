#pragma once

#include <QImage>
#include <QWidget>

#include "changed_rect.h"
#include "surface.h"

// A picture box: a 2-pixel sunken border around an inner area whose top-left pixel is (0, 0). It holds
// a stored picture and shows a canvas: the picture drawn at its own size from the top-left over the
// background colour, plus whatever was painted on it since. Painting stays on screen through every
// repaint by the toolkit; only setting the picture again or clearing (Cls) removes it.
//
// A box with auto-size takes its picture's size (plus the border); one without keeps its own size and
// cuts the picture off, leaving the background colour beside a smaller one.
class PictureBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBorder = 2;

    explicit PictureBox(QWidget* parent = nullptr);

    void setAutoSize(bool autoSize) { m_autoSize = autoSize; }
    bool autoSize() const { return m_autoSize; }
    void setBackColor(QColor color);

    // Replaces the stored picture and shows it without any painting.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }
    // Shows the stored picture again, without the painting.
    void Cls();
    // Puts back a stored picture without touching what the box shows (for undo).
    void restorePicture(const QImage& picture) { m_picture = picture; }
    // Offers picture files dropped on the box through pictureDropped(); anything else is refused.
    void setAcceptsPictureDrops(bool accepts) { setAcceptDrops(accepts); }

    // The drawing surface of what the box shows, in pixels of the inner area.
    mdlTavik::Surface hDC();
    int ScaleWidth() const { return m_canvas.width(); }
    int ScaleHeight() const { return m_canvas.height(); }
    // What the box shows, painting included.
    const QImage& canvas() const { return m_canvas; }
    void setCanvasPart(const QImage& part, QPoint at);

    // Tells the box which part of its canvas was painted on, so only that is drawn again.
    void canvasChanged(const mdlTavik::ChangedRect& changed);

    QSize sizeHint() const override;

signals:
    // Button and shift as bit sets (1 left, 2 right, 4 middle; 1 shift, 2 control, 4 alt); x and y in
    // pixels of the inner area.
    void mouseDown(int button, int shift, float x, float y);
    void mouseMove(int button, int shift, float x, float y);
    void mouseUp(int button, int shift, float x, float y);
    void pictureDropped(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QSize innerSize() const;
    void rebuildCanvas();

    QImage m_picture;
    QImage m_canvas;
    QColor m_backColor = Qt::white;
    bool m_autoSize = false;
    bool m_pressedInside = false;
};
