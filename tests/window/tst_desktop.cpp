// How the program fits a desktop: the pictures it starts with, its fonts, the built-in mask as designed, and the
// keyboard on the mask path.
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QElapsedTimer>
#include <QTimer>
#include <QTest>

#include "form_fixture.h"

// Drives real frmTavik windows with simulated keys, clicks and typed text, then compares paths,
// images, questions and warnings with exact expected values. A test queues file names in choices
// or saveChoices and sets saveAnswer or replaceAnswer before the action that asks, because the
// question is answered while that action is still running. What the window asked is read
// afterwards from warnings, saveQuestions and replaceQuestions, whose order and count matter as
// much as their text. Tests about starting up and about the window's own message boxes build a
// second frmTavik on the fixture's folder instead of using the fixture's form.
class tst_Desktop : public QObject, public FormFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every test function and also around every data row, so
    // setUp and tearDown run afresh for each row.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void startsWithTheNamedPictures();
    void aNamedPictureThatFailsLeavesTheDefaults();
    void theProgramFontIsTheWindowsAlone();
    void theBuiltInMaskIsAsDesigned();
    void enterLoadsATypedMaskPath();
    void enterChecksAFieldAndItsMessageStaysUntilEdited();
    void everyControlHasANameAndEachCaptionItsField();
    // Qt Test pairs a slot ending in _data with the slot of the same name without it: the first
    // fills the table, and the second runs once for each row. Renaming one without the other
    // breaks the pair.
    void closingAsksOnlyWhenPaintingWouldBeLost_data();
    void closingAsksOnlyWhenPaintingWouldBeLost();
    void theQuestionsAnswerToTheirKeys_data();
    void theQuestionsAnswerToTheirKeys();
    void saveGoesToTheLastFileAndSaveAsAsks();
    void saveTargetsBelongToTheirPicture();
    void replacingAFileAsksAndSaysWhatItLoses();
    void aSixteenBitPictureIsSavedAtSixteenBitsAndToldWhereItIsNot();
    void aLargeMaskIsShownInItsRoomAndGlowsWhole();
};

void tst_Desktop::startsWithTheNamedPictures() {
    frmTavik started(folder->path());
    QStringList seen;
    // The presenter has to be in place before Load, since Load is where a picture that cannot be
    // read is reported.
    started.warningBox.setPresenter([&seen](QWidget*, const QString& text, const QString&) { seen << text; });
    started.setStartPictures(folderFile("Mask_1.bmp"), folderFile("Mask_2.bmp"));
    started.Load();
    QVERIFY(seen.isEmpty());
    QCOMPARE(started.BackgroundPath, folderFile("Mask_1.bmp"));
    QCOMPARE(started.document().picture(), Rgbx(QImage(folderFile("Mask_1.bmp"))));
    QCOMPARE(started.txtMaskPath->text(), folderFile("Mask_2.bmp"));
    QCOMPARE(started.document().mask(), Rgbx(QImage(folderFile("Mask_2.bmp"))));
}

void tst_Desktop::aNamedPictureThatFailsLeavesTheDefaults() {
    frmTavik started(folder->path());
    QStringList seen;
    started.warningBox.setPresenter([&seen](QWidget*, const QString& text, const QString&) { seen << text; });
    started.setStartPictures(folderFile("missing.jpg"), folderFile("missing.bmp"));
    started.Load();
    // Comparing the whole list also fixes the order: the mask's warning comes before the
    // picture's, with one message for each missing file.
    QCOMPARE(seen, (QStringList{"There was an error displaying the mask image.",
                                "There was an error displaying the image."}));
    QCOMPARE(started.BackgroundPath, folderFile("Geyser.jpg"));
    QCOMPARE(started.document().picture(), Rgbx(QImage(folderFile("Geyser.jpg"))));
    // The path box holds the default file name, while the mask in use is compared with the one in
    // the program's resources, not with the file of that name.
    QCOMPARE(started.txtMaskPath->text(), folderFile("Mask_2.bmp"));
    QCOMPARE(started.document().mask(), Rgbx(QImage(":/builtin_mask.bmp")));
}

