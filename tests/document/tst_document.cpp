// The painting document without any window: stamping, refreshing, undo and redo, and its history.
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <random>

#include "layer_tests.h"
#include "edit_history.h"
#include "image_surface.h"
#include "masked_glow.h"
#include "painting_document.h"
#include "radial_glow.h"
#include "shown_of.h"
#include "test_images.h"

// Reaches into the history to spoil what it kept, as a failing disk or memory would.
struct EditHistoryTestAccess {
    static void spoilNewestStep(const EditHistory& history) {
        auto& step = const_cast<EditHistory&>(history).m_done.back();
        step.before.waitUntilPacked();
        step.before.m_started = true;
        step.before.m_tiles.clear();
        step.before.m_packed = QtFuture::makeReadyFuture(
            EditHistory::PackedTiles::Bytes{QByteArray("these bytes are not zstd"), true});
    }
};

namespace {

using test_images::Detailed;
using test_images::Rgbx;

constexpr GlowSettings kRound{false, 5, 15, 40, 25, 12};
constexpr GlowSettings kMasked{true, 5, 15, 40, 7, 3};

// A stroke as the window makes one: an edit around its stamps.
void Stroke(PaintingDocument& document, const GlowSettings& glow, QList<QPointF> at) {
    document.beginEdit();
    for (QPointF p : at) document.stamp(glow, float(p.x()), float(p.y()));
    document.endEdit();
}

}  // namespace

class tst_PaintingDocument : public QObject {
    Q_OBJECT

private slots:
    void aStampPaintsTheEnginesGlowAndIsLogged_data();
    void aStampPaintsTheEnginesGlowAndIsLogged();
    void aSmallPictureLiesOnTheBoxsBlackMargin();
    void aThinPictureCostsItsOwnPixels();
    void refreshPutsBackThePaintedPartOnly();
    void undoAndRedoPutBackStrokesAndPictures();
    void anUndonePictureIsWhatARefreshErasesTo();
    void anUndoWhosePixelsDoNotUnpackChangesNothing();
    void theHistoryKeepsChangedAreasWithinItsBound();
    void undoGivesBackEveryPixelAStrokesStampsReached();
    void theNewestEditStaysWhateverItsSize();
    void theHistoryCountsAThinLayersTableOfTiles();
    void withoutHistoryAnEditForgetsWhatCameBefore();
    void unsavedPaintingIsTrackedThroughUndo();
};

void tst_PaintingDocument::aStampPaintsTheEnginesGlowAndIsLogged_data() {
    QTest::addColumn<bool>("masked");
    QTest::addColumn<QPointF>("at");
    QTest::newRow("masked, whole pixels") << true << QPointF(120, 80);
    QTest::newRow("masked, half a pixel") << true << QPointF(120.5, 80);
    QTest::newRow("round, whole pixels") << false << QPointF(200, 100);
    QTest::newRow("round, past the edge") << false << QPointF(-10.25, 300.5);
}

