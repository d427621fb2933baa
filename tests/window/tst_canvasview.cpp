// The view of a canvas in a box: mapping, zoom steps, and drawing; and a picture box moving it.
#include <QColorSpace>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <cstring>

#include "canvas_view.h"
#include "color_management.h"
#include "photo_fixtures.h"
#include "picture_box.h"
#include "test_images.h"

using test_images::Detailed;

class tst_CanvasView : public QObject {
    Q_OBJECT

private slots:
    void viewMapsTheBoxOntoThePicture();
    void theZoomIsWrittenInPercent_data();
    void theZoomIsWrittenInPercent();
    void theViewFollowsItsBox_data();
    void theViewFollowsItsBox();
    void zoomedOutPixelsAverageTheirFootprint();
    void everyZoomedOutPixelIsItsFootprintsAverage_data();
    void everyZoomedOutPixelIsItsFootprintsAverage();
    void aMovedViewShowsWhatItWouldDrawAfresh_data();
    void aMovedViewShowsWhatItWouldDrawAfresh();
    void redrawingWhatChangedMatchesAFullRedraw_data();
    void redrawingWhatChangedMatchesAFullRedraw();
    void whatLiesBeyondTheImageIsDrawnAsPartOfIt_data();
    void whatLiesBeyondTheImageIsDrawnAsPartOfIt();
    void rowsConvertedAsDrawnAreTheAreaConvertedAfter_data() { whatLiesBeyondTheImageIsDrawnAsPartOfIt_data(); }
    void rowsConvertedAsDrawnAreTheAreaConvertedAfter();
    void aBoxThroughAProfileShowsEveryPartItRedrawsConverted();
    void aBoxThroughAProfileConvertsWhatAMoveBroughtUnderAStamp_data();
    void aBoxThroughAProfileConvertsWhatAMoveBroughtUnderAStamp();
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

void tst_CanvasView::theZoomIsWrittenInPercent_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("text");
    QTest::newRow("1:1") << 1.0 << "100%";
    QTest::newRow("a quarter octave in") << 1.189207 << "119%";
    QTest::newRow("rounded up to 1%") << 0.00996 << "1%";
    QTest::newRow("just below 1%") << 0.0099 << "0.99%";
    // a 1 x 4,000,000 picture fitted into a box 272 pixels high
    CanvasView thin;
    thin.setBoxSize(QSize(411, 272));
    thin.setCanvasSize(QSize(1, 4000000));
    thin.fit();
    QTest::newRow("a thin picture's fit") << thin.zoom() << "0.0068%";
}

void tst_CanvasView::theZoomIsWrittenInPercent() {
    QFETCH(double, zoom);
    QFETCH(QString, text);
    QCOMPARE(CanvasView::zoomText(zoom), text);
}

void tst_CanvasView::theViewFollowsItsBox_data() {
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QString>("view");  // how the view was left before the box changed size
    QTest::addColumn<QString>("follows");  // "fit", "centre" (the point at the box's centre) or "top-left"
    const QSize photo(3000, 2000), small(300, 200);
    QTest::newRow("fitted photo: fitted again") << photo << "fit" << "fit";
    QTest::newRow("fitted small picture: fitted again") << small << "fit" << "fit";
    QTest::newRow("zoomed in: the centre stays") << photo << "zoom in" << "centre";
    QTest::newRow("zoomed out after a fit: the centre stays") << photo << "fit, zoom in, out" << "centre";
    QTest::newRow("actual size, scrolled: the centre stays") << photo << "scroll" << "centre";
    QTest::newRow("default view: the top-left stays") << photo << "default" << "top-left";
    QTest::newRow("small picture at actual size: the top-left stays") << small << "default" << "top-left";
    QTest::newRow("fitted, then zoomed in: no longer fitted") << photo << "fit, zoom in" << "centre";
}

