// The whole picture: painted, viewed, saved, refreshed and undone at its own resolution.
#include <QCheckBox>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include "form_fixture.h"
#include "test_images.h"
#include "prepared_mask.h"
#include "radial_glow.h"

namespace {

using test_images::Detailed;

// Sends one wheel event straight to the box, so its handler has run by the time this returns. The
// point inner is counted from inside the border, as the view counts its points, so the border's
// width is added to get the widget position the event needs. The angle is in Qt's eighths of a
// degree: 120 is one notch of 15 degrees, negative when turned towards the user.
void Wheel(QWidget* box, QPointF inner, QPoint angle, Qt::KeyboardModifiers modifiers) {
    const QPointF local = inner + QPointF(PictureBox::kBorder, PictureBox::kBorder);
    QWheelEvent event(local, box->mapToGlobal(local), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &event);
}

}  // namespace

// The tests drive the real form with mouse, key and wheel events, then compare whole images. Where
// a stamp's look matters, the same stamp is made by a direct mdlTavik call on a copy of the
// canvas, and that copy must equal what the window painted. Most points are view positions, and
// view().toCanvas() gives the canvas pixel under them.
class tst_WholePicture : public QObject, public FormFixture {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so every one starts with a fresh form: the preview
    // off, the fields at their starting values, no warnings.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Qt Test pairs a test with its table by name alone: the slot with the _data suffix fills the
    // rows for the slot without it, so the two must be renamed together.
    void paintingLandsWhereTheViewShowsIt_data();
    void paintingLandsWhereTheViewShowsIt();
    void wheelAndKeysMoveAndZoomTheView();
    void saveWritesTheWholePicture();
    void refreshUsesTheKeptCopyUnlessTheFileChanged();
    void undoReachesBeyondTheFirstView();
    void previewShowsExactlyWhatAPressWouldPaint_data();
    void previewShowsExactlyWhatAPressWouldPaint();
    void previewGoesAwayAndTypingPStillTypes();

private:
    // a picture opened, then shown at actual size from its top-left, as these tests move it from
    void loadBackground(const QImage& picture, const QString& name) {
        // The picture goes through a real file, because the form reads it by name: the name queued
        // in choices is what the click on cmdLoadImage opens. PNG keeps the pixels exact, which
        // the later comparisons with the source need.
        QVERIFY(picture.save(folderFile(name)));
        choices << folderFile(name);
        QTest::mouseClick(form->cmdLoadImage, Qt::LeftButton);
        QVERIFY(warnings.isEmpty());
        // The view is changed directly, without the box taking part, so viewChanged() has to
        // follow. The tests do the same after each zoomStep, fit or scrollBy.
        form->picImage->view().reset();
        form->picImage->viewChanged();
    }
};

void tst_WholePicture::paintingLandsWhereTheViewShowsIt_data() {
    QTest::addColumn<int>("zoomSteps");  // quarter octaves from 1:1; 99 for the whole picture
    QTest::addColumn<QPointF>("scroll");
    // Four quarter octaves are 2^(4/4), a zoom of 2.
    QTest::newRow("zoom 2, scrolled") << 4 << QPointF(700, 450);
    QTest::newRow("whole picture in view") << 99 << QPointF();
    // The scroll is far larger than the 3000 x 2000 picture on purpose: the view stops at the
    // edge, which puts the bottom-right corner in sight whatever the size of the box.
    QTest::newRow("1:1, scrolled to the far corner") << 0 << QPointF(1e6, 1e6);
}