void tst_PaintingDocument::aStampPaintsTheEnginesGlowAndIsLogged() {
    QFETCH(bool, masked);
    QFETCH(QPointF, at);
    PaintingDocument document;
    document.setPicture(Detailed(500, 320), QStringLiteral("picture.png"));
    document.setMask(test_images::Lettering());
    QSignalSpy changed(&document, &PaintingDocument::canvasChanged);
    QImage expected = Rgbx(Detailed(500, 320));
    mdlTavik::Surface s = SurfaceOf(expected);
    const GlowSettings glow = masked ? kMasked : kRound;
    const float x = float(at.x()), y = float(at.y());
    if (masked)
        mdlTavik::StampMaskedGlow(s, ReadOnlySurfaceOf(document.mask()), 60, 20, x, y, 5, 15, 40, 7);
    else
        mdlTavik::StampRadialGlow(s, x, y, 5, 15, 40, 25, 12);
    Stroke(document, glow, {at});
    QCOMPARE(document.canvas(), expected);
    QCOMPARE(changed.size(), 1);
    QVERIFY(changed[0][0].toRect().contains(document.paintedArea()));
    const QList<PaintingLog::Entry>& log = document.log().entries();
    QCOMPARE(log.size(), 3);  // begin, the stamp, end
    QCOMPARE(log[1].op, PaintingLog::Entry::Op::Stamp);
    QCOMPARE(log[1].masked, masked);
    QCOMPARE(log[1].x, at.x());
    QCOMPARE(log[1].radius, glow.radius);
    QCOMPARE(log[1].mask, masked ? PaintingLog::maskHash(document.mask()) : QString());
    // a preview is the same glow on a copy; the canvas stays as it is. One after another, in parts of
    // other sizes (its buffer reused, grown).
    const QImage before = document.canvas();
    mdlTavik::Surface again = SurfaceOf(expected);
    if (masked)
        mdlTavik::StampMaskedGlow(again, ReadOnlySurfaceOf(document.mask()), 60, 20, x, y, 5, 15, 40, 7);
    else
        mdlTavik::StampRadialGlow(again, x, y, 5, 15, 40, 25, 12);
    for (QRect part : {QRect(100, 50, 150, 100), QRect(int(x) - 20, int(y) - 10, 41, 23), QRect(0, 0, 411, 272)}) {
        part &= expected.rect();
        QCOMPARE(document.stampedCopy(glow, x, y, part), expected.copy(part));
    }
    QCOMPARE(document.canvas(), before);
}

void tst_PaintingDocument::aSmallPictureLiesOnTheBoxsBlackMargin() {
    PaintingDocument document;
    QImage black(PaintingDocument::kBox, PaintingDocument::kCanvasFormat);
    black.fill(Qt::black);
    QCOMPARE(document.canvas(), black);  // before any picture
    const QImage picture = Detailed(100, 300);
    document.setPicture(picture, QStringLiteral("small.png"));
    QCOMPARE(document.canvas().size(), QSize(100, 300));
    QCOMPARE(document.canvas().constBits(), document.picture().constBits());  // not a copy of it
    QCOMPARE(document.shownRect(), QRect(0, 0, 411, 300));
    QImage expected(411, 300, QImage::Format_RGBX8888);
    expected.fill(Qt::black);
    for (int y = 0; y < 300; ++y) std::memcpy(expected.scanLine(y), Rgbx(picture).constScanLine(y), 400);
    const QImage unpainted = expected;
    QCOMPARE(ShownOf(document), expected);

    // a glow across the picture's edge and one on the margin alone, as the engine paints them there
    QSignalSpy changed(&document, &PaintingDocument::canvasChanged);
    Stroke(document, kRound, {{95, 150}, {300, 280}});
    mdlTavik::Surface surface = SurfaceOf(expected);
    for (QPointF p : {QPointF(95, 150), QPointF(300, 280)})
        mdlTavik::StampRadialGlow(surface, float(p.x()), float(p.y()), 5, 15, 40, 25, 12);
    QCOMPARE(ShownOf(document), expected);
    QCOMPARE(document.canvas(), expected.copy(0, 0, 100, 300));
    QCOMPARE(changed.size(), 2);
    QVERIFY(changed[1][0].toRect().contains(QRect(276, 256, 49, 44)));  // the margin's glow is shown
    const QImage painted = expected;
    QVERIFY(document.undo());
    QCOMPARE(ShownOf(document), unpainted);
    QVERIFY(document.redo());
    QCOMPARE(ShownOf(document), painted);
    document.refresh();
    QCOMPARE(ShownOf(document), unpainted);
    // the preview shows the margin as it is, the glow added
    const QRect part(250, 200, 161, 100);
    const QImage preview = document.stampedCopy(kRound, 300, 280, part);
    QImage previewed = unpainted.copy(part);
    mdlTavik::Surface partSurface = SurfaceOf(previewed);
    mdlTavik::StampRadialGlow(partSurface, 50, 80, 5, 15, 40, 25, 12);
    QCOMPARE(Rgbx(preview), previewed);
}

