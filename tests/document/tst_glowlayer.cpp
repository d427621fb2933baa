// The glow layer and the strokes it is painted from: kept apart from the picture, edited one stroke at a
// time, each edit exactly what the literal glows of the edited list paint from the start.
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>
#include <random>

#include "layer_tests.h"
#include "image_surface.h"
#include "masked_glow.h"
#include "painting_document.h"
#include "painting_log.h"
#include "painting_replay.h"
#include "radial_glow.h"
#include "reference_glow.h"
#include "shown_of.h"
#include "test_images.h"

namespace {

using test_images::Detailed;
using test_images::SmallMask;
using test_images::Rgbx;

// The literal glows of `strokes`, stamp after stamp, onto `canvas`.
void PaintLiterally(QImage& canvas, const QList<GlowStroke>& strokes) {
    mdlTavik::Surface s = SurfaceOf(canvas);
    for (const GlowStroke& stroke : strokes) {
        if (!stroke.visible) continue;
        const GlowSettings& g = stroke.glow;
        const QImage mask = stroke.mask.convertToFormat(QImage::Format_RGBX8888);
        for (QPointF p : stroke.at) {
            if (g.masked)
                reference::MaskedGlow(s, ReadOnlySurfaceOf(mask), mask.width(), mask.height(), float(p.x()),
                                      float(p.y()), g.red, g.green, g.blue, std::int16_t(g.radius));
            else
                reference::RadialGlow(s, float(p.x()), float(p.y()), g.red, g.green, g.blue, g.radius,
                                      g.steps);
        }
    }
}

// What the window shows of `picture` with nothing painted: at least the box, black beside it.
QImage Unpainted(const QImage& picture) {
    QImage canvas(picture.size().expandedTo(PaintingDocument::kBox), QImage::Format_RGBX8888);
    canvas.fill(Qt::black);
    const QImage rgbx = Rgbx(picture);
    for (int y = 0; y < rgbx.height(); ++y)
        std::memcpy(canvas.scanLine(y), rgbx.constScanLine(y), size_t(rgbx.width()) * 4);
    return canvas;
}

// What the document must show and hold: the literal glows of its own list, on the picture and on black.
void CheckAgainstLiteral(const PaintingDocument& document, const QImage& picture) {
    QImage expected = Unpainted(picture);
    PaintLiterally(expected, document.strokes());
    QImage glows(expected.size(), QImage::Format_RGBX8888);
    glows.fill(Qt::black);
    PaintLiterally(glows, document.strokes());
    // what glows on the margin beside a smaller picture shows, but is no part of the picture
    QCOMPARE(ShownOf(document), expected);
    const QRect own(QPoint(0, 0), picture.size());
    QCOMPARE(document.canvas(), expected.copy(own));
    QCOMPARE(document.ownSize(), expected.copy(own));
    QCOMPARE(document.glowsImage(), glows.copy(own));
}

}  // namespace

class tst_GlowLayer : public QObject, public TestFolder {
    Q_OBJECT

private slots:
    void init() { makeFolder(); }
    void cleanup() { removeFolder(); }

    void strokesAndTheirEditsPaintWhatTheEditedListPaints_data();
    void strokesAndTheirEditsPaintWhatTheEditedListPaints();
    void eachEditIsOneStepToUndoAndRedo();
    void aStrokeRunsFromPressToRelease();
    void refreshClearsTheLayerAndUndoBringsItBack();
    void theLayerKeepsTilesOnlyWhereGlowsAre();
    void bigGlowsPaintTheirTilesAsOneSurface_data();
    void bigGlowsPaintTheirTilesAsOneSurface();
    void aLayerSetFromAPictureComposesOverThePicture();
    void editsOfStrokesNotThereChangeNothing();
    void aPreviewFromAnOddCornerIsTheStamp();
    void aStrokesReachIsWhatItsStampsReach();
};

void tst_GlowLayer::strokesAndTheirEditsPaintWhatTheEditedListPaints_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("seed");
    // a picture smaller than the least canvas lies on black, which glows brighten too
    QTest::newRow("small picture") << QSize(150, 100) << 1;
    QTest::newRow("photo-like, tiles across") << QSize(300, 290) << 2;
    QTest::newRow("odd size") << QSize(417, 277) << 3;
    QTest::newRow("another seed") << QSize(417, 277) << 4;
}

