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
#include "painting_log.h"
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
    QCOMPARE(log.load(folderFile("session.json")), QString());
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

QTEST_MAIN(tst_Replay)
#include "tst_replay.moc"
