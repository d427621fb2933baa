// The view of a canvas in a box, without any window: mapping, zoom steps, and drawing.
#include <QTest>

#include "canvas_view.h"
#include "test_images.h"

using test_images::Detailed;

class tst_CanvasView : public QObject {
    Q_OBJECT

private slots:
    void viewMapsTheBoxOntoThePicture();
    void zoomedOutPixelsAverageTheirFootprint();
    void redrawingWhatChangedMatchesAFullRedraw_data();
    void redrawingWhatChangedMatchesAFullRedraw();
};

void tst_CanvasView::viewMapsTheBoxOntoThePicture() {
    CanvasView view;
    view.setBoxSize(QSize(400, 300));
    view.setCanvasSize(QSize(6000, 4000));
    QVERIFY(view.isDefault());
    QCOMPARE(view.toCanvas(QPointF(120, 80)), QPointF(120, 80));
    // never past the picture
    view.scrollBy(QPointF(-50, 1e9));
    QCOMPARE(view.origin(), QPointF(0, 4000 - 300));
    // at 1:1 the view sits on whole pixels
    view.scrollBy(QPointF(10.4, 0));
    QCOMPARE(view.origin().x(), 10.0);
    // zooming keeps the point under the pointer
    const QPointF before = view.toCanvas(QPointF(200, 100));
    view.zoomStep(4, QPointF(200, 100));
    QCOMPARE(view.zoom(), 2.0);
    QCOMPARE(view.toCanvas(QPointF(200, 100)), before);
    view.zoomTo(1000, QPointF());
    QCOMPARE(view.zoom(), CanvasView::kMaxZoom);
    view.fit();
    QCOMPARE(view.zoom(), 400.0 / 6000.0);
    view.zoomStep(-1, QPointF());
    QCOMPARE(view.zoom(), view.fitZoom());  // no smaller than the whole picture
    // back through the steps to exactly 1:1
    for (int i = 0; i < 40 && view.zoom() < 1.0; ++i) view.zoomStep(1, QPointF());
    QCOMPARE(view.zoom(), 1.0);
}


void tst_CanvasView::zoomedOutPixelsAverageTheirFootprint() {
    const QImage canvas = Detailed(1200, 900).convertToFormat(QImage::Format_RGBX8888);
    CanvasView view;
    view.setBoxSize(QSize(400, 300));
    view.setCanvasSize(canvas.size());
    view.fit();  // one box pixel: 3 x 3 canvas pixels
    QImage shown(400, 300, QImage::Format_RGBX8888);
    view.render(canvas, shown, shown.rect(), Qt::black);
    for (QPoint b : {QPoint(0, 0), QPoint(137, 58), QPoint(399, 299)}) {
        int sum[3] = {};
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                const QRgb c = canvas.pixel(b.x() * 3 + x, b.y() * 3 + y);
                sum[0] += qRed(c), sum[1] += qGreen(c), sum[2] += qBlue(c);
            }
        const QRgb got = shown.pixel(b);
        QCOMPARE(qRed(got), (sum[0] + 4) / 9);
        QCOMPARE(qGreen(got), (sum[1] + 4) / 9);
        QCOMPARE(qBlue(got), (sum[2] + 4) / 9);
    }
    // a part drawn again alone gives the same pixels as the whole
    QImage part = shown;
    part.fill(Qt::red);
    view.render(canvas, part, QRect(100, 50, 60, 40), Qt::black);
    QCOMPARE(part.copy(100, 50, 60, 40), shown.copy(100, 50, 60, 40));
}


void tst_CanvasView::redrawingWhatChangedMatchesAFullRedraw_data() {
    QTest::addColumn<int>("zoomSteps");  // quarter octaves from 1:1
    QTest::addColumn<QPointF>("scroll");
    for (int steps : {-6, -1, 0, 3, 4, 7, 8, 9, 12, 15, 20})
        for (QPointF scroll : {QPointF(0, 0), QPointF(37.3, 51.7)})
            QTest::addRow("zoom %g%%, scrolled %g", std::exp2(steps / 4.0) * 100, scroll.x())
                << steps << scroll;
}

// Only the box pixels over a changed rectangle of the canvas are drawn again; they must reach every box
// pixel that shows any of its pixels, at every zoom and scroll, down to the last column and row.
void tst_CanvasView::redrawingWhatChangedMatchesAFullRedraw() {
    QFETCH(int, zoomSteps);
    QFETCH(QPointF, scroll);
    QImage canvas = test_images::Rgbx(Detailed(900, 700));
    CanvasView view;
    view.setBoxSize(QSize(411, 272));
    view.setCanvasSize(canvas.size());
    view.zoomStep(zoomSteps, QPointF());
    view.scrollBy(scroll);
    QImage shown(411, 272, QImage::Format_RGBX8888);
    view.render(canvas, shown, shown.rect(), Qt::black);
    const QPoint centre = view.toCanvas(QPointF(205.3, 136.6)).toPoint();
    for (QSize size : {QSize(1, 1), QSize(3, 2), QSize(17, 9)}) {
        // every pixel of the rectangle changes, its edges included
        const QRect changed(centre, size);
        for (int y = changed.top(); y <= changed.bottom(); ++y)
            for (int x = changed.left(); x <= changed.right(); ++x) canvas.setPixel(x, y, ~canvas.pixel(x, y));
        view.render(canvas, shown, view.boxRectOf(changed), Qt::black);
        QImage whole(411, 272, QImage::Format_RGBX8888);
        view.render(canvas, whole, whole.rect(), Qt::black);
        QCOMPARE(shown, whole);
    }
}

QTEST_GUILESS_MAIN(tst_CanvasView)
#include "tst_canvasview.moc"