// Random strokes, round and masked, at whole, fractional and half-pixel positions, over the picture's
// edges; then random deletes, moves, restyles, hides and shows: after each, the canvas and the layer
// are the literal glows of the list as it stands, painted from the start.
void tst_GlowLayer::strokesAndTheirEditsPaintWhatTheEditedListPaints() {
    QFETCH(QSize, size);
    QFETCH(int, seed);
    std::mt19937 random{std::uint32_t(seed)};
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto position = [&](int extent) {
        const float fractions[] = {0.0f, 0.5f, 0.25f, 0.75f, 0.375f};
        return float(pick(-20, extent + 20)) + fractions[pick(0, 4)];
    };
    auto glow = [&] {
        const bool masked = pick(0, 2) == 0;
        const int radius = masked ? pick(0, 6) : pick(0, 18);
        return GlowSettings{
            masked, std::uint8_t(pick(0, 90)),           std::uint8_t(pick(0, 90)), std::uint8_t(pick(0, 90)),
            radius, masked ? 0 : pick(0, radius / 2 + 2)};
    };
    const QImage picture = Detailed(size.width(), size.height());
    PaintingDocument document;
    document.setPicture(picture, QStringLiteral("picture.png"));
    const QSize canvas = document.shownRect().size();  // the margin too
    for (int s = 0; s < 14; ++s) {
        document.setMask(SmallMask(pick(0, 20)));
        const GlowSettings g = glow();
        document.press(g, position(canvas.width()), position(canvas.height()));
        for (int m = pick(0, 3); m > 0; --m)
            document.moveTo(g, position(canvas.width()), position(canvas.height()));
        document.release();
    }
    QVERIFY(document.strokes().size() >= 10);  // a few lie wholly off the canvas and are no strokes
    CheckAgainstLiteral(document, picture);
    for (int e = 0; e < 24; ++e) {
        const int index = pick(0, int(document.strokes().size()) - 1);
        const int kind = pick(0, 4);
        if (kind == 0) {
            QVERIFY(document.deleteStroke(index));
        } else if (kind == 1) {
            // odd moves turn half-pixel stamps onto other pixels
            QVERIFY(document.moveStroke(index, pick(-40, 40), pick(-40, 40)));
        } else if (kind == 2) {
            document.setMask(SmallMask(pick(0, 20)));
            QVERIFY(document.restyleStroke(index, glow()));
        } else {
            QVERIFY(document.setStrokeVisible(index, !document.strokes()[index].visible));
        }
        CheckAgainstLiteral(document, picture);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("after edit %1 (kind %2)").arg(e).arg(kind)));
        if (document.strokes().isEmpty()) break;
    }
}

void tst_GlowLayer::eachEditIsOneStepToUndoAndRedo() {
    const QImage picture = Detailed(500, 320);
    PaintingDocument document;
    document.setPicture(picture, QStringLiteral("picture.png"));
    document.setMask(test_images::Lettering());
    document.press(GlowSettings{false, 40, 10, 60, 30, 15}, 100.5f, 100);
    document.moveTo(GlowSettings{false, 40, 10, 60, 30, 15}, 120, 104.25f);
    document.release();
    document.press(GlowSettings{true, 5, 15, 40, 7, 3}, 110, 90);
    document.release();
    document.press(GlowSettings{false, 70, 70, 0, 12, 4}, 300, 200);
    document.release();
    QCOMPARE(document.strokes().size(), 3);
    QSignalSpy listed(&document, &PaintingDocument::strokesChanged);
    const std::function<bool()> edits[] = {
        [&] { return document.moveStroke(0, 13, -7); },
        [&] {
            return document.restyleStroke(1, GlowSettings{false, 90, 0, 0, 20, 10});
        },
        [&] { return document.setStrokeVisible(2, false); },
        [&] { return document.deleteStroke(0); },
    };
    QList<QImage> canvases{document.canvas()}, layers{document.glowsImage()};
    QList<QList<GlowStroke>> lists{document.strokes()};
    for (const auto& edit : edits) {
        const int steps = document.history().undoCount();
        QVERIFY(edit());
        QCOMPARE(document.history().undoCount(), steps + 1);
        CheckAgainstLiteral(document, picture);
        canvases.append(document.canvas()), layers.append(document.glowsImage()),
            lists.append(document.strokes());
    }
    QCOMPARE(listed.size(), 4);
    for (qsizetype i = canvases.size() - 2; i >= 0; --i) {
        QVERIFY(document.undo());
        QCOMPARE(document.canvas(), canvases[i]);
        QCOMPARE(document.glowsImage(), layers[i]);
        QCOMPARE(document.strokes().size(), lists[i].size());
        CheckAgainstLiteral(document, picture);
    }
    for (qsizetype i = 1; i < canvases.size(); ++i) {
        QVERIFY(document.redo());
        QCOMPARE(document.canvas(), canvases[i]);
        QCOMPARE(document.glowsImage(), layers[i]);
    }
    // an edit after undoing goes on from the list undone to
    QVERIFY(document.undo());
    QVERIFY(document.moveStroke(0, -3, 5));
    CheckAgainstLiteral(document, picture);
}