// A thin picture within the reader's limit once made a canvas far past it (widened to the box). Its
// canvas is its own pixels; the margin beside it costs only the layer's tiles where it glows.
void tst_PaintingDocument::aThinPictureCostsItsOwnPixels() {
    PaintingDocument document;
    QImage thin(1, 400000, QImage::Format_RGBX8888);
    thin.fill(Qt::white);
    QString problem;
    QCOMPARE(document.setPicture(thin, QStringLiteral("thin.png"), {}, &problem),
             PaintingDocument::Change::NewPicture);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(document.canvas().size(), QSize(1, 400000));
    QCOMPARE(document.canvas().constBits(), thin.constBits());  // the picture itself, shared
    QCOMPARE(document.shownRect(), QRect(0, 0, 411, 400000));
    // painted on the margin, far down it, and on the picture
    Stroke(document, kRound, {{200, 100}, {0.5, 300000}, {300, 390000}});
    QCOMPARE(document.canvas().size(), QSize(1, 400000));
    QCOMPARE(document.ownSize().size(), QSize(1, 400000));
    QVERIFY(document.canvas().pixel(0, 300000) == qRgb(255, 255, 255));  // white stays white
    QVERIFY(document.canvas().pixel(0, 300000 - 30) == qRgb(255, 255, 255));
    // the margin's rows as the engine paints the glows on black (the second's rows moved up by an even
    // number, which moves its pixels alike)
    QImage near(411, 200, QImage::Format_RGBX8888), far(411, 200, QImage::Format_RGBX8888);
    near.fill(Qt::black), far.fill(Qt::black);
    mdlTavik::Surface nearSurface = SurfaceOf(near), farSurface = SurfaceOf(far);
    mdlTavik::StampRadialGlow(nearSurface, 200, 100, 5, 15, 40, 25, 12);
    mdlTavik::StampRadialGlow(farSurface, 300, 100, 5, 15, 40, 25, 12);
    std::uint32_t row[411];
    for (int y : {80, 100, 124}) {
        document.marginRow(y, 1, 411, row + 1);
        QVERIFY(std::memcmp(row + 1, near.constScanLine(y) + 4, 410 * 4) == 0);
        document.marginRow(389900 + y, 1, 411, row + 1);
        QVERIFY(std::memcmp(row + 1, far.constScanLine(y) + 4, 410 * 4) == 0);
    }
    QVERIFY(reinterpret_cast<const std::uint32_t*>(far.constScanLine(100))[300] != 0xFF000000u);
    // a few tiles of glow, where the canvas widened to the box was 658 MB
    QVERIFY2(document.glows().bytes() <= 6 * 128 * 128 * 4, qPrintable(QString::number(document.glows().bytes())));
    QVERIFY(document.undo());
    document.marginRow(100, 0, 411, row);
    QVERIFY(std::all_of(row, row + 411, [](std::uint32_t p) { return p == 0xFF000000u; }));
}

void tst_PaintingDocument::refreshPutsBackThePaintedPartOnly() {
    PaintingDocument document;
    document.setPicture(Detailed(2000, 1500), QStringLiteral("big.png"));
    Stroke(document, kRound, {{300, 200}, {320, 210}});
    const QRect painted = document.paintedArea();
    QVERIFY(!painted.isEmpty() && painted.width() < 200);
    QSignalSpy changed(&document, &PaintingDocument::canvasChanged);
    const qsizetype kept = document.history().bytes();
    document.beginEdit();
    document.refresh();
    document.endEdit();
    QCOMPARE(document.canvas(), Rgbx(Detailed(2000, 1500)));
    QVERIFY(document.paintedArea().isEmpty());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toRect(), painted);
    // the refresh kept the painted tiles to undo, not the picture
    QVERIFY(document.history().bytes() - kept < qsizetype(2000) * 1500 * 4 / 20);
    const QList<PaintingLog::Entry>& log = document.log().entries();
    QCOMPARE(log[log.size() - 2].op, PaintingLog::Entry::Op::Refresh);
}

