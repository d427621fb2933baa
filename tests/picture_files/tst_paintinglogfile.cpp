// The painting log's file: the glows' edits written as version 2 of the log, a log without them as
// version 1, and edits in a version 1 log refused; what is read back replays to the same pixels.
#include <QFile>
#include <QTest>

#include "layer_tests.h"
#include "painting_document.h"
#include "painting_log.h"
#include "painting_log_file.h"
#include "painting_replay.h"
#include "test_images.h"

namespace {

using test_images::Detailed;
using test_images::SmallMask;

}  // namespace

// Runs a document through strokes and edits, saves its log as JSON, loads it again and checks that
// the entries, the masks and the replayed pixels agree. The document is the reference: a log is
// right when applying it to the same picture gives the same canvas. Faulty logs are written by
// hand as text and must be refused with a reason. Qt Test calls init before and cleanup after each
// test function, so the tests share no files.
class tst_PaintingLogFile : public QObject, public TestFolder {
    Q_OBJECT

private slots:
    void init() { makeFolder(); }
    void cleanup() { removeFolder(); }

    void editsAreLoggedAsVersionTwoAndReplayed();
    void aLogWithoutEditsStaysVersionOne();
    void anEditInAVersionOneLogIsRefused();
};

void tst_PaintingLogFile::editsAreLoggedAsVersionTwoAndReplayed() {
    const QImage picture = Detailed(500, 320);
    PaintingDocument document;
    document.setPicture(picture, folderFile("picture.png"));
    document.setMask(test_images::Lettering());
    document.press(GlowSettings{false, 40, 10, 60, 30, 15}, 100.5f, 100);
    document.moveTo(GlowSettings{false, 40, 10, 60, 30, 15}, 130, 110);
    document.release();
    document.press(GlowSettings{true, 5, 15, 40, 7, 3}, 200, 150);
    document.release();
    document.press(GlowSettings{false, 0, 50, 50, 20, 5}, 400, 250);
    document.release();
    // The edits name strokes by their place in the list. Three strokes were made above and one is
    // deleted below, so 0 and 1 are the places left for the edits that follow the deletion.
    QVERIFY(document.moveStroke(0, 7, -3));
    document.setMask(SmallMask(3));
    QVERIFY(document.restyleStroke(2, GlowSettings{true, 80, 0, 10, 5, 0}));
    QVERIFY(document.setStrokeVisible(1, false));
    QVERIFY(document.deleteStroke(0));
    QVERIFY(document.setStrokeVisible(0, true));
    QVERIFY(document.undo());
    // An edit made after the undo, so a replay that passed over the undo would end in a different
    // state.
    QVERIFY(document.moveStroke(1, 1, 1));
    const QString path = folderFile("session.json");
    // An empty string from save or load means success; otherwise it is the problem in words, which
    // QCOMPARE then prints.
    QCOMPARE(PaintingLogFile::save(document.log(), path), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Matched as text, so this also holds the writer to one space after the colon.
    QVERIFY(file.readAll().contains("\"version\": 2"));
    PaintingLog read;
    QCOMPARE(PaintingLogFile::load(read, path), QString());
    QCOMPARE(read.entries(), document.log().entries());
    QCOMPARE(read.masks().keys(), document.log().masks().keys());
    QCOMPARE(painting_replay::Replay(read, picture), document.canvas());
    // the replay's document holds the same list
    PaintingDocument replayed;
    replayed.setPicture(picture, QString());
    painting_replay::Apply(read, replayed);
    QCOMPARE(replayed.strokes().size(), document.strokes().size());
    QCOMPARE(replayed.glowsImage(), document.glowsImage());
}

void tst_PaintingLogFile::aLogWithoutEditsStaysVersionOne() {
    PaintingDocument document;
    document.setPicture(Detailed(500, 320), folderFile("picture.png"));
    document.press(GlowSettings{false, 40, 10, 60, 30, 15}, 100, 100);
    document.release();
    const QString path = folderFile("plain.json");
    QCOMPARE(PaintingLogFile::save(document.log(), path), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\"version\": 1"));
    PaintingLog read;
    QCOMPARE(PaintingLogFile::load(read, path), QString());
    QCOMPARE(read.entries(), document.log().entries());
}

void tst_PaintingLogFile::anEditInAVersionOneLogIsRefused() {
    const QString path = folderFile("edit.json");
    writeFile(
        "edit.json",
        R"({"format": "tavik-painting-log", "version": 1, "entries": [{"op": "delete", "stroke": 0}]})");
    PaintingLog log;
    // The version number is what is wrong here: a version 1 log knows no delete. The cases below
    // say version 2, so that they get past this check to the one on their own values.
    QVERIFY(PaintingLogFile::load(log, path).contains("no known kind"));
    writeFile(
        "edit.json",
        R"({"format": "tavik-painting-log", "version": 2, "entries": [{"op": "move", "stroke": 0, "dx": 1.5, "dy": 0}]})");
    QVERIFY(PaintingLogFile::load(log, path).contains("not a whole move"));
    writeFile("edit.json",
              R"({"format": "tavik-painting-log", "version": 2, "entries": [{"op": "hide", "stroke": -1}]})");
    QVERIFY(PaintingLogFile::load(log, path).contains("names no stroke"));
    writeFile(
        "edit.json",
        R"({"format": "tavik-painting-log", "version": 2, "entries": [{"op": "restyle", "stroke": 0, "glow": "round", "red": 1, "green": 2, "blue": 3, "radius": 4}]})");
    // GlowSettings takes five numbers after its flag; this entry gives red, green, blue and radius
    // and lacks the fifth.
    QVERIFY(PaintingLogFile::load(log, path).contains("not a whole glow"));
}

TAVIK_TEST_CLASS(tst_PaintingLogFile)
#include "tst_paintinglogfile.moc"