void tst_Desktop::theProgramFontIsTheWindowsAlone() {
    QCOMPARE(form->font().family(), QStringLiteral("Liberation Sans Narrow"));
    // The button is given no font here; a Qt child widget takes its parent's font unless it sets
    // its own, so equality shows that the form's font reaches its controls.
    QCOMPARE(form->cmdRndColors->font(), form->font());
    // dialogs and message boxes of the window keep the desktop's font
    QVERIFY(QApplication::font() != form->font());
    // The box has the form as its parent, but in Qt a window of its own does not inherit its
    // parent's font, so it should match the application's font.
    QMessageBox box(QMessageBox::Warning, "Tavik", "text", QMessageBox::Ok, form.get());
    QCOMPARE(box.font(), QApplication::font());
}

void tst_Desktop::theBuiltInMaskIsAsDesigned() {
    const QImage mask(QStringLiteral(":/builtin_mask.bmp"));
    QCOMPARE(mask.size(), QSize(173, 53));
    QFile file(QStringLiteral(":/builtin_mask.bmp"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw file is read because a loaded QImage may use another depth than the file does. In a
    // BMP the depth is a two-byte little-endian number at offset 28, so 30 bytes just cover it and
    // its low byte is enough for 24.
    const QByteArray header = file.read(30);
    QCOMPARE(int(uchar(header[28])), 24);  // bits per pixel
    int white = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            // The comparison counts as 1 or 0, and masking with 0xFFFFFF leaves alpha out of it.
            white += (mask.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
            colours.insert(mask.pixel(x, y));
        }
    // That is 1967 white pixels of 173 x 53 = 9169. Together with the number of colours it pins
    // the artwork, so redrawing the mask means changing these numbers too.
    QCOMPARE(white, 1967);
    QCOMPARE(colours.size(), 17);
}

void tst_Desktop::enterLoadsATypedMaskPath() {
    form->txtMaskPath->setText(folderFile("Mask_1.bmp"));
    QTest::keyClick(form->txtMaskPath, Qt::Key_Return);
    QCOMPARE(mask(), fileImage("Mask_1.bmp"));
    QVERIFY(warnings.isEmpty());
    // The second half starts from a mask that differs from the starting one, so the last
    // comparison shows that a failed load keeps the current mask and does not fall back to a
    // default.
    form->txtMaskPath->setText(folderFile("none.bmp"));
    QTest::keyClick(form->txtMaskPath, Qt::Key_Return);
    QCOMPARE(warnings, QStringList{"There was an error displaying the mask image."});
    QCOMPARE(mask(), fileImage("Mask_1.bmp"));
}

void tst_Desktop::enterChecksAFieldAndItsMessageStaysUntilEdited() {
    form->txtBlue->setText("300");
    QTest::keyClick(form->txtBlue, Qt::Key_Return);
    QVERIFY(form->txtBlue->property("fieldProblem").toString().contains("Blue takes a number from 0 to 255"));
    QLabel* shown = nullptr;
    // The message is a label that is a window of its own. It is still found among the form's
    // children, and isWindow tells it from the ordinary captions.
    for (QLabel* label : form->findChildren<QLabel*>())
        if (label->isWindow() && label->isVisible()) shown = label;
    QVERIFY(shown);
    QVERIFY(shown->text().contains("Blue takes a number"));
    // the mouse moving about does not take it away; editing the field does
    QTest::mouseMove(form->cmdMask);
    // Waiting runs the event loop, so a handler that hid the message on mouse movement would have
    // had its chance before the check.
    QTest::qWait(50);
    QVERIFY(shown->isVisible());
    // setText leaves the cursor at the end, so Backspace turns "300" into "30". The edit alone
    // must hide the message, before Return checks the value again.
    QTest::keyClick(form->txtBlue, Qt::Key_Backspace);
    QVERIFY(!shown->isVisible());
    QTest::keyClick(form->txtBlue, Qt::Key_Return);  // "30": fine
    QVERIFY(form->txtBlue->property("fieldProblem").toString().isEmpty());
}

void tst_Desktop::everyControlHasANameAndEachCaptionItsField() {
    // buddy() returns a QWidget pointer and QCOMPARE wants both sides of one type, hence the
    // casts. The buddy is the field that a caption's Alt key moves to.
    QCOMPARE(form->Label2->buddy(), static_cast<QWidget*>(form->txtRed));
    QCOMPARE(form->Label3->buddy(), static_cast<QWidget*>(form->txtGreen));
    QCOMPARE(form->Label4->buddy(), static_cast<QWidget*>(form->txtBlue));
    QCOMPARE(form->Label1->buddy(), static_cast<QWidget*>(form->txtRadius));
    const QList<QWidget*> controls = {
        form->picImage,   form->picMask,      form->txtRed,           form->txtGreen,   form->txtBlue,
        form->txtRadius,  form->txtMaskPath,  form->cmdRndColors,     form->chkRefresh, form->cmdMask,
        form->chkUseMask, form->cmdLoadImage, form->cmdRefreshPicture};
    for (QWidget* c : controls) {
        // The object name is printed on failure, since a bare failure inside the loop would not
        // say which control lacks its texts.
        QVERIFY2(!c->accessibleName().isEmpty() && !c->accessibleDescription().isEmpty(),
                 qPrintable(c->objectName()));
        QVERIFY(!c->toolTip().isEmpty());
    }
    QVERIFY(form->txtRadius->accessibleDescription().contains("32767"));
    // the picture's tooltip is one line, saying where the keys are listed
    QCOMPARE(form->picImage->toolTip(), QStringLiteral("Click or drag to paint; F1 lists the keys"));
}

void tst_Desktop::closingAsksOnlyWhenPaintingWouldBeLost_data() {
    QTest::addColumn<QString>("before");  // what the user did
    QTest::addColumn<int>("answer");      // to every question about unsaved painting
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("closes");
    // Rows that expect no question answer Cancel, so a question asked by mistake would also keep
    // the window open and fail twice over.
    QTest::newRow("nothing painted") << "" << int(QMessageBox::Cancel) << 0 << true;
    QTest::newRow("painted, cancel") << "paint" << int(QMessageBox::Cancel) << 1 << false;
    QTest::newRow("painted, discard") << "paint" << int(QMessageBox::Discard) << 1 << true;
    QTest::newRow("painted, save") << "paint" << int(QMessageBox::Save) << 1 << true;
    // No file is queued in this row, so the save itself is cancelled. The painting is then still
    // unsaved and the window must stay open.
    QTest::newRow("painted, save cancelled") << "paint, no file" << int(QMessageBox::Save) << 1 << false;
    QTest::newRow("painted and undone") << "paint, undo" << int(QMessageBox::Cancel) << 0 << true;
    QTest::newRow("painted and saved") << "paint, save" << int(QMessageBox::Cancel) << 0 << true;
    // opening another picture asks first; kept, the painting is asked about again on closing
    QTest::newRow("painted, a new picture kept") << "paint, load" << int(QMessageBox::Cancel) << 2 << false;
    // The one question is the one before loading. Once the painting is discarded there is nothing
    // left to lose, so closing asks nothing and the count stays at 1.
    QTest::newRow("painted, a new picture discarded") << "paint, load" << int(QMessageBox::Discard) << 1 << true;
    QTest::newRow("painted, then refreshed") << "paint, refresh" << int(QMessageBox::Cancel) << 0 << true;
}

void tst_Desktop::closingAsksOnlyWhenPaintingWouldBeLost() {
    QFETCH(QString, before);
    QFETCH(int, answer);
    QFETCH(int, questions);
    QFETCH(bool, closes);
    saveAnswer = QMessageBox::StandardButton(answer);
    // The words in "before" switch steps on by substring and the steps run in the fixed order
    // below, whatever order the words have. "no file" is no step; it only holds back the name for
    // the closing save.
    if (before.startsWith("paint")) {
        press(QPointF(100, 100));
        release(QPointF(100, 100));
    }
    if (before.contains("undo")) QTest::keySequence(form->picImage, QKeySequence(Qt::CTRL | Qt::Key_Z));
    if (before.contains("save")) {
        saveChoices << folderFile("kept.png");
        form->SavePicture();
    }
    if (before.contains("load")) {
        choices << folderFile("Mask_1.bmp");
        QTest::mouseClick(form->cmdLoadImage, Qt::LeftButton);
        QCOMPARE(saveQuestions.value(0), QStringLiteral("opening Mask_1.bmp"));
        // Cancel must leave the old picture open, and any other answer lets the chosen one in.
        QCOMPARE(form->BackgroundPath, answer == QMessageBox::Cancel ? folderFile("Geyser.jpg") : folderFile("Mask_1.bmp"));
    }
    if (before.contains("refresh")) QTest::mouseClick(form->cmdRefreshPicture, Qt::LeftButton);
    if (answer == QMessageBox::Save && !before.contains("no file")) saveChoices << folderFile("closing.png");
    QCOMPARE(form->close(), closes);
    QCOMPARE(saveQuestions.size(), questions);
    // Rows that load are left out because with Discard the last question is the one about opening,
    // not closing.
    if (questions > 0 && !before.contains("load")) QCOMPARE(saveQuestions.last(), QStringLiteral("closing"));
    // The file may appear in just one row, "painted, save": in "paint, no file" the answer is also
    // Save, but the window does not close.
    QCOMPARE(QFile::exists(folderFile("closing.png")), answer == QMessageBox::Save && closes && questions > 0);
}

// A save target belongs to its picture: a new one asks again, proposing a name of its own; the close
// prompt's Save writes to the picture's file without asking where.
void tst_Desktop::saveTargetsBelongToTheirPicture() {
    stroke({{100, 100}});
    saveChoices << folderFile("geyser-result.png");
    QVERIFY(form->SavePicture());
    QCOMPARE(form->saveTarget(), folderFile("geyser-result.png"));
    // another picture: Ctrl+S asks, in that picture's folder, after its name
    QVERIFY(QDir(folder->path()).mkdir("trip"));
    // A copy at another size, 500 x 300, in a folder of its own lets the later checks tell this
    // picture's folder, name and size from those of the first.
    QVERIFY(QImage(folderFile("Geyser.jpg")).scaled(500, 300).save(folderFile("trip/Kite.jpg")));
    choices << folderFile("trip/Kite.jpg");
    QTest::mouseClick(form->cmdLoadImage, Qt::LeftButton);
    // The first painting was saved before this load, so no question was due. That is why the list
    // of questions at the end holds only "closing".
    QCOMPARE(form->saveTarget(), QString());
    stroke({{120, 80}});
    const QImage before = QImage(folderFile("geyser-result.png"));
    QStringList proposed;
    form->saveDialog.setChooser([&](CommonDialog& dialog, CommonDialog::Mode, QWidget*) {
        // The proposal is read before any choice is made: from trip/Kite.jpg come the same folder,
        // the name with "-glow" added and the extension jpg.
        proposed << dialog.FileName << dialog.DefaultExt;
        return false;  // the user cancels
    });
    QTest::keySequence(form->picImage, QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(proposed, (QStringList{folderFile("trip/Kite-glow.jpg"), "jpg"}));
    QCOMPARE(QImage(folderFile("geyser-result.png")), before);  // the other picture's result untouched
    // closing with Save: the picture's file is known once saved, so no dialog
    form->saveDialog.setChooser([this](CommonDialog& dialog, CommonDialog::Mode, QWidget*) {
        // An empty queue acts as a cancelled dialog. If the save on closing asked where to write,
        // it would get false here, and the window would not close.
        if (saveChoices.isEmpty()) return false;
        dialog.FileName = saveChoices.takeFirst();
        return true;
    });
    saveChoices << folderFile("trip/Kite-glow.jpg");
    QVERIFY(form->SavePicture());
    QVERIFY2(form->lastSaveReport().startsWith("Saved Kite-glow.jpg (500 x 300): JPEG, quality"),
             qPrintable(form->lastSaveReport()));
    stroke({{200, 150}});
    saveAnswer = QMessageBox::Save;
    QVERIFY(form->close());
    QVERIFY(saveChoices.isEmpty());
    QCOMPARE(saveQuestions, QStringList{"closing"});
}

// The window's own question before replacing a file is about the name written, and says what replacing
// a deeper picture loses; "no" keeps the file.
void tst_Desktop::replacingAFileAsksAndSaysWhatItLoses() {
    QImage deep(40, 30, QImage::Format_RGBX64);
    deep.fill(QColor(10, 200, 30));
    QVERIFY(deep.save(folderFile("deep.png")));
    // The bytes are kept rather than the pixels, so even a rewrite with identical pixels would be
    // noticed after the refusal.
    const QByteArray kept = [&] {
        QFile f(folderFile("deep.png"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    stroke({{100, 100}});
    replaceAnswer = false;
    saveChoices << folderFile("deep.png");
    QVERIFY(!form->SavePictureAs());
    QCOMPARE(replaceQuestions,
             QStringList{"deep.png: It holds 16 bits per channel; the picture is painted and saved with 8."});
    QFile f(folderFile("deep.png"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kept);
    // an 8-bit file: the plain question, and replaced
    replaceAnswer = true;
    saveChoices << folderFile("Mask_1.bmp");
    QVERIFY(form->SavePictureAs());
    // The plain question is the bare file name; a colon and the loss follow only when the file to
    // be replaced holds more than the save will write.
    QCOMPARE(replaceQuestions.last(), QStringLiteral("Mask_1.bmp"));
    // The mask file now has the size of the picture, 480 x 320, which shows that it was really
    // replaced.
    QCOMPARE(QImage(folderFile("Mask_1.bmp")).size(), QSize(480, 320));
}

// A 16-bit picture saved as PNG loses nothing, so replacing a 16-bit file asks the plain question; saved
// as JPEG, under a new name, nothing asks, and the save's report says what it loses.
void tst_Desktop::aSixteenBitPictureIsSavedAtSixteenBitsAndToldWhereItIsNot() {
    QImage deep(40, 30, QImage::Format_RGBX64);
    // The largest values, 39 * 1601 + 7 = 62446 and 29 * 2011 + 3 = 58322, stay within 65535. The
    // steps are not multiples of 257, so the colours would not survive a trip through 8 bits.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) deep.setPixelColor(x, y, QColor::fromRgba64(x * 1601 + 7, y * 2011 + 3, 40000));
    QVERIFY(deep.save(folderFile("deep.png")));
    // Two copies are needed: deep.png is the picture opened, and master.png is the 16-bit file
    // that the save replaces.
    QVERIFY(deep.save(folderFile("master.png")));
    choices << folderFile("deep.png");
    QTest::mouseClick(form->cmdLoadImage, Qt::LeftButton);
    QCOMPARE(form->BackgroundPath, folderFile("deep.png"));
    stroke({{20, 15}});
    replaceAnswer = true;
    saveChoices << folderFile("master.png");
    QVERIFY(form->SavePictureAs());
    QCOMPARE(replaceQuestions, QStringList{"master.png"});
    QCOMPARE(form->lastSaveReport(), QStringLiteral("Saved master.png (40 x 30): PNG, 16 bits a channel"));
    const QImage master(folderFile("master.png"));
    // A depth of 64 means four channels of 16 bits, so the file itself confirms what the report
    // claims.
    QCOMPARE(master.depth(), 64);
    QVERIFY(master != deep);  // painted
    saveChoices << folderFile("deep.jpg");
    QVERIFY(form->SavePictureAs());
    // Still 1, counting the earlier master.png: deep.jpg did not exist, so there was nothing to
    // replace.
    QCOMPARE(replaceQuestions.size(), 1);
    QVERIFY2(form->lastSaveReport().startsWith("Saved deep.jpg (40 x 30): JPEG, quality 90") &&
                 form->lastSaveReport().endsWith("; its 16 bits a channel are reduced to 8: JPEG holds 8"),
             qPrintable(form->lastSaveReport()));
}

void tst_Desktop::saveGoesToTheLastFileAndSaveAsAsks() {
    press(QPointF(100, 100));
    release(QPointF(100, 100));
    saveChoices << folderFile("first.png");
    QTest::keySequence(form->picImage, QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(QFile::exists(folderFile("first.png")));
    // This image is loaded into memory before the second save, so it can later prove that the same
    // file was rewritten with the second stroke.
    const QImage firstSaved(folderFile("first.png"));
    press(QPointF(200, 150));
    release(QPointF(200, 150));
    // no file is offered this time: Ctrl+S must not ask
    QTest::keySequence(form->picImage, QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(warnings.isEmpty());
    QCOMPARE(QImage(folderFile("first.png")).convertToFormat(QImage::Format_RGBX8888), canvas());
    QVERIFY(QImage(folderFile("first.png")) != firstSaved);
    QVERIFY(!form->hasUnsavedPainting());
    saveChoices << folderFile("second.png");
    QTest::keySequence(form->picImage, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    QVERIFY(QFile::exists(folderFile("second.png")));
    // The queued name was taken, so Save As did ask although a save target was already known.
    QVERIFY(saveChoices.isEmpty());
}

void tst_Desktop::aLargeMaskIsShownInItsRoomAndGlowsWhole() {
    QImage big(600, 400, QImage::Format_RGB32);
    big.fill(Qt::black);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            if ((x / 40 + y / 40) % 2 == 0 || x > 560) big.setPixel(x, y, qRgb(255, 255, 255));
    QVERIFY(big.save(folderFile("big.bmp")));
    choices << folderFile("big.bmp");
    QTest::mouseClick(form->cmdMask, Qt::LeftButton);
    // scaled into the room right of the buttons, above the Background group, its aspect kept
    const QRect box = form->picMask->geometry();
    QCOMPARE(box.topLeft(), QPoint(232, 384));
    QVERIFY(box.right() <= form->Frame1->geometry().right() && box.bottom() < form->Frame3->y());
    const QSize inner = box.size() - QSize(4, 4);
    // Cross-multiplying compares the aspect without division and allows for rounding to whole
    // pixels: 150 x 100 gives 0, 151 x 100 gives 400 and passes, 152 x 100 gives 800 and fails.
    QVERIFY(std::abs(inner.width() * 400 - inner.height() * 600) <= 600);
    // the glow uses every pixel of the full-size mask
    QCOMPARE(form->picMask->ScaleWidth(), 600);
    // The expected image starts as a copy of the canvas taken before the press, and the glow is
    // then stamped on it directly with the full 600 x 400 mask.
    Expected expected(canvas());
    QImage mask = big.convertToFormat(QImage::Format_RGBX8888);
    mdlTavik::Surface s = expected.surface();
    mdlTavik::StampMaskedGlow(s, SurfaceOf(mask), 600, 400, 30, 20, 5, 15, 40, 7);
    press(QPointF(30, 20));
    // The comparison comes without a release, so the glow has to be painted on the press itself.
    QCOMPARE(canvas(), expected.image);
}

void tst_Desktop::theQuestionsAnswerToTheirKeys_data() {
    QTest::addColumn<bool>("replace");  // the question before replacing a file, else the one before losing painting
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");
    QTest::newRow("Alt+S saves") << false << int(Qt::Key_S) << int(QMessageBox::Save);
    QTest::newRow("Alt+D discards") << false << int(Qt::Key_D) << int(QMessageBox::Discard);
    QTest::newRow("Escape goes on painting") << false << int(Qt::Key_Escape) << int(QMessageBox::Cancel);
    // The replace question answers yes or no, so its expected values are 1 and 0 and not message
    // box buttons.
    QTest::newRow("Alt+R replaces") << true << int(Qt::Key_R) << 1;
    QTest::newRow("Escape keeps the file") << true << int(Qt::Key_Escape) << 0;
}

// The window's own questions, answered from the keyboard as desktop questions are.
void tst_Desktop::theQuestionsAnswerToTheirKeys() {
    QFETCH(bool, replace);
    QFETCH(int, key);
    QFETCH(int, answer);
    frmTavik plain(folder->path());  // with its own questions, not the fixture's
    QString shown;
    QElapsedTimer sent;
    // The question blocks its caller in an event loop of its own, so the answer has to come from a
    // timer started before the call. Each tick looks for a visible message box and either
    // activates it, sends the key or waits.
    QTimer answering;
    answering.setInterval(20);
    connect(&answering, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            // a button pressed by its key lets go a moment later; one still up much later did nothing
            if (!shown.isEmpty()) return sent.hasExpired(2000) ? box->done(-1) : void();
            if (!box->isActiveWindow()) return box->activateWindow();  // keys go to the active window
            // The collected captions also serve as the mark that the key has been sent: once this
            // is not empty, later ticks send nothing more and only watch for a box that stays up.
            for (QAbstractButton* b : box->buttons()) shown += b->text() + " ";
            // Escape is sent plain, while the letters need Alt to reach the underlined letter of a
            // button's caption.
            QTest::keyClick(box, Qt::Key(key), key == Qt::Key_Escape ? Qt::NoModifier : Qt::AltModifier);
            sent.start();
        }
    });
    answering.start();
    const int got = replace ? int(plain.askToReplace(&plain, folderFile("old.png"), QString()))
                            : int(plain.askToSave(&plain, QStringLiteral("closing")));
    // Without this check, a call that returned the expected answer without showing any box would
    // pass.
    QVERIFY2(!shown.isEmpty(), "the question was asked");
    QCOMPARE(got, answer);
}

// QTEST_MAIN creates the application object and runs the private slots. The .moc file is included
// after it because a Q_OBJECT class defined in a .cpp file needs its generated code in the same
// file.
QTEST_MAIN(tst_Desktop)
#include "tst_desktop.moc"