void tst_PaintingDocument::undoAndRedoPutBackStrokesAndPictures() {
    PaintingDocument document;
    document.setPicture(Detailed(600, 400), QStringLiteral("first.png"));
    const QImage start = document.canvas();
    Stroke(document, kRound, {{100, 100}});
    const QImage painted = document.canvas();
    document.beginEdit();
    document.setPicture(Detailed(300, 300), QStringLiteral("second.png"));
    document.endEdit();
    const QImage second = document.canvas();
    QSignalSpy restored(&document, &PaintingDocument::pictureRestored);
    QVERIFY(document.undo());
    QCOMPARE(document.canvas(), painted);
    QCOMPARE(document.picturePath(), QStringLiteral("first.png"));
    QCOMPARE(restored.size(), 1);
    QVERIFY(document.undo());
    QCOMPARE(document.canvas(), start);
    QVERIFY(!document.undo());  // nothing more
    QVERIFY(document.redo());
    QVERIFY(document.redo());
    QCOMPARE(document.canvas(), second);
    QCOMPARE(document.picturePath(), QStringLiteral("second.png"));
    QVERIFY(!document.redo());
}

// Undoing a new picture must bring back the canvas a refresh restores, not only the one shown: a refresh
// afterwards showed the undone picture while the path named the other.
void tst_PaintingDocument::anUndonePictureIsWhatARefreshErasesTo() {
    PaintingDocument document;
    document.setPicture(Detailed(600, 400), QStringLiteral("default.jpg"));
    document.beginEdit();
    document.setPicture(Detailed(700, 500).mirrored(), QStringLiteral("dropped.png"));
    document.endEdit();
    QVERIFY(document.undo());
    Stroke(document, kRound, {{50, 60}});
    document.refresh();
    QCOMPARE(document.picturePath(), QStringLiteral("default.jpg"));
    QCOMPARE(document.picture(), Rgbx(Detailed(600, 400)));
    QCOMPARE(document.canvas(), Rgbx(Detailed(600, 400)));
}

void tst_PaintingDocument::anUndoWhosePixelsDoNotUnpackChangesNothing() {
    PaintingDocument document;
    document.setPicture(Detailed(600, 400), QStringLiteral("picture.png"));
    Stroke(document, kRound, {{100, 100}});
    const QImage painted = document.canvas();
    EditHistoryTestAccess::spoilNewestStep(document.history());
    QString problem;
    QVERIFY(!document.undo(&problem));
    QVERIFY2(problem.contains("could not be unpacked"), qPrintable(problem));
    QCOMPARE(document.canvas(), painted);
    QCOMPARE(document.log().entries().last().op, PaintingLog::Entry::Op::End);  // no undo logged
}