void tst_GlowLayer::aStrokeRunsFromPressToRelease() {
    PaintingDocument document;
    document.setPicture(Detailed(500, 320), QStringLiteral("picture.png"));
    const GlowSettings g{false, 40, 10, 60, 30, 15};
    QSignalSpy listed(&document, &PaintingDocument::strokesChanged);
    document.press(g, 100, 100);
    document.moveTo(g, 110, 100.5f);
    document.moveTo(std::nullopt, 300, 300);  // bad fields: no stamp, the stroke goes on
    document.moveTo(g, 120, 101);
    document.release();
    QCOMPARE(document.strokes().size(), 1);
    QCOMPARE(document.strokes()[0].at, (QList<QPointF>{{100, 100}, {110, 100.5}, {120, 101}}));
    QCOMPARE(document.strokes()[0].glow, g);
    QCOMPARE(listed.size(), 3);
    QCOMPARE(document.history().undoCount(), 1);
    // a press whose release went elsewhere ends its stroke with the next press
    document.press(g, 200, 100);
    document.press(g, 220, 100);
    // a move with the left button and no stroke under way starts one
    document.release();
    document.moveTo(g, 240, 100);
    document.release();
    QCOMPARE(document.strokes().size(), 4);
    QCOMPARE(document.history().undoCount(), 4);
    // another glow within a drag is another stroke of the same edit
    document.press(g, 260, 100);
    document.moveTo(GlowSettings{false, 1, 2, 3, 30, 15}, 270, 100);
    document.release();
    QCOMPARE(document.strokes().size(), 6);
    QCOMPARE(document.history().undoCount(), 5);
    // what runs before the stamp runs inside the stroke: a refresh there is undone with it
    const QImage before = document.canvas();
    document.press(g, 50, 50, [&] { document.refresh(); });
    document.release();
    QCOMPARE(document.strokes().size(), 1);
    QVERIFY(document.undo());
    QCOMPARE(document.canvas(), before);
    QCOMPARE(document.strokes().size(), 6);
}

void tst_GlowLayer::refreshClearsTheLayerAndUndoBringsItBack() {
    const QImage picture = Detailed(600, 400);
    PaintingDocument document;
    document.setPicture(picture, QStringLiteral("picture.png"));
    document.press(GlowSettings{false, 40, 10, 60, 30, 15}, 100, 100);
    document.release();
    const QImage layer = document.glowsImage();
    document.beginEdit();
    document.refresh();
    document.endEdit();
    QVERIFY(document.glows().isEmpty());
    QVERIFY(document.strokes().isEmpty());
    QCOMPARE(document.canvas(), Rgbx(picture));
    QVERIFY(document.undo());
    QCOMPARE(document.glowsImage(), layer);
    QCOMPARE(document.strokes().size(), 1);
    CheckAgainstLiteral(document, picture);
    // a new picture starts with no glows
    document.setPicture(Detailed(300, 300), QStringLiteral("other.png"));
    QVERIFY(document.glows().isEmpty() && document.strokes().isEmpty());
}

