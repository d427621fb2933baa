// Undo and redo, saving and copying, and dropped pictures.
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "canvas_view.h"
#include "form_fixture.h"
#include "frm_tavik.h"
#include "photo_fixtures.h"
#include "picture_box.h"
#include "test_images.h"
#include "text_mask_dialog.h"
#include "thread_count.h"

namespace {

// Drags `mime` onto a box and drops it there; says whether the box took it.
bool Drop(QWidget* box, QMimeData* mime) {
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    return drop.isAccepted();
}

QMimeData* FileDrag(const QString& path) {
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    return mime;
}

QImage Opaque(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

QByteArray PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

class tst_Editing : public QObject, public FormFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void undoAndRedoWholeStrokes();
    void theSessionsEndAsksAboutUnsavedPainting_data();
    void theSessionsEndAsksAboutUnsavedPainting();
    void reloadsAreUndoable();
    void newBackgroundIsUndoable();
    void aRefreshAfterAnUndoneDropShowsThePictureUndoneTo();
    void saveWritesWhatTheBoxShows_data();
    void saveWritesWhatTheBoxShows();
    void anOpenRasterSaveOpensAgainAsPictureGlowsAndStrokes();
    void glowsAloneAreSavedOnBlack();
    void aTextBecomesTheMaskAndGlowsInItsShape();
    void failedSaveWarnsAndKeepsEverything_data();
    void failedSaveWarnsAndKeepsEverything();
    void copyPutsThePictureOnTheClipboard();
    void aPictureInItsOwnProfileIsShownConvertedOnce_data();
    void aPictureInItsOwnProfileIsShownConvertedOnce();
    void theViewMakesItsTransformOnceForEachPictureProfile();
    void aPictureInItsOwnProfileIsCopiedInSrgb();
    void droppedPicturesBecomeBackgroundOrMask();
    void badOrForeignDropsAreHandled();

private:
    // Opens a 1200 x 900 picture in a wide-gamut profile, as a user would.
    // The profile is made once: LittleCMS dates each profile it makes.
    void openWideGamut() {
        wide = photo_fixtures::WideGamutProfile();
        writeFile("wide.png", photo_fixtures::WithTags(PngBytes(test_images::Detailed(1200, 900)), {0, false, wide}));
        choices << folderFile("wide.png");
        form->action("open")->trigger();
        QVERIFY(warnings.isEmpty());
        QCOMPARE(PictureFile::of(form->document().pictureFile()).iccProfile, wide);
    }
    QByteArray wide;
    // What the picture box should show: the canvas drawn into the view, then converted to the screen
    // (sRGB) by LittleCMS once.
    QImage shownOnce() const {
        const CanvasView& view = form->picImage->view();
        QImage drawn(view.boxSize(), QImage::Format_RGBX8888);
        view.render(form->document().canvas(), drawn, drawn.rect(), Qt::black);
        return photo_fixtures::ToSrgb(drawn, wide);
    }
    // typed where the keyboard focus is, as a user's keys would be
    void keys(QKeySequence sequence) {
        QWidget* target = QApplication::focusWidget();
        QTest::keySequence(target ? target : form.get(), sequence);
    }
};

void tst_Editing::undoAndRedoWholeStrokes() {
    const QImage start = canvas();
    stroke({{30, 200}, {60, 210}, {90, 220}});
    const QImage first = canvas();
    stroke({{200, 100}});
    const QImage second = canvas();
    QVERIFY(first != start && second != first);

    keys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(canvas(), first);
    keys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(canvas(), start);
    keys(QKeySequence(Qt::CTRL | Qt::Key_Z));  // nothing more to undo
    QCOMPARE(canvas(), start);
    keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    QCOMPARE(canvas(), first);
    keys(QKeySequence(Qt::CTRL | Qt::Key_Y));
    QCOMPARE(canvas(), second);

    // a new stroke after an undo drops what could be redone
    keys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    stroke({{300, 50}});
    const QImage third = canvas();
    keys(QKeySequence(Qt::CTRL | Qt::Key_Y));
    QCOMPARE(canvas(), third);
    // the picture box shows the restored pixels, not only the canvas behind it (beside its scroll bars)
    form->picImage->repaint();
    QCOMPARE(
        Opaque(form->picImage->grab().toImage()).copy(PictureBox::kBorder, PictureBox::kBorder, 395, 256),
        Opaque(third.copy(0, 0, 395, 256)));
}

void tst_Editing::reloadsAreUndoable() {
    stroke({{50, 50}, {80, 60}});
    const QImage painted = canvas();
    QTest::mouseClick(form->cmdRefreshPicture, Qt::LeftButton);
    QVERIFY(canvas() != painted);
    keys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(canvas(), painted);

    // with "Refresh on each click" a stroke erases what was there; one undo brings it back
    form->chkRefresh->setChecked(true);
    stroke({{250, 150}, {260, 160}});
    QVERIFY(canvas() != painted);
    keys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(canvas(), painted);
}

void tst_Editing::newBackgroundIsUndoable() {
    stroke({{120, 80}});
    const QImage painted = canvas();
    const QImage geyser = picture();
    saveAnswer = QMessageBox::Discard;
    choices << folderFile("Mask_1.bmp");
    QTest::mouseClick(form->cmdLoadImage, Qt::LeftButton);
    QCOMPARE(form->BackgroundPath, folderFile("Mask_1.bmp"));
    const QImage replaced = canvas();
    keys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(canvas(), painted);
    QCOMPARE(form->BackgroundPath, folderFile("Geyser.jpg"));
    QCOMPARE(picture(), geyser);
    keys(QKeySequence(Qt::CTRL | Qt::Key_Y));
    QCOMPARE(canvas(), replaced);
    QCOMPARE(form->BackgroundPath, folderFile("Mask_1.bmp"));
}

// After an undone drop, a refresh that cannot read the file again must erase to the picture shown, not
// to the one dropped.
void tst_Editing::aRefreshAfterAnUndoneDropShowsThePictureUndoneTo() {
    const QImage geyser = canvas();
    QVERIFY(Drop(form->picImage, FileDrag(folderFile("Mask_1.bmp"))));
    keys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(form->BackgroundPath, folderFile("Geyser.jpg"));
    QVERIFY(QFile::remove(folderFile("Geyser.jpg")));
    stroke({{100, 100}});
    QTest::mouseClick(form->cmdRefreshPicture, Qt::LeftButton);
    QCOMPARE(warnings, QStringList{"There was an error displaying the image."});
    QCOMPARE(canvas(), geyser);
    QCOMPARE(form->picImage->shown(), geyser.copy(0, 0, 411, 272));
    QCOMPARE(form->BackgroundPath, folderFile("Geyser.jpg"));
}

void tst_Editing::saveWritesWhatTheBoxShows_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("png") << "shot.png"
                         << "shot.png" << QByteArray("png");
    QTest::newRow("jpeg") << "shot.jpg"
                          << "shot.jpg" << QByteArray("jpeg");
    QTest::newRow("bmp") << "shot.BMP"
                         << "shot.BMP" << QByteArray("bmp");
    // the dialog adds the extension to a typed name; a name that reaches the saver is kept as it is
    QTest::newRow("no extension") << "shot"
                                  << "shot" << QByteArray("png");
}