void tst_WholePicture::paintingLandsWhereTheViewShowsIt() {
    QFETCH(int, zoomSteps);
    QFETCH(QPointF, scroll);
    loadBackground(Detailed(3000, 2000), "large.png");
    QCOMPARE(form->picImage->ScaleWidth(), 3000);
    CanvasView& view = form->picImage->view();
    if (zoomSteps == 99)
        view.fit();
    else
        view.zoomStep(zoomSteps, QPointF());
    // Scrolled after zooming, since the zoom decides how far the view can move.
    view.scrollBy(scroll);
    form->picImage->viewChanged();
    form->chkUseMask->setChecked(false);
    form->txtRadius->setText("40");
    const QPointF at(123, 77);
    // Taken once zoom and scroll are settled, so that it names the pixel the press below will hit.
    const QPointF onCanvas = view.toCanvas(at);
    Expected expected(canvas());
    // The surface writes into expected.image, so expected has to outlive it.
    mdlTavik::Surface s = expected.surface();
    // The colour 5, 15, 40 is what the form's fields hold at the start. The last two numbers are
    // the radius typed above and its half, 40 and 20.
    mdlTavik::StampRadialGlow(s, float(onCanvas.x()), float(onCanvas.y()), 5, 15, 40, 40, 20);
    press(at);
    release(at);
    QCOMPARE(canvas(), expected.image);
    // and what the box shows is the view of the painted canvas
    QImage shown(form->picImage->shown().size(), QImage::Format_RGBX8888);
    // Black fills whatever part of the box the picture leaves uncovered.
    view.render(canvas(), shown, shown.rect(), Qt::black);
    QCOMPARE(form->picImage->shown(), shown);
}

void tst_WholePicture::wheelAndKeysMoveAndZoomTheView() {
    loadBackground(Detailed(2000, 1500), "wide.png");
    CanvasView& view = form->picImage->view();
    Wheel(form->picImage, QPointF(100, 100), QPoint(0, -120), {});
    // One notch down at 1:1 moves the view 48 canvas pixels down; with Shift the same notch moves
    // it sideways instead.
    QCOMPARE(view.origin(), QPointF(0, 48));
    Wheel(form->picImage, QPointF(100, 100), QPoint(0, -120), Qt::ShiftModifier);
    QCOMPARE(view.origin(), QPointF(48, 48));
    const QPointF under = view.toCanvas(QPointF(100, 100));
    Wheel(form->picImage, QPointF(100, 100), QPoint(0, 120), Qt::ControlModifier);
    QVERIFY(view.zoom() > 1.0);
    // Zooming with Ctrl is anchored at the pointer: the canvas point under (100, 100) was (148,
    // 148), the origin of 48 plus 100 each way, and must stay there.
    QCOMPARE(view.toCanvas(QPointF(100, 100)), under);
    QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::Key_0));
    QCOMPARE(view.zoom(), view.fitZoom());
    QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::Key_Plus));
    QVERIFY(view.zoom() > view.fitZoom());
    QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::Key_1));
    QVERIFY(view.isDefault());

    // Space held with a left drag moves the picture and paints nothing
    const QImage before = canvas();
    form->picImage->setFocus();
    QTest::keyPress(form->picImage, Qt::Key_Space);
    press(QPointF(200, 200));
    move(QPointF(150, 160), Qt::LeftButton);
    release(QPointF(150, 160));
    QTest::keyRelease(form->picImage, Qt::Key_Space);
    // The picture follows the hand: dragging 50 left and 40 up from the default view moves the
    // origin from (0, 0) to (50, 40).
    QCOMPARE(view.origin(), QPointF(50, 40));
    QCOMPARE(canvas(), before);
    // in a text field Space is typed
    form->txtRed->setFocus();
    QTest::keyClick(form->txtRed, Qt::Key_Space);
    QCOMPARE(form->txtRed->text(), QStringLiteral("5 "));
}

void tst_WholePicture::saveWritesTheWholePicture() {
    loadBackground(Detailed(6000, 4000), "photo.png");
    form->chkUseMask->setChecked(false);
    form->txtRadius->setText("30");
    form->picImage->view().scrollBy(QPointF(1e6, 1e6));  // to the bottom-right corner
    form->picImage->viewChanged();
    press(QPointF(300, 200));
    release(QPointF(300, 200));
    const QPointF painted = form->picImage->view().toCanvas(QPointF(300, 200));
    // Makes sure the glow lies far outside the first view, so a save of only the visible part
    // could not pass.
    QVERIFY(painted.x() > 5000 && painted.y() > 3000);
    saveChoices << folderFile("saved.png");
    form->SavePicture();
    QVERIFY(warnings.isEmpty());
    // QImage finds two images equal only if their formats match too, so the file is brought to the
    // canvas's format first.
    const QImage saved = QImage(folderFile("saved.png")).convertToFormat(QImage::Format_RGBX8888);
    QCOMPARE(saved.size(), QSize(6000, 4000));
    QCOMPARE(saved, canvas());
    // Without this the test would also pass if the press had painted nothing, as the file and the
    // canvas would still agree.
    QVERIFY(saved.pixel(painted.toPoint()) != Detailed(6000, 4000).pixel(painted.toPoint()));
}