// Fitted, the view fits every box again; moved or zoomed, the point it left at the box's centre stays there
// (as far as the picture reaches, through boxes of every size on the way); at
// the default view the top-left stays. A picture leaving room across the box, but at the default view,
// is centred across it.
void tst_CanvasView::theViewFollowsItsBox() {
    QFETCH(QSize, canvas);
    QFETCH(QString, view);
    QFETCH(QString, follows);
    CanvasView v;
    v.setBoxSize(QSize(411, 272));
    v.setCanvasSize(canvas);
    const QPointF middle(205.5, 136);
    if (view.startsWith("fit")) v.fit();
    if (view.contains("zoom in")) v.zoomStep(2, middle + QPointF(40, -30));
    if (view.endsWith("out")) v.zoomStep(-1, middle);
    if (view == "scroll") v.scrollBy(QPointF(700, 300));
    QCOMPARE(v.isFitted(), follows == "fit");
    const double zoom = v.zoom();
    // where the view was left, whatever boxes it went through since
    const QPointF centre = v.toCanvas(middle);
    for (QSize box : {QSize(1500, 900), QSize(300, 500), QSize(1915, 955), QSize(411, 272)}) {
        v.setBoxSize(box);
        const QString at = QStringLiteral("box %1 x %2").arg(box.width()).arg(box.height());
        const QSizeF shown = QSizeF(canvas) * v.zoom();
        const double pixel = 1 / v.zoom() + 1e-9;  // the view sits on whole pixels of the box or canvas
        if (follows == "fit") {
            QVERIFY2(v.zoom() == v.fitZoom() && v.isFitted(), qPrintable(at));
        } else {
            QVERIFY2(v.zoom() == zoom, qPrintable(at));  // the zoom chosen stays
        }
        if (follows == "top-left") {
            QVERIFY2(v.origin().x() >= 0 && v.origin().y() >= 0, qPrintable(at));
            if (shown.width() <= box.width()) QVERIFY2(v.origin().x() == 0, qPrintable(at));
            if (shown.height() <= box.height()) QVERIFY2(v.origin().y() == 0, qPrintable(at));
            continue;
        }
        // across each side: centred where the picture leaves room, else the old centre kept (as far as
        // the picture reaches)
        const QPointF now = v.toCanvas(QPointF(box.width(), box.height()) / 2);
        auto check = [&](double got, double old, double side, double boxSide, int canvasSide) {
            if (side <= boxSide || follows == "fit") return std::abs(got - canvasSide / 2.0) <= pixel;
            const double half = boxSide / 2 / v.zoom();
            return std::abs(got - std::clamp(old, half, canvasSide - half)) <= pixel;
        };
        QVERIFY2(check(now.x(), centre.x(), shown.width(), box.width(), canvas.width()), qPrintable(at));
        QVERIFY2(check(now.y(), centre.y(), shown.height(), box.height(), canvas.height()), qPrintable(at));
    }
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

namespace {

// A picture with transparency: alpha from 0 to 255 across it, a few pixels wholly clear.
QImage Transparent(int width, int height) {
    QImage picture = test_images::Rgbx(Detailed(width, height)).convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.scanLine(y)[4 * x + 3] = uchar((x * 7 + y * 3) % 256);
    return picture;
}

// A bright picture with detail: every channel from 200 up, so that long sums are large.
QImage Bright(int width, int height) {
    QImage picture = test_images::Rgbx(Detailed(width, height));
    for (int y = 0; y < height; ++y) {
        uchar* p = picture.scanLine(y);
        for (int k = 0; k < 4 * width; ++k) p[k] = uchar(200 + p[k] % 56);
    }
    return picture;
}

// What box pixel b shows zoomed out, worked out plainly: the canvas pixels from floor((o + b) / zoom) up
// to floor((o + b + 1) / zoom) (at least one) along each axis, o the view's origin in box pixels,
// averaged and rounded to nearest; over the checkerboard by alpha; black where the canvas is not.
QRgb Footprint(const QImage& canvas, const CanvasView& view, QPoint b) {
    auto span = [&](int box, int origin, int size) {
        const int a = int(std::floor((origin + box) / view.zoom()));
        const int e = std::max(a + 1, int(std::floor((origin + box + 1) / view.zoom())));
        return std::pair(std::clamp(a, 0, size), std::clamp(e, 0, size));
    };
    const auto [x0, x1] = span(b.x(), view.boxOrigin().x(), canvas.width());
    const auto [y0, y1] = span(b.y(), view.boxOrigin().y(), canvas.height());
    if (x0 >= x1 || y0 >= y1) return qRgb(0, 0, 0);
    const bool alpha = canvas.hasAlphaChannel();
    qint64 sum[4] = {};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uchar* p = canvas.constScanLine(y) + 4 * x;
            for (int c = 0; c < 3; ++c) sum[c] += alpha ? p[c] * p[3] : p[c];
            sum[3] += p[3];
        }
    const qint64 n = qint64(x1 - x0) * (y1 - y0);
    const QPoint at = view.boxOrigin() + b;  // never negative here
    const qint64 checker = (at.x() / 8 + at.y() / 8) % 2 ? 0xCC : 0x99;
    auto mean = [&](int c) {
        if (!alpha) return int((sum[c] + n / 2) / n);
        return int((sum[c] + checker * (255 * n - sum[3]) + 255 * n / 2) / (255 * n));
    };
    return qRgb(mean(0), mean(1), mean(2));
}

}  // namespace