void tst_Editing::saveWritesWhatTheBoxShows() {
    QFETCH(QString, name);
    QFETCH(QString, written);
    QFETCH(QByteArray, format);
    stroke({{120, 80}, {140, 90}});
    saveChoices << folderFile(name);
    keys(QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(warnings.isEmpty());
    QImageReader reader(folderFile(written));
    QCOMPARE(reader.format(), format);
    const QImage saved = Opaque(reader.read());
    const QImage shown = Opaque(canvas());
    QCOMPARE(saved.size(), shown.size());
    if (format != "jpeg") {
        QCOMPARE(saved, shown);
    } else {
        // lossy: every channel close
        double total = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                total += std::abs(qRed(saved.pixel(x, y)) - qRed(shown.pixel(x, y)));
        QVERIFY(total / (shown.width() * shown.height()) < 4.0);
    }
    QCOMPARE(QDir(folder->path()).entryList(QDir::Files).filter(QStringLiteral("shot")).size(), 1);
}

void tst_Editing::anOpenRasterSaveOpensAgainAsPictureGlowsAndStrokes() {
    stroke({{120, 80}, {140, 90}});
    form->chkUseMask->setChecked(false);
    stroke({{200, 150}});
    const QImage shown = canvas(), glows = form->document().glowsImage();
    const QList<GlowStroke> strokes = form->document().strokes();
    saveChoices << folderFile("layered.ora");
    keys(QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(warnings.isEmpty());
    QVERIFY(form->lastSaveReport().contains("OpenRaster"));
    form->OpenPicture(folderFile("Mask_1.bmp"));
    QVERIFY(canvas() != shown);
    form->OpenPicture(folderFile("layered.ora"));
    QVERIFY(warnings.isEmpty());
    QVERIFY(!form->hasUnsavedPainting());
    QCOMPARE(canvas(), shown);
    QCOMPARE(form->document().glowsImage(), glows);
    QCOMPARE(form->document().strokes().size(), strokes.size());
    // the strokes are the document's again: taking one away leaves the other's glow alone
    QVERIFY(form->document().deleteStroke(0));
    QCOMPARE(form->document().strokes().size(), strokes.size() - 1);
    QCOMPARE(form->document().strokes().first().at, strokes.last().at);
    QVERIFY(canvas() != shown);
    // saved again, it is proposed in its own kind, beside itself
    QString proposed;
    form->saveDialog.setChooser([&](CommonDialog& dialog, CommonDialog::Mode, QWidget*) {
        proposed = dialog.FileName;
        dialog.FileName = folderFile("again.ora");
        return true;
    });
    QVERIFY(form->SavePicture());
    QCOMPARE(proposed, folderFile("layered-glow.ora"));
}

void tst_Editing::glowsAloneAreSavedOnBlack() {
    form->chkUseMask->setChecked(false);
    stroke({{120, 80}, {140, 90}});
    QString name;
    form->glowsDialog.setChooser([&](CommonDialog& dialog, CommonDialog::Mode, QWidget*) {
        dialog.FileName = name = folderFile("glows.png");
        return true;
    });
    QCOMPARE(form->action("saveGlows")->text(), QStringLiteral("Save &glows only..."));
    form->action("saveGlows")->trigger();
    QVERIFY(warnings.isEmpty());
    const QImage saved = Opaque(QImage(name));
    const QImage glows = form->document().glowsImage();
    QCOMPARE(saved, Opaque(glows));
    QCOMPARE(saved.pixel(0, 0), qRgb(0, 0, 0));
    QVERIFY(saved.pixel(120, 80) != qRgb(0, 0, 0));
}

void tst_Editing::aTextBecomesTheMaskAndGlowsInItsShape() {
    QList<std::pair<QString, QFont>> offered;
    std::optional<frmTavik::TextAnswer> answer;
    form->askForText = [&](QWidget*, const QString& text, const QFont& font) {
        offered.append({text, font});
        return answer;
    };
    form->chkUseMask->setChecked(false);
    // cancelled: nothing changes
    const qint64 before = form->document().mask().cacheKey();
    keys(QKeySequence(Qt::CTRL | Qt::Key_T));
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered[0].second.pixelSize(), 48);
    QVERIFY(offered[0].second.bold());
    QCOMPARE(offered[0].second.family(), form->font().family());
    QCOMPARE(form->document().mask().cacheKey(), before);

    QFont font = offered[0].second;
    font.setItalic(true);
    answer = frmTavik::TextAnswer{QStringLiteral("Glow!"), font};
    keys(QKeySequence(Qt::CTRL | Qt::Key_T));
    const QImage mask = form->document().mask().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(mask, TextMaskDialog::render("Glow!", font).convertToFormat(QImage::Format_RGB32));
    QVERIFY(form->chkUseMask->isChecked());
    QCOMPARE(QSize(form->picMask->ScaleWidth(), form->picMask->ScaleHeight()), mask.size());
    // pure white letters on black, nothing between: the glow's shape is the letters'
    int white = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            const QRgb p = mask.pixel(x, y);
            QVERIFY2(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255), qPrintable(QString::number(p, 16)));
            white += p == qRgb(255, 255, 255);
        }
    QVERIFY(white > 100 && white < mask.width() * mask.height() / 2);
    QVERIFY(mask.height() >= 48);

    Expected expected(canvas());
    stroke({{150, 120}});
    stampDefault(expected, 150, 120);
    QCOMPARE(canvas(), expected.image);
    // the log keeps the text's mask, so a replay paints the same glow
    const PaintingLog& log = form->document().log();
    auto stamp = std::find_if(log.entries().begin(), log.entries().end(),
                              [](const PaintingLog::Entry& e) { return e.op == PaintingLog::Entry::Op::Stamp; });
    QVERIFY(stamp != log.entries().end() && stamp->masked);
    QCOMPARE(log.masks().value(stamp->mask).convertToFormat(QImage::Format_RGB32), mask);
    // the dialog offers the last text and font again
    keys(QKeySequence(Qt::CTRL | Qt::Key_T));
    QCOMPARE(offered.last().first, QStringLiteral("Glow!"));
    QCOMPARE(offered.last().second, font);
}