void tst_WholePicture::refreshUsesTheKeptCopyUnlessTheFileChanged() {
    loadBackground(Detailed(900, 600), "kept.png");
    // The cache key stands for the image's data: it stays the same while the decoded picture is
    // reused, and a newly decoded one gets another, even if its pixels are equal.
    const qint64 decoded = picture().cacheKey();
    form->picImage->view().scrollBy(QPointF(100, 50));
    form->picImage->viewChanged();
    press(QPointF(50, 50));
    release(QPointF(50, 50));
    QTest::mouseClick(form->cmdRefreshPicture, Qt::LeftButton);
    // the same decoded picture, the painting gone, the view kept
    QCOMPARE(picture().cacheKey(), decoded);
    QCOMPARE(canvas(), Detailed(900, 600).convertToFormat(QImage::Format_RGBX8888));
    QCOMPARE(form->picImage->view().origin(), QPointF(100, 50));
    // the file changes on disk: it is read again
    QImage changed = Detailed(900, 600);
    // Only the content changes, not the size, so the scrolled view still fits and can be kept.
    changed.fill(Qt::darkCyan);
    QVERIFY(changed.save(folderFile("kept.png")));
    QTest::mouseClick(form->cmdRefreshPicture, Qt::LeftButton);
    QVERIFY(picture().cacheKey() != decoded);
    QCOMPARE(canvas(), changed.convertToFormat(QImage::Format_RGBX8888));
    QCOMPARE(form->picImage->view().origin(), QPointF(100, 50));
    // an undo brings the first picture back, which is no longer the file's: a refresh reads the file
    QTest::keySequence(form->picImage, QKeySequence(Qt::CTRL | Qt::Key_Z));
    // The refresh is an undo step of its own: one Ctrl+Z takes back only that and returns the
    // canvas as the first refresh left it.
    QCOMPARE(canvas(), Detailed(900, 600).convertToFormat(QImage::Format_RGBX8888));
    QTest::mouseClick(form->cmdRefreshPicture, Qt::LeftButton);
    QCOMPARE(canvas(), changed.convertToFormat(QImage::Format_RGBX8888));
    QVERIFY(warnings.isEmpty());
}