void tst_CanvasView::everyZoomedOutPixelIsItsFootprintsAverage_data() {
    QTest::addColumn<QImage>("canvas");
    QTest::addColumn<int>("zoomSteps");  // quarter octaves from the fit; 0 for the fit itself
    QTest::addColumn<QPointF>("scroll");
    QTest::addColumn<QSize>("box");
    const QImage photo = test_images::Rgbx(Detailed(1500, 1100));
    QTest::newRow("fitted, footprints of 3 and 4 pixels") << photo << 0 << QPointF() << QSize(411, 272);
    QTest::newRow("zoomed out and scrolled") << photo << 3 << QPointF(123.4, 77.7) << QSize(411, 272);
    QTest::newRow("transparent, scrolled") << Transparent(1500, 1100) << 2 << QPointF(51, 33) << QSize(411, 272);
    // footprints from 1 pixel wide to more than are summed without a loop of their own, their sums near
    // the most they can be
    const QImage bright = Bright(1500, 1100);
    QTest::newRow("footprints of 1 and 2 pixels") << bright << 7 << QPointF(40, 30) << QSize(411, 272);
    QTest::newRow("footprints of 5 and 6 pixels") << bright << 0 << QPointF() << QSize(270, 200);
    QTest::newRow("footprints of 7 and 8 pixels") << photo << 0 << QPointF() << QSize(200, 150);
    QTest::newRow("footprints of 10 and 11 pixels") << bright << 0 << QPointF() << QSize(150, 100);
    QTest::newRow("bright, fitted") << bright << 0 << QPointF() << QSize(411, 272);
    // footprints of 3 columns by 120 rows: more than 16-bit sums across a span hold
    QTest::newRow("narrow and tall") << Bright(3, 12000) << 0 << QPointF() << QSize(200, 100);
    // footprints of over 16,384 pixels
    QTest::newRow("bright, a few big footprints") << Bright(1000, 1000) << 0 << QPointF() << QSize(7, 6);
    // 300 rows a box row: more than the 16-bit sums of 257 rows hold
    QTest::newRow("very tall and bright") << Bright(40, 30000) << 0 << QPointF() << QSize(200, 100);
    // box columns summed in runs of canvas columns, a run's edge inside a box pixel's span or not
    QTest::newRow("very wide") << Bright(70001, 20) << 0 << QPointF() << QSize(200, 100);
    QTest::newRow("very wide, transparent, scrolled")
        << Transparent(70001, 20) << 2 << QPointF(37, 0) << QSize(200, 100);
}