void tst_GlowLayer::theLayerKeepsTilesOnlyWhereGlowsAre() {
    PaintingDocument document;
    document.setPicture(Detailed(3000, 2000), QStringLiteral("big.png"));
    QCOMPARE(document.glows().bytes(), 0);
    // the pixels a glow lights: its box, whichever tiles it falls in
    auto litBox = [&](QRect around) {
        const QImage glows = document.glowsImage();
        QRect lit;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x)
                if (glows.pixel(x, y) & 0xFFFFFF) lit |= QRect(x, y, 1, 1);
        return qsizetype(lit.width()) * lit.height() * 4;
    };
    // a small glow inside one tile keeps its lit box; one across a corner of four tiles the same
    document.press(GlowSettings{false, 40, 10, 60, 20, 10}, 128, 32);
    document.release();
    const qsizetype one = litBox(QRect(98, 2, 60, 60));
    QVERIFY(one > 0 && one < qsizetype(GlowLayer::kTileWidth) * GlowLayer::kTileHeight);
    QCOMPARE(document.glows().bytes(), one);
    document.press(GlowSettings{false, 40, 10, 60, 20, 10}, 1024, 1024);
    document.release();
    // (split in four, each part its own lit box: no more than the whole box)
    const qsizetype corner = document.glows().bytes() - one;
    QVERIFY(corner > 3 * one / 4 && corner <= litBox(QRect(990, 990, 70, 70)));
    // a black glow brightens nothing and keeps nothing
    document.press(GlowSettings{false, 0, 0, 0, 20, 10}, 2000, 1000);
    document.release();
    QCOMPARE(document.glows().bytes(), one + corner);
    // painting again over a kept part, and deleting, keep it to what is lit
    document.press(GlowSettings{false, 40, 10, 60, 20, 10}, 144, 32);
    document.release();
    QCOMPARE(document.glows().bytes(), litBox(QRect(98, 2, 76, 60)) + corner);
    QVERIFY(document.deleteStroke(3));
    QVERIFY(document.deleteStroke(0));
    QCOMPARE(document.glows().bytes(), corner);
    CheckAgainstLiteral(document, Detailed(3000, 2000));
    // the history keeps the tiles the edits changed, not the layer
    QVERIFY(document.history().bytes() < 40 * qsizetype(GlowLayer::kTileWidth) * GlowLayer::kTileHeight * 4);
}

void tst_GlowLayer::bigGlowsPaintTheirTilesAsOneSurface_data() {
    QTest::addColumn<bool>("masked");
    QTest::addColumn<int>("radius");
    QTest::addColumn<QList<QPointF>>("at");
    // round glows whose squares reach into tiles their discs miss, centred on tiles' corners and edges,
    // at half pixels, and over the picture's edges; big enough that their rows run on threads
    QTest::newRow("round, a tile's corner") << false << 170 << QList<QPointF>{{512, 256}, {513, 257}};
    QTest::newRow("round, half pixels") << false << 150 << QList<QPointF>{{256.5, 384}, {256, 383.5}, {511.5, 128.5}};
    QTest::newRow("round, fractions") << false << 200 << QList<QPointF>{{300.25, 200.75}, {301.375, 199.5}};
    QTest::newRow("round, over the edges") << false << 260 << QList<QPointF>{{-30, 10}, {690, 500}, {5, 515.5}};
    QTest::newRow("masked, a tile's corner") << true << 60 << QList<QPointF>{{256, 256}, {257.5, 255}};
}

// Big stamps, painted into the layer's tiles in one pass as on one surface (one row for the rows above
// and below a round glow's centre, the rows on several threads), are the literal glows.
void tst_GlowLayer::bigGlowsPaintTheirTilesAsOneSurface() {
    QFETCH(bool, masked);
    QFETCH(int, radius);
    QFETCH(QList<QPointF>, at);
    const QImage picture = Detailed(700, 520);
    PaintingDocument document;
    document.setPicture(picture, QStringLiteral("picture.png"));
    QImage mask(90, 40, QImage::Format_RGB32);
    mask.fill(Qt::black);
    for (int x = 5; x < 85; x += 7) mask.setPixel(x, 3 + x % 33, qRgb(255, 255, 255));
    document.setMask(mask);
    const GlowSettings glow{masked, 3, 2, 1, radius, masked ? 0 : radius / 2};
    document.press(glow, float(at[0].x()), float(at[0].y()));
    for (qsizetype i = 1; i < at.size(); ++i) document.moveTo(glow, float(at[i].x()), float(at[i].y()));
    document.release();
    CheckAgainstLiteral(document, picture);
}

void tst_GlowLayer::aLayerSetFromAPictureComposesOverThePicture() {
    const QImage picture = Detailed(500, 320);
    PaintingDocument painted;
    painted.setPicture(picture, QStringLiteral("picture.png"));
    painted.setMask(test_images::Lettering());
    painted.press(GlowSettings{false, 40, 10, 60, 30, 15}, 100, 100);
    painted.release();
    painted.press(GlowSettings{true, 5, 15, 40, 7, 3}, 480.5f, 300);
    painted.release();
    PaintingDocument opened;
    opened.setPicture(picture, QStringLiteral("picture.png"));
    QString problem;
    QVERIFY(opened.setGlows(painted.glowsImage(), painted.strokes(), &problem));
    QCOMPARE(opened.canvas(), painted.canvas());
    QCOMPARE(opened.glowsImage(), painted.glowsImage());
    QCOMPARE(opened.strokes().size(), 2);
    // the strokes came along, editable
    QVERIFY(opened.deleteStroke(0));
    CheckAgainstLiteral(opened, picture);
    QVERIFY(!opened.setGlows(QImage(10, 10, QImage::Format_RGB32), {}, &problem));
    QVERIFY2(problem.contains("size"), qPrintable(problem));
}