void tst_PaintingDocument::theHistoryKeepsChangedAreasWithinItsBound() {
    // a small glow keeps the area it may change, before and after: not the four tiles it straddles,
    // nor a copy of the picture
    PaintingDocument document;
    document.setPicture(Detailed(2000, 2000), QStringLiteral("picture.png"));
    Stroke(document, kRound, {{128, 128}});
    const qsizetype reach = qsizetype(55) * 55 * 4;  // radius 25 and two pixels to spare each side
    const qsizetype tile = qsizetype(EditHistory::kTile) * EditHistory::kTile * 4;
    QVERIFY(document.history().bytes() >= 2 * reach);
    // (and the glow layer's table of 256 tiles as it was: a few kilobytes)
    QVERIFY(document.history().bytes() <= 2 * reach + tile / 4);
    QCOMPARE(EditHistory::kDefaultLimit, qsizetype(256) * 1024 * 1024);

    // The oldest edits go once the bound is passed; the newest stays. Noise packs to about its own
    // size, so each edit, painting noise on noise, holds about its area twice, packed or not. With
    // room for a few edits, the packing under way is waited for; with room for many, an edit goes on
    // while the one before packs.
    const QSize area(40, 40);
    const qsizetype step = 2 * qsizetype(area.width()) * area.height() * 4;
    // edit i paints an area of its own with `paint`, told where
    auto edit = [&](EditHistory& history, QImage& canvas, int i, auto paint) {
        history.begin({});
        const QRect painted(QPoint(i * 29 % 470, i * 53 % 470), area);
        history.aboutToPaint(canvas, painted);
        paint(painted);
        history.end(canvas, {});
    };
    for (const auto& [limit, kept] : {std::pair{7 * step / 2, 3}, std::pair{21 * step / 2, 10}}) {
        EditHistory history(limit);
        QImage canvas(512, 512, QImage::Format_RGBA8888);  // noise in all four bytes: it does not pack
        std::mt19937 noise(7);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x) canvas.setPixel(x, y, noise());
        for (int i = 0; i < 15; ++i) {
            edit(history, canvas, i, [&](const QRect& painted) {
                for (int y = painted.top(); y <= painted.bottom(); ++y)
                    for (int x = painted.left(); x <= painted.right(); ++x) canvas.setPixel(x, y, noise());
            });
            QVERIFY2(history.bytes() <= limit, qPrintable(QString::number(history.bytes())));
        }
        QCOMPARE(history.undoCount(), kept);
        for (int i = 0; i < kept; ++i) QVERIFY(history.undo().has_value());
        QVERIFY(!history.undo().has_value());
    }
    // Edits that pack small count at about their packed size, the newest too before it is packed: with
    // a bound below one edit's full size, flat colour on flat colour keeps every edit.
    {
        EditHistory history(step / 2);
        QImage canvas(512, 512, QImage::Format_RGBA8888);
        canvas.fill(Qt::gray);
        for (int i = 0; i < 15; ++i)
            edit(history, canvas, i, [&](const QRect& painted) {
                QPainter(&canvas).fillRect(painted, QColor(10 * i, 255 - 10 * i, 7 * i));
            });
        QCOMPARE(history.undoCount(), 15);
    }
    // an edit that changes nothing is not kept, even where it said it might
    QImage canvas(512, 512, QImage::Format_RGBA8888);
    canvas.fill(Qt::gray);
    EditHistory empty;
    empty.begin({});
    empty.aboutToPaint(canvas, QRect(0, 0, 300, 300));
    empty.end(canvas, {});
    QVERIFY(!empty.canUndo());
}

// A stroke's stamps reach a tile bit by bit: what the first reached is kept, then the whole tile once a
// later stamp reaches beyond it. Undo and redo give back exactly the canvas before and after, also when
// the stroke ends by replacing the canvas (a reload), which puts the parts back on the canvas it keeps.
void tst_PaintingDocument::undoGivesBackEveryPixelAStrokesStampsReached() {
    const QList<QRect> stamps{
        {10, 10, 20, 20}, {20, 25, 40, 30}, {100, 110, 60, 40}, {15, 12, 5, 5}, {250, 250, 50, 50}};
    for (const bool replaced : {false, true}) {
        QImage canvas(300, 300, QImage::Format_RGBX8888);
        std::mt19937 noise(3);
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) canvas.setPixel(x, y, noise() | 0xFF000000u);
        const QImage before = canvas.copy();
        EditHistory history;
        history.begin({});
        for (int i = 0; i < int(stamps.size()); ++i) {
            history.aboutToPaint(canvas, stamps[i]);
            const QRect r = stamps[i] & canvas.rect();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) canvas.setPixel(x, y, qRgb(40 * i, 255, 9));
        }
        if (replaced) {
            history.aboutToReplace(canvas);
            canvas = QImage(200, 100, QImage::Format_RGBX8888);
            canvas.fill(Qt::blue);
        }
        history.end(canvas, {});
        const QImage after = canvas.copy();
        auto apply = [&](const EditHistory::Restore& restore) {
            if (!restore.canvas.isNull()) canvas = restore.canvas.copy();
            for (const EditHistory::Tile& t : restore.tiles)
                for (int y = 0; y < t.pixels.height(); ++y)
                    std::memcpy(canvas.scanLine(t.at.y() + y) + 4 * t.at.x(), t.pixels.constScanLine(y),
                                size_t(t.pixels.width()) * 4);
        };
        const std::optional<EditHistory::Restore> undone = history.undo();
        QVERIFY(undone.has_value());
        apply(*undone);
        QCOMPARE(canvas, before);
        const std::optional<EditHistory::Restore> redone = history.redo();
        QVERIFY(redone.has_value());
        apply(*redone);
        QCOMPARE(canvas, after);
    }
}