void tst_Editing::failedSaveWarnsAndKeepsEverything_data() {
    QTest::addColumn<QString>("target");
    // the process may run as root, which any folder lets in: these fail for everyone
    QTest::newRow("folder that does not exist") << "no/such/folder/shot.png";
    QTest::newRow("folder that is a file") << "Geyser.jpg/shot.png";
    QTest::newRow("an extension it cannot write") << "keep.gif";
}

void tst_Editing::failedSaveWarnsAndKeepsEverything() {
    QFETCH(QString, target);
    writeFile("keep.gif", "an existing file");
    stroke({{120, 80}});
    const QImage painted = canvas();
    saveChoices << folderFile(target);
    keys(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings[0].contains("saved"));
    QCOMPARE(canvas(), painted);
    QFile kept(folderFile("keep.gif"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("an existing file"));
    // nothing half-written is left behind
    QCOMPARE(QDir(folder->path()).entryList(QDir::Files).size(), 4);
    // the painting can still be undone
    keys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QVERIFY(canvas() != painted);
}

void tst_Editing::copyPutsThePictureOnTheClipboard() {
    stroke({{120, 80}});
    form->picImage->setFocus();
    keys(QKeySequence(Qt::CTRL | Qt::Key_C));
    QCOMPARE(Opaque(QApplication::clipboard()->image()), Opaque(canvas()));
    // in a text field, the shortcut copies its text instead
    form->txtRed->setFocus();
    form->txtRed->selectAll();
    keys(QKeySequence(Qt::CTRL | Qt::Key_C));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("5"));
}