void tst_WholePicture::undoReachesBeyondTheFirstView() {
    loadBackground(Detailed(2500, 1800), "far.png");
    const QImage start = canvas();
    // What the load already put in the history is subtracted below, so the limit measures the
    // stroke alone: 2500 x 1800 pixels of 4 bytes are 18,000,000, and a tenth of that is 1,800,000
    // bytes.
    const qsizetype kept = form->document().history().bytes();
    form->picImage->view().scrollBy(QPointF(1800, 1200));
    form->picImage->viewChanged();
    press(QPointF(100, 100));
    move(QPointF(160, 120), Qt::LeftButton);
    release(QPointF(160, 120));
    const QImage painted = canvas();
    QVERIFY(painted != start);
    // With the origin at (1800, 1200) the stroke runs from (1900, 1300) to (1960, 1320) on the
    // canvas, well clear of this corner.
    QVERIFY(painted.copy(0, 0, 411, 272) == start.copy(0, 0, 411, 272));  // nothing in the first view
    // the history holds the tiles the stroke touched, not the picture
    QVERIFY(form->document().history().bytes() - kept < qsizetype(2500) * 1800 * 4 / 10);
    QTest::keySequence(form->picImage, QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(canvas(), start);
    QTest::keySequence(form->picImage, QKeySequence(Qt::CTRL | Qt::Key_Y));
    QCOMPARE(canvas(), painted);
}

void tst_WholePicture::previewShowsExactlyWhatAPressWouldPaint_data() {
    QTest::addColumn<bool>("masked");
    QTest::addColumn<int>("zoomSteps");
    QTest::newRow("masked, 1:1") << true << 0;
    QTest::newRow("round, zoom 2") << false << 4;
    // Five quarter octaves down is 2^(-5/4), a zoom of about 0.42.
    QTest::newRow("round, zoomed out") << false << -5;
}

void tst_WholePicture::previewShowsExactlyWhatAPressWouldPaint() {
    QFETCH(bool, masked);
    QFETCH(int, zoomSteps);
    loadBackground(Detailed(1600, 1200), "preview.png");
    form->chkUseMask->setChecked(masked);
    form->txtRadius->setText("25");
    CanvasView& view = form->picImage->view();
    view.zoomStep(zoomSteps, QPointF());
    view.scrollBy(QPointF(300, 200));
    form->picImage->viewChanged();
    const QImage before = canvas();
    const QImage shownBefore = form->picImage->shown();
    const QPointF at(150, 110);
    // off at start: hovering shows nothing new
    move(at, Qt::NoButton);
    // This also shows that the later difference comes from the preview and not from hovering
    // itself.
    QCOMPARE(form->picImage->shown(), shownBefore);
    QTest::keyClick(form->picImage, Qt::Key_P);
    QVERIFY(form->previewOn());
    move(at, Qt::NoButton);
    QVERIFY(form->picImage->shown() != shownBefore);
    QCOMPARE(canvas(), before);                                           // never into the canvas
    QVERIFY(!form->document().history().canUndo() || form->document().history().undoCount() == 1);  // only the load
    // the box shows the view of the canvas with the stamp
    Expected expected(before);
    mdlTavik::Surface s = expected.surface();
    const QPointF c = view.toCanvas(at);
    // Each branch mirrors what the form does for its checkbox. The radius of 25 gives the round
    // glow an inner value of 12, halved in whole numbers.
    if (masked)
        mdlTavik::StampMaskedGlow(s, mdlTavik::PreparedMask(maskSurface()), float(c.x()), float(c.y()),
                                  5, 15, 40, 25);
    else
        mdlTavik::StampRadialGlow(s, float(c.x()), float(c.y()), 5, 15, 40, 25, 12);
    QImage wanted(form->picImage->shown().size(), QImage::Format_RGBX8888);
    view.render(expected.image, wanted, wanted.rect(), Qt::black);
    QCOMPARE(form->picImage->shown(), wanted);
    // and a press paints exactly that
    press(at);
    release(at);
    QCOMPARE(canvas(), expected.image);
    // The box looks the same before and after the press: one stamp, not a preview laid over the
    // painted one.
    QCOMPARE(form->picImage->shown(), wanted);
}

void tst_WholePicture::previewGoesAwayAndTypingPStillTypes() {
    const QImage shownBefore = form->picImage->shown();
    form->picImage->setFocus();
    QTest::keyClick(form->picImage, Qt::Key_P);
    move(QPointF(100, 100), Qt::NoButton);
    QVERIFY(form->picImage->hasOverlay());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form->picImage, &leave);
    QVERIFY(!form->picImage->hasOverlay());
    QCOMPARE(form->picImage->shown(), shownBefore);
    // a bad field: no preview
    form->txtBlue->setText("999");
    move(QPointF(120, 100), Qt::NoButton);
    QVERIFY(!form->picImage->hasOverlay());
    QVERIFY(form->txtBlue->property("fieldProblem").toString().isEmpty());  // nor is the field marked
    // in a text field, P is typed
    form->txtBlue->setFocus();
    QTest::keyClick(form->txtBlue, Qt::Key_P);
    QCOMPARE(form->txtBlue->text(), QStringLiteral("999p"));
    // The P typed into the field did not reach the preview's switch.
    QVERIFY(form->previewOn());
    // off again
    form->txtBlue->setText("40");
    form->picImage->setFocus();
    QTest::keyClick(form->picImage, Qt::Key_P);
    QVERIFY(!form->previewOn());
    move(QPointF(100, 100), Qt::NoButton);
    QVERIFY(!form->picImage->hasOverlay());
}

QTEST_MAIN(tst_WholePicture)
#include "tst_wholepicture.moc"