// The newest edit must stay undoable even when it alone is larger than the whole bound.
void tst_PaintingDocument::theNewestEditStaysWhateverItsSize() {
    EditHistory history(1);
    QImage canvas(300, 300, QImage::Format_RGBX8888);
    canvas.fill(Qt::black);
    const QImage before = canvas;
    for (int i = 1; i <= 2; ++i) {
        history.begin({});
        history.aboutToPaint(canvas, canvas.rect());
        canvas.fill(QColor(i * 50, 0, 0));
        history.end(canvas, {});
        QCOMPARE(history.undoCount(), 1);
    }
    const std::optional<EditHistory::Restore> restore = history.undo();
    QVERIFY(restore.has_value());
    QVERIFY(!restore->tiles.isEmpty());
    QCOMPARE(restore->tiles.first().pixels.pixel(0, 0), qRgb(50, 0, 0));
}

// Each edit of the glows keeps the layer as it was, whose table of tiles a thin picture's margin makes
// megabytes long (a tile a few bytes, 125,000 of them for 411 x 4,000,000): counted, the history keeps
// to its bound however many strokes there are.
void tst_PaintingDocument::theHistoryCountsAThinLayersTableOfTiles() {
    const qsizetype limit = qsizetype(24) * 1024 * 1024;
    EditHistory history(limit);
    GlowLayer layer(QSize(411, 4000000));
    QImage lit(8, 8, GlowLayer::kFormat);
    lit.fill(qRgb(9, 9, 9));
    quint64 revision = 0;
    for (int i = 0; i < 12; ++i) {
        history.begin({}, {layer, {}, revision});
        QVERIFY(layer.setPixels(QRect(10, 10 + 8 * i, 8, 8), lit));  // copies the table, shared till now
        history.end(QImage(), {}, {layer, {}, ++revision});
    }
    QVERIFY2(history.bytes() <= limit, qPrintable(QString::number(history.bytes())));
    QVERIFY(history.undoCount() < 12);
    QVERIFY(history.undoCount() >= 2);
}

void tst_PaintingDocument::withoutHistoryAnEditForgetsWhatCameBefore() {
    PaintingDocument document;
    document.setPicture(Detailed(600, 400), QStringLiteral("picture.png"));
    Stroke(document, kRound, {{100, 100}});
    QVERIFY(document.history().canUndo());
    document.setRecordsHistory(false);
    Stroke(document, kRound, {{200, 100}});
    QVERIFY(!document.history().canUndo());
    QCOMPARE(document.history().bytes(), 0);
    QVERIFY(!document.undo());
    // an edit that stamps nowhere on the canvas changed nothing: the history stays as it is
    document.setRecordsHistory(true);
    Stroke(document, kRound, {{300, 100}});
    document.setRecordsHistory(false);
    Stroke(document, kRound, {{-1000, -1000}});
    QVERIFY(document.history().canUndo());
}

void tst_PaintingDocument::unsavedPaintingIsTrackedThroughUndo() {
    PaintingDocument document;
    document.setPicture(Detailed(600, 400), QStringLiteral("picture.png"));
    document.markSaved();
    QVERIFY(!document.hasUnsavedPainting());
    Stroke(document, kRound, {{100, 100}});
    QVERIFY(document.hasUnsavedPainting());
    document.undo();
    QVERIFY(!document.hasUnsavedPainting());
    document.redo();
    document.markSaved();
    Stroke(document, kRound, {{200, 100}});
    document.undo();
    QVERIFY(!document.hasUnsavedPainting());
}

TAVIK_TEST_CLASS(tst_PaintingDocument)
#include "tst_document.moc"