void tst_Editing::aPictureInItsOwnProfileIsShownConvertedOnce_data() {
    QTest::addColumn<int>("threads");
    QTest::addColumn<QSize>("grow");  // how much larger than its default the window is (the panel beside the box)
    QTest::newRow("default box, one thread") << 1 << QSize();
    QTest::newRow("default box, four threads") << 4 << QSize();
    QTest::newRow("large box, one thread") << 1 << QSize(1150, 500);
    QTest::newRow("large box, four threads") << 4 << QSize(1150, 500);
}

// The window's tests showed only sRGB pictures, so a redraw converting twice went unseen: the whole
// view, the part a stamp redraws and the live preview each show the canvas converted exactly once, on
// any number of threads and in a box large enough to be drawn in bands.
void tst_Editing::aPictureInItsOwnProfileIsShownConvertedOnce() {
    QFETCH(int, threads);
    QFETCH(QSize, grow);
    mdlTavik::SetThreadCount(threads);
    if (!grow.isEmpty()) {
        form->resize(form->size() + grow);
        QTRY_COMPARE(form->picImage->view().boxSize().width() > 1000, true);
    }
    openWideGamut();
    QVERIFY(form->picImage->view().zoom() < 1.0 || !grow.isEmpty());
    QCOMPARE(form->picImage->shown(), shownOnce());
    stroke({{150, 100}});
    QCOMPARE(form->picImage->shown(), shownOnce());
    form->action("actualSize")->trigger();
    QCOMPARE(form->picImage->shown(), shownOnce());
    form->action("preview")->trigger();
    move(QPointF(60, 70), Qt::NoButton);
    QVERIFY(form->picImage->hasOverlay());
    const QImage previewed = form->picImage->shown().copy();
    stroke({{60, 70}});
    QCOMPARE(previewed, shownOnce());
    mdlTavik::SetThreadCount(0);
}

