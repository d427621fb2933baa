// The painting log: recorded by the document, saved, refused when it cannot be trusted, and painted
// again exactly, on the picture it was recorded on and on many others.
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <cstdio>

#include "document_tests.h"
#include "painting_document.h"
#include "painting_log.h"
#include "painting_replay.h"
#include "replay_batch.h"
#include "test_images.h"
#include "thread_count.h"

namespace {

using test_images::Detailed;
using test_images::Rgbx;

// Puts all positions between one beginEdit and endEdit, so a single undo takes back the whole list
// and not just its last stamp. The undo and redo calls in recordSession count on this.
void Stroke(PaintingDocument& document, const GlowSettings& glow, QList<QPointF> at) {
    document.beginEdit();
    for (QPointF p : at) document.stamp(glow, float(p.x()), float(p.y()));
    document.endEdit();
}

// What a stream was given.
QString Said(std::FILE* stream) {
    // The stream must be open for reading as well as writing, as one from tmpfile is. C asks for a
    // flush or a reposition between writing and reading, and the rewind makes the reading start at
    // the first byte.
    std::fflush(stream);
    std::rewind(stream);
    QByteArray text;
    char buffer[4096];
    // The last read is usually shorter than the buffer, so only the n bytes it returned are
    // appended; a read of 0 ends the loop.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, qsizetype(n));
    return QString::fromUtf8(text);
}

}  // namespace

class tst_PaintingLog : public QObject, public TestFolder {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row, so each kind of damage
    // below starts from a fresh folder with its own session.
    void init() { makeFolder(); }
    void cleanup() { removeFolder(); }

    void aSessionReplaysToTheSamePixels();
    void untrustworthyLogsAreRefusedWhole_data();
    void untrustworthyLogsAreRefusedWhole();
    void manyPicturesAreDoneAndAFailureDoesNotStopTheRest();

private:
    // a session of strokes with both glows and two masks, a refresh, undo and redo; its log saved
    QImage recordSession() {
        PaintingDocument document;
        document.setPicture(Detailed(600, 400), folderFile("picture.png"));
        document.setMask(test_images::Lettering());
        Stroke(document, {true, 5, 15, 40, 7, 3}, {{40, 200}, {60, 204}, {80.5, 210}});
        Stroke(document, {false, 5, 15, 40, 31, 15}, {{300, 100}, {320, 120}});
        document.beginEdit();
        document.refresh();
        document.endEdit();
        Stroke(document, {false, 5, 15, 40, 31, 15}, {{200, 150}});
        Stroke(document, {false, 5, 15, 40, 31, 15}, {{100, 50}});
        // The first undo takes back the stroke at (100, 50), the second the one at (200, 150), and
        // the redo returns the latter. The final canvas therefore holds the refresh, the stroke at
        // (200, 150) and the mirrored mask's two stamps.
        document.undo();
        document.undo();
        document.redo();
        document.setMask(test_images::Lettering().mirrored(true, false));
        Stroke(document, {true, 5, 15, 40, 7, 3}, {{250.25, 60}, {260, 70}});
        // QCOMPARE returns without a value when it fails, which a function returning a QImage
        // cannot do, so it sits in a lambda. A failed save marks the test as failed, but the
        // canvas is still returned.
        [&] { QCOMPARE(document.log().save(folderFile("session.json")), QString()); }();
        return document.canvas();
    }
};

void tst_PaintingLog::aSessionReplaysToTheSamePixels() {
    const QImage painted = recordSession();
    PaintingLog log;
    QCOMPARE(log.load(folderFile("session.json")), QString());
    QCOMPARE(log.masks().size(), 2);
    QCOMPARE(painting_replay::Replay(log, Detailed(600, 400)), painted);
}

// The damage is a code word the test acts on; the reason is a fragment the refusal must contain.
// The number after "cut" divides the length: of 3000 bytes, "cut 3" keeps 1000 and "cut 1.5" keeps
// 2000.
void tst_PaintingLog::untrustworthyLogsAreRefusedWhole_data() {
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
    // a fraction is not truncated into a number the window never painted with
    QTest::newRow("a fractional colour") << "red 12.7"
                                         << "not a whole stamp";
    QTest::newRow("a fractional radius") << "radius 7.5"
                                         << "not a whole stamp";
    QTest::newRow("from a newer version") << "version 2"
                                          << "newer Tavik";
    QTest::newRow("a mask missing") << "no mask"
                                    << "missing or changed";
    QTest::newRow("a mask changed") << "changed mask"
                                    << "missing or changed";
}

