// The painting log recorded by the window paints again exactly what the window painted: through the
// document, and through both programs.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "form_fixture.h"
#include "painting_log_file.h"
#include "photo_fixtures.h"
#include "png_codec.h"
#include "painting_log.h"
#include "picture_reader.h"
#include "painting_replay.h"
#include "replay_batch.h"

class tst_Replay : public QObject, public FormFixture {
    Q_OBJECT

private slots:
    void init() {
        setUp();
        form->logDialog.setChooser([this](CommonDialog& dialog, CommonDialog::Mode, QWidget*) {
            dialog.FileName = folderFile("session.json");
            return true;
        });
    }
    void cleanup() { tearDown(); }

    void aSessionReplaysToTheSamePixels();
    void bothProgramsReplayToTheSameFile();
    void aReplayedPhotoKeepsWhatAWindowSaveKeeps();
    void aReplayToOpenRasterWritesTheWindowsLayers();

private:
    // a session of strokes with both glows, a refresh, undo and redo; its log saved
    void recordSession() {
        stroke({{40, 200}, {60, 204}, {80.5, 210}});
        form->chkUseMask->setChecked(false);
        form->txtRadius->setText("31");
        stroke({{300, 100}, {320, 120}});
        QTest::mouseClick(form->cmdRefreshPicture, Qt::LeftButton);
        stroke({{200, 150}});
        stroke({{100, 50}});
        QTest::keySequence(form->picImage, QKeySequence(Qt::CTRL | Qt::Key_Z));
        QTest::keySequence(form->picImage, QKeySequence(Qt::CTRL | Qt::Key_Z));
        QTest::keySequence(form->picImage, QKeySequence(Qt::CTRL | Qt::Key_Y));
        form->chkUseMask->setChecked(true);
        choices << folderFile("Mask_1.bmp");
        QTest::mouseClick(form->cmdMask, Qt::LeftButton);
        stroke({{250.25, 60}, {260, 70}});
        form->SavePaintingLog();
        QVERIFY(warnings.isEmpty());
    }
};

void tst_Replay::aSessionReplaysToTheSamePixels() {
    recordSession();
    saveChoices << folderFile("painted.png");
    QVERIFY(form->SavePictureAs());
    PaintingLog log;
    QCOMPARE(PaintingLogFile::load(log, folderFile("session.json")), QString());
    QCOMPARE(log.masks().size(), 2);  // the built-in mask and Mask_1
    const QImage geyser(folderFile("Geyser.jpg"));
    QCOMPARE(painting_replay::Replay(log, geyser), canvas());
    // the same through the command's path: read, paint, write
    painting_replay::Batch batch;
    batch.log = folderFile("session.json");
    batch.inputs = {folderFile("Geyser.jpg")};
    batch.output = folderFile("again.png");
    QCOMPARE(painting_replay::Run(batch, stderr), 0);
    QCOMPARE(QImage(folderFile("again.png")), QImage(folderFile("painted.png")));
}

// tavik --replay and the headless tavik-replay write the very same bytes.
void tst_Replay::bothProgramsReplayToTheSameFile() {
    recordSession();
    const QString log = folderFile("session.json"), geyser = folderFile("Geyser.jpg");
    QProcess window, headless;
    window.start(QStringLiteral(TAVIK_PROGRAM), {"--replay", log, geyser, folderFile("by-tavik.png")});
    headless.start(QStringLiteral(TAVIK_REPLAY_PROGRAM), {log, geyser, folderFile("by-replay.png")});
    QVERIFY(window.waitForFinished(60000) && headless.waitForFinished(60000));
    QCOMPARE(window.exitCode(), 0);
    QCOMPARE(headless.exitCode(), 0);
    QFile a(folderFile("by-tavik.png")), b(folderFile("by-replay.png"));
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray bytes = a.readAll();
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(b.readAll(), bytes);
    QCOMPARE(QImage(folderFile("by-replay.png")).convertToFormat(QImage::Format_RGBX8888), canvas());
}

