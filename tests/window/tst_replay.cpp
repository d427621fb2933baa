// The painting log: recorded by the window, saved, refused when it cannot be trusted, and painted again
// exactly, on the picture it was recorded on and on many others.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "form_fixture.h"
#include "painting_log.h"
#include "painting_replay.h"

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
    void untrustworthyLogsAreRefusedWhole_data();
    void untrustworthyLogsAreRefusedWhole();
    void manyPicturesAreDoneAndAFailureDoesNotStopTheRest();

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
    QCOMPARE(painting_replay::Replay(log, geyser, frmTavik::pictureArea()), canvas());
    // the same through the command's path: read, paint, write
    QCOMPARE(painting_replay::Run(folderFile("session.json"), {folderFile("Geyser.jpg")},
                                  folderFile("again.png"), {}, frmTavik::pictureArea(), false),
             0);
    QCOMPARE(QImage(folderFile("again.png")), QImage(folderFile("painted.png")));
}

void tst_Replay::untrustworthyLogsAreRefusedWhole_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("cut at a third") << "cut 3"
                                    << "damaged";
    QTest::newRow("cut at two thirds") << "cut 1.5"
                                       << "damaged";
    QTest::newRow("a stamp without its colour") << "no red"
                                                << "not a whole stamp";
    QTest::newRow("an unknown step") << "unknown op"
                                     << "no known kind";
    QTest::newRow("a colour out of range") << "red 300"
                                           << "not a whole stamp";
    QTest::newRow("from a newer version") << "version 2"
                                          << "newer Tavik";
    QTest::newRow("a mask missing") << "no mask"
                                    << "missing or changed";
    QTest::newRow("a mask changed") << "changed mask"
                                    << "missing or changed";
}

void tst_Replay::untrustworthyLogsAreRefusedWhole() {
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    recordSession();
    QFile file(folderFile("session.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    if (damage.startsWith("cut")) text = text.left(qsizetype(text.size() / damage.mid(4).toDouble()));
    if (damage == "no red") text.replace("\"red\":", "\"rot\":");
    if (damage == "unknown op") text.replace("\"refresh\"", "\"repaint\"");
    if (damage == "red 300") text.replace("\"red\": 5", "\"red\": 300");
    if (damage == "version 2") text.replace("\"version\": 1", "\"version\": 2");
    const QStringList masks =
        QDir(PaintingLog::maskFolder(folderFile("session.json"))).entryList(QDir::Files);
    QVERIFY(!masks.isEmpty());
    const QString aMask = PaintingLog::maskFolder(folderFile("session.json")) + "/" + masks.first();
    if (damage == "no mask") QVERIFY(QFile::remove(aMask));
    if (damage == "changed mask") QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(aMask));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();

    PaintingLog log;
    log.add(PaintingLog::Entry::Step(PaintingLog::Entry::Op::Refresh));
    const QString problem = log.load(folderFile("session.json"));
    QVERIFY2(problem.contains(reason), qPrintable(problem));
    QCOMPARE(log.entries().size(), 1);  // nothing of it taken
    // and nothing written
    QCOMPARE(painting_replay::Run(folderFile("session.json"), {folderFile("Geyser.jpg")},
                                  folderFile("out.png"), {}, frmTavik::pictureArea(), false),
             1);
    QVERIFY(!QFile::exists(folderFile("out.png")));
}

void tst_Replay::manyPicturesAreDoneAndAFailureDoesNotStopTheRest() {
    recordSession();
    QStringList inputs;
    for (int i = 0; i < 20; ++i) {
        const QString name = folderFile(QStringLiteral("frame%1.png").arg(i, 2, 10, QLatin1Char('0')));
        if (i == 10) {
            writeFile(QFileInfo(name).fileName(), "not a picture");
        } else {
            QImage frame(500 + i * 10, 300, QImage::Format_RGB32);
            frame.fill(qRgb(i * 10, 40, 90));
            QVERIFY(frame.save(name));
        }
        inputs << name;
    }
    const QString out = folderFile("out");
    QCOMPARE(
        painting_replay::Run(folderFile("session.json"), inputs, {}, out, frmTavik::pictureArea(), false), 1);
    PaintingLog log;
    QCOMPARE(log.load(folderFile("session.json")), QString());
    for (int i = 0; i < 20; ++i) {
        const QString written = QDir(out).filePath(QFileInfo(inputs[i]).fileName());
        QCOMPARE(QFile::exists(written), i != 10);
        if (i == 3)  // each written picture is the log painted onto its own
            QCOMPARE(QImage(written).convertToFormat(QImage::Format_RGBX8888),
                     painting_replay::Replay(log, QImage(inputs[i]), frmTavik::pictureArea()));
    }
}

QTEST_MAIN(tst_Replay)
#include "tst_replay.moc"