void tst_PaintingLog::untrustworthyLogsAreRefusedWhole() {
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    recordSession();
    QFile file(folderFile("session.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    if (damage.startsWith("cut")) text = text.left(qsizetype(text.size() / damage.mid(4).toDouble()));
    // These replacements match the saved text to the letter, spaces included. If the log's layout
    // changes they replace nothing, the log loads without a problem, and the row fails for want of
    // its reason.
    if (damage == "no red") text.replace("\"red\":", "\"rot\":");
    if (damage == "unknown op") text.replace("\"refresh\"", "\"repaint\"");
    if (damage == "red 300") text.replace("\"red\": 5", "\"red\": 300");
    if (damage == "red 12.7") text.replace("\"red\": 5", "\"red\": 12.7");
    // Only the masked strokes have radius 7; the round ones, with 31, stay whole.
    if (damage == "radius 7.5") text.replace("\"radius\": 7,", "\"radius\": 7.5,");
    if (damage == "version 2") text.replace("\"version\": 1", "\"version\": 2");
    const QString masks = PaintingLog::maskFolder(folderFile("session.json"));
    const QStringList files = QDir(masks).entryList(QDir::Files);
    QVERIFY(!files.isEmpty());
    if (damage == "no mask") QVERIFY(QFile::remove(masks + "/" + files.first()));
    // The file keeps its name and is still a readable picture, so only a check of its content can
    // tell that it changed.
    if (damage == "changed mask") QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(masks + "/" + files.first()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();

    PaintingLog log;
    // An entry put in beforehand shows both ways a refusal could go wrong: steps added from the
    // bad log, or the log emptied.
    log.add(PaintingLog::Entry::Step(PaintingLog::Entry::Op::Refresh));
    const QString problem = log.load(folderFile("session.json"));
    QVERIFY2(problem.contains(reason), qPrintable(problem));
    QCOMPARE(log.entries().size(), 1);  // nothing of it taken
    // and nothing written
    QVERIFY(Detailed(600, 400).save(folderFile("picture.png")));
    std::FILE* report = std::tmpfile();
    painting_replay::Batch batch;
    batch.log = folderFile("session.json");
    batch.inputs = {folderFile("picture.png")};
    batch.output = folderFile("out.png");
    QCOMPARE(painting_replay::Run(batch, report), 1);
    QVERIFY(!QFile::exists(folderFile("out.png")));
    QVERIFY(Said(report).contains(reason));
    std::fclose(report);
}

// The broken input is in the middle, so pictures both before and after it must still be written,
// while the run as a whole returns 1.
void tst_PaintingLog::manyPicturesAreDoneAndAFailureDoesNotStopTheRest() {
    recordSession();
    QStringList inputs;
    for (int i = 0; i < 20; ++i) {
        const QString name = folderFile(QStringLiteral("frame%1.png").arg(i, 2, 10, QLatin1Char('0')));
        if (i == 10) {
            writeFile(QFileInfo(name).fileName(), "not a picture");
        } else {
            // Widths run from 500 to 690, and no readable frame has the 600 by 400 size the
            // session was recorded on.
            QImage frame(500 + i * 10, 300, QImage::Format_RGB32);
            frame.fill(qRgb(i * 10, 40, 90));
            QVERIFY(frame.save(name));
        }
        inputs << name;
    }
    // what it says goes to the stream it is given; the engine's thread count is left as it was
    mdlTavik::SetThreadCount(2);
    // Read back and not taken to be 2, so the later check compares what the engine itself reports.
    const int threads = mdlTavik::ThreadCount();
    std::FILE* report = std::tmpfile();
    painting_replay::Batch batch;
    batch.log = folderFile("session.json");
    batch.inputs = inputs;
    batch.outDir = folderFile("out");
    QCOMPARE(painting_replay::Run(batch, report), 1);
    QCOMPARE(mdlTavik::ThreadCount(), threads);
    // Read before the close, because a tmpfile is deleted when it is closed.
    const QString said = Said(report);
    std::fclose(report);
    mdlTavik::SetThreadCount(0);
    QVERIFY2(said.contains("frame10.png") && said.contains("not a picture"), qPrintable(said));
    PaintingLog log;
    QCOMPARE(log.load(folderFile("session.json")), QString());
    for (int i = 0; i < 20; ++i) {
        const QString written = QDir(batch.outDir).filePath(QFileInfo(inputs[i]).fileName());
        QCOMPARE(QFile::exists(written), i != 10);
        if (i == 3)  // each written picture is the log painted onto its own
            QCOMPARE(Rgbx(QImage(written)), painting_replay::Replay(log, QImage(inputs[i])));
    }
}

TAVIK_TEST_CLASS(tst_PaintingLog)
#include "tst_paintinglog.moc"
