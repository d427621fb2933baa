#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class MatrixShaper;

// What part of a canvas a box shows, and at what zoom: the mapping between the box's inner pixels and
// the canvas's, and the drawing of the box's pixels from the canvas.
//
// The box's top-left inner pixel shows the canvas point origin(); one box pixel spans 1 / zoom() canvas
// pixels. Zoomed in (and at 1:1) a box pixel shows the canvas pixel under its centre, so pixels are
// squares; zoomed out it shows the average of the canvas pixels its footprint covers. Where the canvas
// does not reach, the box shows its background colour. The view never scrolls past the canvas; at 1:1
// it sits on whole pixels, so a box pixel is exactly one canvas pixel, and zoomed out on whole box
// pixels.
//
// How the view follows a change of the box's size: fitted (after fit(), until any zoom or reset()), the
// whole canvas is fitted again and centred; at the default view (after reset(), until it is moved) it
// stays at the top-left; else the canvas point at the box's centre stays there. Except at the default
// view, a canvas narrower or shorter than the box at the zoom shown is centred across it.
class CanvasView {
public:
    static constexpr double kMaxZoom = 32.0;
    // The most canvas columns a zoomed-out drawing sums at once (besides a single box pixel's, wider).
    static constexpr int kRunColumns = 2048;

    // Follows the new size as said above.
    void setBoxSize(QSize size);
    // A canvas of another size brings the view back to its default.
    void setCanvasSize(QSize size);
    QSize boxSize() const { return m_box; }
    QSize canvasSize() const { return m_canvas; }

    double zoom() const { return m_zoom; }
    // The zoom as the window writes it: in whole percent ("119%"), but below 1% in two significant
    // digits ("0.0068%"), so the fit of a thin picture (1 x 4,000,000) never reads "0%".
    static QString zoomText(double zoom);
    QPointF origin() const { return m_origin; }
    // 1:1 with the canvas's top-left pixel at the box's top-left: the view after every new background.
    bool isDefault() const { return m_zoom == 1.0 && m_origin == QPointF(0, 0) && m_follow != Follow::Fit; }
    void reset();
    // The smallest zoom: enough to see the whole canvas (never above 1:1).
    double fitZoom() const;
    // The whole canvas in the box at fitZoom(), centred, from now on at every size of the box until the
    // next zoom or reset().
    void fit();
    bool isFitted() const { return m_follow == Follow::Fit; }
    // Zooms to `zoom` (clamped to fitZoom() .. kMaxZoom, or down to the zoom shown where that is less)
    // keeping the canvas point under `boxPoint` there.
    void zoomTo(double zoom, QPointF boxPoint);
    // One step in or out (steps of a quarter octave; 1:1 is always a step), about `boxPoint`.
    void zoomStep(int steps, QPointF boxPoint);
    // The canvas at `zoom` from its top-left pixel, kept there at every size of the box: how an image that
    // sizes its box is shown.
    void showFromTopLeft(double zoom);
    // Moves the view by `boxPixels`, as a scroll bar would; fitted, the whole canvas is in view already.
    void scrollBy(QPointF boxPixels);

    // Zoomed out (and at 1:1) the view sits on whole box pixels: its origin is this box pixel of the
    // canvas shown whole at the zoom, and moving it by whole box pixels moves what each box pixel shows
    // to the box pixel as far away, unchanged.
    QPoint boxOrigin() const;
    bool movesByWholeBoxPixels() const { return m_zoom <= 1.0; }
    // Where a point of the box's inner area lies on the canvas, in canvas pixels (fractional when zoomed).
    QPointF toCanvas(QPointF boxPoint) const;
    // The box pixels that show any of the canvas pixels in `canvasRect`, clipped to the box.
    QRect boxRectOf(const QRect& canvasRect) const;

    // The canvas's pixels that an image drawn from does not hold (the margin beside a picture smaller
    // than the canvas shown): those of row `y` from `x0` up to `x1`, as opaque 0xFFBBGGRR words, into
    // `out`. Called from several threads at once when a large area is drawn.
    using Beyond = std::function<void(int y, int x0, int x1, quint32* out)>;

    // Draws the box pixels of `boxRect` (inner coordinates) into `shown`, a box-sized RGBX8888 image, from
    // `canvas` (RGBX8888); `back` where the canvas does not reach. With a `part` of the canvas instead,
    // whose pixel (0, 0) is canvas pixel partAt, it must cover partFootprint(boxRect), or `beyond` give
    // what it does not. `through`, where given, converts the box pixels for the screen (see Through).
    void render(const QImage& canvas, QImage& shown, const QRect& boxRect, QColor back) const {
        render(canvas, QPoint(0, 0), shown, boxRect, back);
    }
    // How render() makes the screen's pixels from those it draws: each row converted by `tables` as soon as
    // it is drawn (the background too), which gives what their apply() would make of the area drawn
    // without them. With `drawn`, a box-sized RGBX8888 image of the box pixels as drawn before conversion
    // (where they are known), a pixel drawn as `drawn` holds it is not converted again but keeps what
    // `shown` has, and `drawn` is given the new ones: of the pixels a stamp's move redraws at fit, nine in
    // ten come out as they were. Every pixel drawn has 0xFF in its fourth byte, so a word of 0 there is
    // a pixel not known.
    struct Through {
        const MatrixShaper& tables;
        QImage* drawn = nullptr;
    };
    void render(const QImage& part, QPoint partAt, QImage& shown, const QRect& boxRect, QColor back,
                const Beyond& beyond = {}, const Through* through = nullptr) const;
    // The canvas pixels the box pixels of `boxRect` are drawn from, clipped to the canvas.
    QRect footprint(const QRect& boxRect) const;

private:
    enum class Follow { TopLeft, Fit, Centre };
    template <bool Converted>
    void renderRows(const QImage& part, QPoint partAt, QImage& shown, const QRect& boxRect, QColor back,
                    const Beyond& beyond, const Through* through) const;
    void clampOrigin();

    Follow m_follow = Follow::TopLeft;
    QSize m_box;
    QSize m_canvas;
    double m_zoom = 1.0;
    QPointF m_origin;
    QPointF m_centre;  // the canvas point the view was last moved or zoomed to put at the box's centre
};