// A photo turned by its EXIF, in a wide-gamut profile, with transparency and metadata: the replay writes
// the very file a save from the window writes.
void tst_Replay::aReplayedPhotoKeepsWhatAWindowSaveKeeps() {
    QImage stored(300, 200, QImage::Format_RGBA8888);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) stored.setPixel(x, y, qRgba(x % 256, y, 90, 80 + (x + y) % 176));
    QString problem;
    const QByteArray icc = photo_fixtures::WideGamutProfile();
    writeFile("photo.png", photo_fixtures::WithTags(EncodePng(stored, icc, {}, &problem), {6, true, {}}));
    choices << folderFile("photo.png");
    QTest::mouseClick(form->cmdLoadImage, Qt::LeftButton);
    QVERIFY(warnings.isEmpty());
    QCOMPARE(picture().size(), QSize(200, 300));  // upright
    form->chkUseMask->setChecked(false);
    form->txtRadius->setText("40");
    stroke({{60, 80}, {90, 120}});
    saveChoices << folderFile("by-window.png");
    QVERIFY(form->SavePictureAs());
    form->SavePaintingLog();
    QProcess replay;
    replay.start(QStringLiteral(TAVIK_REPLAY_PROGRAM), {folderFile("session.json"), "--out-dir", folderFile("out"),
                                                       folderFile("photo.png")});
    QVERIFY(replay.waitForFinished(60000));
    QCOMPARE(replay.exitCode(), 0);
    QFile window(folderFile("by-window.png")), replayed(folderFile("out/photo.png"));
    QVERIFY(window.open(QIODevice::ReadOnly) && replayed.open(QIODevice::ReadOnly));
    const QByteArray saved = window.readAll();
    QCOMPARE(replayed.readAll(), saved);
    // and what that file holds: upright, its profile, its alpha, its tags
    QCOMPARE(photo_fixtures::IccOf(saved), icc);
    QCOMPARE(photo_fixtures::TagOf(saved, "Exif.Image.Orientation"), QStringLiteral("1"));
    QCOMPARE(photo_fixtures::TagOf(saved, "Exif.Image.Make"), photo_fixtures::kMake);
    const QImage back = QImage::fromData(saved);
    QCOMPARE(back.size(), QSize(200, 300));  // its own size: the box's black margin is no part of it
    QCOMPARE(qAlpha(back.pixel(10, 10)), qAlpha(picture().pixel(10, 10)));
    QVERIFY(back.hasAlphaChannel());
}

// tavik-replay LOG IN OUT.ora writes the layers and strokes a Save As .ora from the window writes.
void tst_Replay::aReplayToOpenRasterWritesTheWindowsLayers() {
    recordSession();
    saveChoices << folderFile("by-window.ora");
    QVERIFY(form->SavePictureAs());
    QProcess headless;
    headless.start(QStringLiteral(TAVIK_REPLAY_PROGRAM),
                   {folderFile("session.json"), folderFile("Geyser.jpg"), folderFile("by-replay.ora")});
    QVERIFY(headless.waitForFinished(60000));
    QCOMPARE(headless.exitCode(), 0);
    const LoadedPicture window = ReadPicture(folderFile("by-window.ora"));
    const LoadedPicture replay = ReadPicture(folderFile("by-replay.ora"));
    QVERIFY2(window.ok() && replay.ok(), qPrintable(window.problem + replay.problem));
    QCOMPARE(replay.picture.convertToFormat(QImage::Format_RGBX8888), canvas());
    QCOMPARE(replay.layerGlows, form->document().glowsImage());
    QCOMPARE(replay.layerPicture, window.layerPicture);
    QCOMPARE(replay.layerGlows, window.layerGlows);
    QVERIFY(replay.programData.contains("painting-log.json"));
    QCOMPARE(replay.programData, window.programData);
}

QTEST_MAIN(tst_Replay)
#include "tst_replay.moc"