void tst_GlowLayer::editsOfStrokesNotThereChangeNothing() {
    PaintingDocument document;
    document.setPicture(Detailed(500, 320), QStringLiteral("picture.png"));
    document.press(GlowSettings{false, 40, 10, 60, 30, 15}, 100, 100);
    document.release();
    const QImage canvas = document.canvas();
    const qsizetype entries = document.log().entries().size();
    QString problem;
    QVERIFY(!document.deleteStroke(1, &problem));
    QVERIFY2(problem.contains("no stroke 2"), qPrintable(problem));
    QVERIFY(!document.moveStroke(-1, 1, 1));
    QCOMPARE(document.canvas(), canvas);
    QCOMPARE(document.log().entries().size(), entries);
    QCOMPARE(document.history().undoCount(), 1);
    // where the picture is not kept apart there is no layer to edit
    PaintingDocument inPlace;
    inPlace.setKeepsPicture(false);
    inPlace.setPicture(Detailed(500, 320), QStringLiteral("picture.png"));
    inPlace.press(GlowSettings{false, 40, 10, 60, 30, 15}, 100, 100);
    inPlace.release();
    QCOMPARE(inPlace.canvas(), canvas);
    QVERIFY(!inPlace.deleteStroke(0, &problem));
    QVERIFY2(problem.contains("not kept"), qPrintable(problem));
}

// A half-pixel stamp reaches only even pixels: a preview copied from an odd column or row put it one
// pixel off, as a view zoomed in at twice the size asks for.
void tst_GlowLayer::aPreviewFromAnOddCornerIsTheStamp() {
    PaintingDocument document;
    document.setPicture(Detailed(500, 320), QStringLiteral("picture.png"));
    document.setMask(test_images::Lettering());
    for (const GlowSettings& glow :
         {GlowSettings{true, 5, 15, 40, 7, 3}, GlowSettings{false, 40, 10, 60, 30, 15}}) {
        for (const QPointF at : {QPointF(120.5, 80.5), QPointF(121.5, 80), QPointF(120.25, 81.5)}) {
            const float x = float(at.x()), y = float(at.y());
            QImage expected = document.canvas();
            mdlTavik::Surface s = SurfaceOf(expected);
            if (glow.masked)
                mdlTavik::StampMaskedGlow(s, document.preparedMask(), x, y, 5, 15, 40, 7);
            else
                mdlTavik::StampRadialGlow(s, x, y, 40, 10, 60, 30, 15);
            for (QRect part : {QRect(101, 51, 150, 100), QRect(100, 51, 150, 99), QRect(-3, 7, 200, 150)}) {
                const QImage preview = document.stampedCopy(glow, x, y, part);
                QCOMPARE(preview.size(), part.size());
                const QRect inside = part & expected.rect();
                QCOMPARE(preview.copy(inside.translated(-part.topLeft())), expected.copy(inside));
            }
        }
    }
}

// A stroke's reach is worked out from its extreme positions, not stamp by stamp: the same rectangle as
// the stamps' reaches together, also where a position is not a number or infinite (which reaches nothing).
void tst_GlowLayer::aStrokesReachIsWhatItsStampsReach() {
    std::mt19937 random(11);
    const QImage mask = SmallMask(3);
    const double odd[] = {std::nan(""), std::numeric_limits<double>::infinity(), -1e30, 3.5e38, -0.5, 1e9};
    for (int round = 0; round < 300; ++round) {
        GlowStroke stroke;
        stroke.glow = {round % 3 == 0, 1, 2, 3, int(random() % 300), 4};
        if (stroke.glow.masked) stroke.preparedMask = mdlTavik::PreparedMask(ReadOnlySurfaceOf(mask));
        const int stamps = int(random() % 6);
        for (int i = 0; i < stamps; ++i) {
            auto coordinate = [&] {
                return random() % 8 == 0 ? odd[random() % 6]
                                         : std::uniform_real_distribution<double>(-500, 5000)(random);
            };
            const double x = coordinate();
            stroke.at.append(QPointF(x, coordinate()));
        }
        QRect stampByStamp;
        for (QPointF p : stroke.at) stampByStamp |= stroke.reachAt(p);
        QCOMPARE(stroke.reach(), stampByStamp);
    }
}

TAVIK_TEST_CLASS(tst_GlowLayer)

#include "tst_glowlayer.moc"