// At every zoom below 1:1, drawn whole or a part at a time, and from a part of the canvas.
void tst_CanvasView::everyZoomedOutPixelIsItsFootprintsAverage() {
    QFETCH(QImage, canvas);
    QFETCH(int, zoomSteps);
    QFETCH(QPointF, scroll);
    QFETCH(QSize, box);
    CanvasView view;
    view.setBoxSize(box);
    view.setCanvasSize(canvas.size());
    view.fit();
    if (zoomSteps) view.zoomStep(zoomSteps, QPointF());
    view.scrollBy(scroll);
    QVERIFY(view.zoom() < 1.0);
    QImage shown(box, QImage::Format_RGBX8888);
    view.render(canvas, shown, shown.rect(), Qt::black);
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            if (shown.pixel(x, y) != Footprint(canvas, view, QPoint(x, y)))
                QFAIL(qPrintable(QStringLiteral("box pixel (%1, %2): %3, not %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(shown.pixel(x, y), 0, 16)
                                     .arg(Footprint(canvas, view, QPoint(x, y)), 0, 16)));
    // a part drawn from the part of the canvas it covers alone
    const QRect part(box.width() / 3, box.height() / 4, 37, 23);
    const QRect from = view.footprint(part);
    QImage again = shown;
    again.fill(Qt::red);
    view.render(canvas.copy(from), from.topLeft(), again, part, Qt::black);
    QCOMPARE(again.copy(part), shown.copy(part));
}

void tst_CanvasView::whatLiesBeyondTheImageIsDrawnAsPartOfIt_data() {
    QTest::addColumn<QImage>("canvas");
    QTest::addColumn<QSize>("image");  // the part of it, from the top-left, the image drawn from holds
    QTest::addColumn<int>("zoomSteps");  // quarter octaves from 1:1
    QTest::addColumn<QPointF>("scroll");
    const QImage detailed = test_images::Rgbx(Detailed(411, 900));
    QImage transparent = Transparent(411, 900);
    for (int y = 0; y < 900; ++y)  // opaque beyond the image, as the margin is
        for (int x = 0; x < 411; ++x)
            if (x >= 120 || y >= 700) transparent.setPixel(x, y, transparent.pixel(x, y) | 0xFF000000u);
    for (int steps : {-9, -2, 0, 5})
        for (QPointF scroll : {QPointF(0, 0), QPointF(23.3, 640.7)}) {
            QTest::addRow("narrower, zoom %d, scrolled %g", steps, scroll.y())
                << detailed << QSize(120, 900) << steps << scroll;
            QTest::addRow("smaller, zoom %d, scrolled %g", steps, scroll.y())
                << detailed << QSize(120, 700) << steps << scroll;
            QTest::addRow("shorter, zoom %d, scrolled %g", steps, scroll.y())
                << detailed << QSize(411, 250) << steps << scroll;
            QTest::addRow("transparent, zoom %d, scrolled %g", steps, scroll.y())
                << transparent << QSize(120, 700) << steps << scroll;
        }
    // wider than the canvas columns a zoomed-out row is summed in at once, a picture both ways
    QTest::newRow("wide, fitted") << test_images::Rgbx(Detailed(50000, 300)) << QSize(30001, 200) << -40
                                  << QPointF();
}

// A box draws a picture smaller than what it shows from the picture and what lies beyond it (the
// margin): it must show what drawing the two as one image shows, asking beyond the image alone.
void tst_CanvasView::whatLiesBeyondTheImageIsDrawnAsPartOfIt() {
    QFETCH(QImage, canvas);
    QFETCH(QSize, image);
    QFETCH(int, zoomSteps);
    QFETCH(QPointF, scroll);
    CanvasView view;
    view.setBoxSize(QSize(411, 272));
    view.setCanvasSize(canvas.size());
    view.zoomStep(zoomSteps, QPointF());
    view.scrollBy(scroll);
    QImage whole(411, 272, QImage::Format_RGBX8888);
    view.render(canvas, whole, whole.rect(), Qt::black);
    const QRect held(QPoint(0, 0), image);
    const QImage own = canvas.copy(held);
    bool askedWithin = false;
    const CanvasView::Beyond beyond = [&](int y, int x0, int x1, quint32* out) {
        for (int x = x0; x < x1; ++x) {
            askedWithin |= held.contains(x, y);
            out[x - x0] = reinterpret_cast<const quint32*>(canvas.constScanLine(y))[x];
        }
    };
    QImage shown(411, 272, QImage::Format_RGBX8888);
    shown.fill(Qt::red);
    view.render(own, QPoint(0, 0), shown, shown.rect(), Qt::black, beyond);
    QCOMPARE(shown, whole);
    QVERIFY(!askedWithin);
    // a part of the box alone, as a stamp redraws it
    shown.fill(Qt::red);
    const QRect part = view.boxRectOf(QRect(110, 240, 30, 30)) | QRect(200, 100, 20, 30);
    view.render(own, QPoint(0, 0), shown, part, Qt::black, beyond);
    QCOMPARE(shown.copy(part), whole.copy(part));
}

// A view drawn through a display transform's tables, each row converted as soon as it is drawn, shows
// what the transform makes of the area drawn without them: zoomed in and out, over transparency, with a
// margin, in runs, the background too, and nothing outside the area. Drawn again where the canvas
// changed, converting only the pixels drawn otherwise than before, it shows what drawing it all afresh
// would.
void tst_CanvasView::rowsConvertedAsDrawnAreTheAreaConvertedAfter() {
    QFETCH(QImage, canvas);
    QFETCH(QSize, image);
    QFETCH(int, zoomSteps);
    QFETCH(QPointF, scroll);
    const auto transform = color_management::ColorTransform::between(photo_fixtures::WideGamutProfile(), {});
    QVERIFY(transform && transform->matrixShaper());
    CanvasView view;
    view.setBoxSize(QSize(411, 272));
    view.setCanvasSize(canvas.size());
    view.zoomStep(zoomSteps, QPointF());
    view.scrollBy(scroll);
    QImage own = canvas.copy(QRect(QPoint(0, 0), image));
    const CanvasView::Beyond beyond = [&](int y, int x0, int x1, quint32* out) {
        std::memcpy(out, reinterpret_cast<const quint32*>(canvas.constScanLine(y)) + x0, size_t(x1 - x0) * 4);
    };
    const QColor back(30, 200, 90);
    auto convertedAfter = [&](const QRect& area, QImage shown) {
        view.render(own, QPoint(0, 0), shown, area, back, beyond);
        transform->apply(shown, area);
        return shown;
    };
    QImage red(411, 272, QImage::Format_RGBX8888);
    red.fill(Qt::red);
    // the whole box, and a part of it reaching past the canvas (background on some views)
    const QRect part = view.boxRectOf(QRect(100, 230, 40, 30)) | QRect(380, 250, 31, 22);
    for (const QRect& area : {QRect(0, 0, 411, 272), part}) {
        QImage shown = red;
        const CanvasView::Through through{*transform->matrixShaper()};
        view.render(own, QPoint(0, 0), shown, area, back, beyond, &through);
        QCOMPARE(shown, convertedAfter(area, red));
    }
    // drawn whole, the pixels drawn known to none; then a part drawn twice, the second time with a block
    // of the canvas changed under it
    QImage shown = red, drawn(411, 272, QImage::Format_RGBX8888);
    drawn.fill(0);
    const CanvasView::Through whole{*transform->matrixShaper()};
    view.render(own, QPoint(0, 0), shown, shown.rect(), back, beyond, &whole);
    const CanvasView::Through known{*transform->matrixShaper(), &drawn};
    const QRect around = view.boxRectOf(QRect(10, 50, 80, 60)) | part;
    view.render(own, QPoint(0, 0), shown, around, back, beyond, &known);
    QCOMPARE(shown, convertedAfter(shown.rect(), red));
    for (int y = 60; y < 90; ++y)
        for (int x = 20; x < 70; ++x) own.setPixel(x, y, own.pixel(x, y) ^ 0x00204010u);
    view.render(own, QPoint(0, 0), shown, around, back, beyond, &known);
    QCOMPARE(shown, convertedAfter(shown.rect(), red));
    QImage plain = red;
    view.render(own, QPoint(0, 0), plain, around, back, beyond);
    QCOMPARE(drawn.copy(around), plain.copy(around));
}

// A box showing its picture through a profile converts only the pixels a redraw of a part changed:
// through stamps, moves of the view, an overlay and its end, and a new profile (which a part redrawn
// then shows whole, the rest as it was), it shows what the transform makes of the view drawn afresh.
void tst_CanvasView::aBoxThroughAProfileShowsEveryPartItRedrawsConverted() {
    QImage canvas = test_images::Rgbx(Detailed(1800, 1300));
    PictureBox box;
    box.resize(411 + 2 * PictureBox::kBorder, 272 + 2 * PictureBox::kBorder);
    box.setBackColor(Qt::black);
    box.setSource(&canvas);
    box.setPictureProfile(photo_fixtures::WideGamutProfile());
    QVERIFY(box.displayTransform().rowTables());
    box.view().zoomTo(0.5, QPointF());
    box.view().scrollBy(QPointF(200, 150));
    box.viewChanged();
    auto afresh = [&](const QRect& area) {
        QImage drawn(box.shown().size(), QImage::Format_RGBX8888);
        box.view().render(canvas, drawn, drawn.rect(), Qt::black);
        box.displayTransform().apply(drawn, area);
        return drawn;
    };
    const QRect all(QPoint(0, 0), box.shown().size());
    QCOMPARE(box.shown(), afresh(all));
    auto stamp = [&](const QRect& block, quint32 by) {
        for (int y = block.top(); y <= block.bottom(); ++y)
            for (int x = block.left(); x <= block.right(); ++x) canvas.setPixel(x, y, canvas.pixel(x, y) ^ by);
        box.sourceChanged(block);
    };
    // stamps overlapping each other, then the same pixels changed back
    for (const QRect& block : {QRect(500, 450, 120, 90), QRect(580, 500, 60, 200), QRect(500, 450, 120, 90)}) {
        stamp(block, 0x00102030u);
        QCOMPARE(box.shown(), afresh(all));
    }
    // a move of the view, what stays in sight moved, and a stamp on both
    QWheelEvent wheel(QPointF(200, 130), box.mapToGlobal(QPointF(200, 130)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&box, &wheel);
    QCOMPARE(box.shown(), afresh(all));
    stamp(QRect(550, 480, 100, 150), 0x00050505u);
    QCOMPARE(box.shown(), afresh(all));
    // an overlay of a changed part, and back
    const QRect part = box.view().boxRectOf(QRect(600, 500, 80, 80));
    const QRect from = box.view().footprint(part);
    QImage over = canvas.copy(from);
    over.invertPixels();
    box.setOverlay(over, from.topLeft(), part);
    QImage overlaid = afresh(all);
    {
        QImage drawn(box.shown().size(), QImage::Format_RGBX8888);
        box.view().render(over, from.topLeft(), drawn, part, Qt::black);
        box.displayTransform().apply(drawn, part);
        for (int y = part.top(); y <= part.bottom(); ++y)
            std::memcpy(overlaid.scanLine(y) + 4 * part.left(), drawn.constScanLine(y) + 4 * part.left(), size_t(part.width()) * 4);
    }
    QCOMPARE(box.shown(), overlaid);
    box.clearOverlay();
    QCOMPARE(box.shown(), afresh(all));
    // another profile: the part redrawn shows it, every pixel of it, the rest what it showed
    const QImage before = box.shown().copy();
    box.setPictureProfile(QColorSpace(QColorSpace::AdobeRgb).iccProfile());
    const QRect block(620, 520, 40, 40);
    stamp(block, 0);
    const QRect redrawn = box.view().boxRectOf(block);
    QImage expected = before;
    const QImage now = afresh(redrawn);
    for (int y = redrawn.top(); y <= redrawn.bottom(); ++y)
        std::memcpy(expected.scanLine(y) + 4 * redrawn.left(), now.constScanLine(y) + 4 * redrawn.left(),
                    size_t(redrawn.width()) * 4);
    QVERIFY(expected != before);  // the new profile shows the part otherwise
    QCOMPARE(box.shown(), expected);
}

void tst_CanvasView::aBoxThroughAProfileConvertsWhatAMoveBroughtUnderAStamp_data() {
    QTest::addColumn<bool>("wheel");  // else the view moved and drawn whole
    QTest::newRow("a notch of the wheel") << true;
    QTest::newRow("the view drawn whole") << false;
}

// After a move of the view, a pixel a stamp draws as the one that was shown at its place before the move
// is converted all the same: what it shows there now came from elsewhere. (A picture whose top is one
// colour and the rest another; the view moved down, then the top's colour painted below where the two
// meet.)
void tst_CanvasView::aBoxThroughAProfileConvertsWhatAMoveBroughtUnderAStamp() {
    QFETCH(bool, wheel);
    QImage canvas(1800, 1300, QImage::Format_RGBX8888);
    canvas.fill(QColor(200, 40, 90));
    const QRect top(0, 0, 1800, 600);
    for (int y = top.top(); y <= top.bottom(); ++y) std::fill_n(reinterpret_cast<quint32*>(canvas.scanLine(y)), 1800, 0xFF20B030u);
    PictureBox box;
    box.resize(411 + 2 * PictureBox::kBorder, 272 + 2 * PictureBox::kBorder);
    box.setBackColor(Qt::black);
    box.setSource(&canvas);
    box.setPictureProfile(photo_fixtures::WideGamutProfile());
    box.view().zoomTo(0.5, QPointF());
    box.view().scrollBy(QPointF(200, 200));
    box.viewChanged();
    const QRect part(500, 560, 300, 30);  // what the wheel's notch then brings to box rows once the top's
    box.sourceChanged(part);             // (drawn once, so that the box knows what it drew there)
    if (wheel) {
        QWheelEvent notch(QPointF(200, 130), box.mapToGlobal(QPointF(200, 130)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&box, &notch);
    } else {
        box.view().scrollBy(QPointF(0, 48));
        box.viewChanged();
    }
    const QRect painted(500, 610, 300, 60);
    for (int y = painted.top(); y <= painted.bottom(); ++y)
        std::fill_n(reinterpret_cast<quint32*>(canvas.scanLine(y)) + painted.left(), painted.width(), 0xFF20B030u);
    box.sourceChanged(painted);
    QImage expected(box.shown().size(), QImage::Format_RGBX8888);
    box.view().render(canvas, expected, expected.rect(), Qt::black);
    box.displayTransform().apply(expected, expected.rect());
    QCOMPARE(box.shown(), expected);
}

void tst_CanvasView::aMovedViewShowsWhatItWouldDrawAfresh_data() {
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("move");
    for (double zoom : {0.5, 0.3, 1.0, 2.0})
        for (const char* move : {"pan", "wheel", "wheel sideways", "scroll bar", "far pan"})
            QTest::addRow("%s at %g%%", move, zoom * 100) << false << zoom << QString::fromLatin1(move);
    QTest::newRow("transparent, pan at 50%") << true << 0.5 << QStringLiteral("pan");
}

// A move of the view keeps what stays in sight and draws what comes into view: together exactly what
// drawing the whole view afresh gives.
void tst_CanvasView::aMovedViewShowsWhatItWouldDrawAfresh() {
    QFETCH(bool, transparent);
    QFETCH(double, zoom);
    QFETCH(QString, move);
    const QImage canvas = transparent ? Transparent(1800, 1300) : test_images::Rgbx(Detailed(1800, 1300));
    PictureBox box;
    box.resize(411 + 2 * PictureBox::kBorder, 272 + 2 * PictureBox::kBorder);
    box.setBackColor(Qt::black);
    box.setSource(&canvas);
    box.show();
    box.view().zoomTo(zoom, QPointF());
    // from the middle of where it can go
    box.view().scrollBy((QPointF(canvas.width(), canvas.height()) * zoom - QPointF(411, 272)) / 2);
    box.viewChanged();
    box.setPanMode(true);
    const QPointF centre(200, 130);
    auto mouse = [&](QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, box.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&box, &event);
    };
    auto wheel = [&](QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(centre, box.mapToGlobal(centre), QPoint(), angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&box, &event);
    };
    for (int round = 0; round < 3; ++round) {
        const QPointF originBefore = box.view().origin();
        if (move == "pan" || move == "far pan") {
            const QPointF by = move == "pan" ? QPointF(13 - 9 * round, -7 + 5 * round)
                                             : QPointF(-380, 250) * (round == 1 ? -1 : 1);
            mouse(QEvent::MouseButtonPress, centre);
            mouse(QEvent::MouseMove, centre + by);
            mouse(QEvent::MouseButtonRelease, centre + by);
        } else if (move == "wheel") {
            wheel(QPoint(0, round == 1 ? 120 : -120), Qt::NoModifier);
        } else if (move == "wheel sideways") {
            wheel(QPoint(0, round == 1 ? 120 : -120), Qt::ShiftModifier);
        } else {
            QScrollBar* bar = box.findChild<QScrollBar*>();
            QVERIFY(bar && bar->isVisible());
            bar->setValue(bar->value() + (round == 1 ? -31 : 31));
        }
        QVERIFY2(box.view().origin() != originBefore, "the view moved");
        const QImage moved = box.shown().copy();
        box.viewChanged();
        QCOMPARE(moved, box.shown());
    }
}

QTEST_MAIN(tst_CanvasView)
#include "tst_canvasview.moc"