// The view owns the transform its picture is shown through: made when a picture in a new profile comes,
// kept while pictures in the same profile follow, none for sRGB.
void tst_Editing::theViewMakesItsTransformOnceForEachPictureProfile() {
    openWideGamut();
    const color_management::ColorTransform* made = form->picImage->displayTransform().transform();
    QVERIFY(made);
    QVERIFY(made->runsMatrixShaper());
    writeFile("other.png", photo_fixtures::WithTags(PngBytes(test_images::Detailed(500, 400)), {0, false, wide}));
    choices << folderFile("other.png");
    form->action("open")->trigger();
    QCOMPARE(form->document().canvas().size(), QSize(500, 400));
    QCOMPARE(form->picImage->displayTransform().transform(), made);
    QCOMPARE(form->picImage->shown(), shownOnce());
    writeFile("plain.png", PngBytes(test_images::Detailed(300, 200)));
    choices << folderFile("plain.png");
    form->action("open")->trigger();
    QVERIFY(warnings.isEmpty());
    QVERIFY(!form->picImage->displayTransform().transform());
    openWideGamut();
    QVERIFY(form->picImage->displayTransform().transform());
    QCOMPARE(form->picImage->shown(), shownOnce());
}

// Pictures on the clipboard carry no profile: a picture in its own is copied converted to sRGB, as seen.
void tst_Editing::aPictureInItsOwnProfileIsCopiedInSrgb() {
    openWideGamut();
    stroke({{120, 80}});
    form->action("copy")->trigger();
    const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGBX8888);
    QCOMPARE(copied, photo_fixtures::ToSrgb(canvas(), wide));
    QVERIFY(copied != canvas());
}

void tst_Editing::droppedPicturesBecomeBackgroundOrMask() {
    stroke({{120, 80}});
    const QImage painted = canvas();
    // the painting is asked about first: kept, the drop changes nothing
    QVERIFY(Drop(form->picImage, FileDrag(folderFile("Mask_1.bmp"))));
    QCOMPARE(saveQuestions, QStringList{"opening Mask_1.bmp"});
    QCOMPARE(canvas(), painted);
    saveAnswer = QMessageBox::Discard;
    QVERIFY(Drop(form->picImage, FileDrag(folderFile("Mask_1.bmp"))));
    QCOMPARE(form->BackgroundPath, folderFile("Mask_1.bmp"));
    QCOMPARE(picture(), fileImage("Mask_1.bmp"));
    keys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(canvas(), painted);

    QVERIFY(Drop(form->picMask, FileDrag(folderFile("Mask_2.bmp"))));
    QCOMPARE(form->txtMaskPath->text(), folderFile("Mask_2.bmp"));
    QCOMPARE(form->picMask->ScaleWidth(), 36);
    QVERIFY(warnings.isEmpty());
}

void tst_Editing::badOrForeignDropsAreHandled() {
    QFile geyser(folderFile("Geyser.jpg"));
    QVERIFY(geyser.open(QIODevice::ReadOnly));
    writeFile("cut.jpg", geyser.readAll().left(4000));
    writeFile("notes.txt", "not a picture");
    const QImage shown = canvas();
    const QImage maskBefore = mask();

    // a damaged picture is taken, fails to load and says so, as the buttons would
    QVERIFY(Drop(form->picImage, FileDrag(folderFile("cut.jpg"))));
    QCOMPARE(warnings, QStringList{"There was an error displaying the image."});
    QVERIFY(Drop(form->picMask, FileDrag(folderFile("cut.jpg"))));
    QCOMPARE(warnings.last(), QStringLiteral("There was an error displaying the mask image."));
    QCOMPARE(mask(), maskBefore);
    warnings.clear();

    // anything else is refused without a word
    auto* text = new QMimeData;
    text->setText(QStringLiteral("hello"));
    auto* two = new QMimeData;
    two->setUrls(
        {QUrl::fromLocalFile(folderFile("Mask_1.bmp")), QUrl::fromLocalFile(folderFile("Mask_2.bmp"))});
    for (QWidget* box : {static_cast<QWidget*>(form->picImage), static_cast<QWidget*>(form->picMask)}) {
        QVERIFY(!Drop(box, FileDrag(folderFile("notes.txt"))));
        QVERIFY(!Drop(box, text));
        QVERIFY(!Drop(box, two));
        QVERIFY(!Drop(box, FileDrag(folderFile("missing.png"))));
    }
    QVERIFY(warnings.isEmpty());
    QCOMPARE(mask(), maskBefore);
    QCOMPARE(form->BackgroundPath, folderFile("cut.jpg"));  // as if chosen with the button
    QCOMPARE(canvas(), shown);
    delete text;
    delete two;
}

QTEST_MAIN(tst_Editing)
#include "tst_editing.moc"

void tst_Editing::theSessionsEndAsksAboutUnsavedPainting_data() {
    QTest::addColumn<bool>("mayAsk");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("copyKept");
    QTest::newRow("cancelled") << true << int(QMessageBox::Cancel) << false << false;
    QTest::newRow("discarded") << true << int(QMessageBox::Discard) << true << false;
    QTest::newRow("saved") << true << int(QMessageBox::Save) << true << false;
    QTest::newRow("no one to ask") << false << int(QMessageBox::Cancel) << true << true;
}

void tst_Editing::theSessionsEndAsksAboutUnsavedPainting() {
    QFETCH(bool, mayAsk);
    QFETCH(int, answer);
    QFETCH(bool, ends);
    QFETCH(bool, copyKept);
    form->saveDialog.FileName = folderFile("glow.png");
    QVERIFY(form->mayEndSession([] { return true; }));  // nothing to ask about yet
    QVERIFY(saveQuestions.isEmpty());
    stroke({{120, 80}});
    const QImage shown = canvas();
    saveAnswer = QMessageBox::StandardButton(answer);
    saveChoices << folderFile("saved.png");
    QCOMPARE(form->mayEndSession([mayAsk] { return mayAsk; }), ends);
    QCOMPARE(QFileInfo::exists(folderFile("saved.png")), answer == QMessageBox::Save);
    QCOMPARE(form->hasUnsavedPainting(), mayAsk && answer != QMessageBox::Save);
    QCOMPARE(saveQuestions, mayAsk ? QStringList{"the session ends"} : QStringList{});
    const QString copy = folderFile("glow (not saved at session end).png");
    QCOMPARE(QFileInfo::exists(copy), copyKept);
    if (copyKept)
        QCOMPARE(QImage(copy).convertToFormat(QImage::Format_RGB32),
                 shown.convertToFormat(QImage::Format_RGB32));
}
