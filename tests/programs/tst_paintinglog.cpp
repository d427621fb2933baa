// The painting log: recorded by the document, saved, refused when it cannot be trusted, and painted
// again exactly, on the picture it was recorded on and on many others.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <optional>

#include <sys/stat.h>

#include "layer_tests.h"
#include "hostile_files.h"
#include "image_surface.h"
#include "layered_picture.h"
#include "painting_document.h"
#include "painting_log.h"
#include "painting_log_file.h"
#include "painting_replay.h"
#include "picture_reader.h"
#include "picture_saver.h"
#include "png_fixtures.h"
#include "radial_glow.h"
#include "replay_batch.h"
#include "shown_of.h"
#include "test_images.h"
#include "thread_count.h"
#include "tiff_fixtures.h"

namespace {

using test_images::Detailed;
using test_images::Rgbx;

void Stroke(PaintingDocument& document, const GlowSettings& glow, QList<QPointF> at) {
    document.beginEdit();
    for (QPointF p : at) document.stamp(glow, float(p.x()), float(p.y()));
    document.endEdit();
}

// What a stream was given.
QString Said(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    QByteArray text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, qsizetype(n));
    return QString::fromUtf8(text);
}

}  // namespace

class tst_PaintingLog : public QObject, public TestFolder {
    Q_OBJECT

private slots:
    void init() { makeFolder(); }
    void cleanup() { removeFolder(); }

    void aSessionReplaysToTheSamePixels();
    void untrustworthyLogsAreRefusedWhole_data();
    void untrustworthyLogsAreRefusedWhole();
    void manyPicturesAreDoneAndAFailureDoesNotStopTheRest();
    void aLogIsNotWrittenThroughALink();
    void aMaskNamedInCapitalsIsTheSameMask();
    void undosReachAsFarBackInAReplay();
    void aReplayCopiesThePictureOnlyWhereItIsReadAgain_data();
    void aReplayCopiesThePictureOnlyWhereItIsReadAgain();
    void aPictureIsSavedAndReplayedAtItsOwnSize_data();
    void aPictureIsSavedAndReplayedAtItsOwnSize();
    void aReplayKeepsSixteenBitsAndSaysWhereItReduces();
    void aReplayOntoASixteenBitLayeredFileAddsToItsGlows_data();
    void aReplayOntoASixteenBitLayeredFileAddsToItsGlows();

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
        document.undo();
        document.undo();
        document.redo();
        document.setMask(test_images::Lettering().mirrored(true, false));
        Stroke(document, {true, 5, 15, 40, 7, 3}, {{250.25, 60}, {260, 70}});
        [&] { QCOMPARE(PaintingLogFile::save(document.log(), folderFile("session.json")), QString()); }();
        return document.canvas();
    }
};

void tst_PaintingLog::aSessionReplaysToTheSamePixels() {
    const QImage painted = recordSession();
    PaintingLog log;
    QCOMPARE(PaintingLogFile::load(log, folderFile("session.json")), QString());
    QCOMPARE(log.masks().size(), 2);
    QCOMPARE(painting_replay::Replay(log, Detailed(600, 400)), painted);
    // each step under the name the format gives it, as other tools read and write it
    QFile file(folderFile("session.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QMap<QString, int> ops;
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll())["entries"].toArray())
        ++ops[entry["op"].toString()];
    QCOMPARE(ops.keys(), QStringList({"begin", "end", "redo", "refresh", "stamp", "undo"}));
    QCOMPARE(ops["stamp"], 9);
    QCOMPARE(ops["refresh"], 1);
    QCOMPARE(ops["undo"], 2);
    QCOMPARE(ops["redo"], 1);
    QCOMPARE(ops["begin"], ops["end"]);
}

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
    QTest::newRow("from a newer version") << "version 3"
                                          << "newer Tavik";
    QTest::newRow("a version not whole") << "version 1.5"
                                         << "not a version this program reads";
    // every mask refusal says which it is
    QTest::newRow("a mask missing") << "no mask"
                                    << "is not found";
    QTest::newRow("a mask changed") << "changed mask"
                                    << "has changed";
    QTest::newRow("a mask that is a pipe") << "pipe mask"
                                           << "is not a regular file";
    QTest::newRow("a mask that is a folder") << "folder mask"
                                             << "is not a regular file";
    QTest::newRow("a mask far too large") << "huge mask"
                                          << "is too large";
    QTest::newRow("a mask that is not a picture") << "text mask"
                                                  << "is not a picture";
    // a mask is only ever looked up in the log's own masks folder
    QTest::newRow("a mask named outside its folder") << "mask path"
                                                     << "names no mask";
    // past the size bound a log is not read at all (not read whole and found damaged)
    QTest::newRow("a log far too large") << "huge log"
                                         << "too large";
    QTest::newRow("more entries than a log holds") << "entries"
                                                   << "too many entries";
    QTest::newRow("more undos and redos than a log holds") << "undos"
                                                           << "too many undos and redos";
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
    if (damage == "no red") text.replace("\"red\":", "\"rot\":");
    if (damage == "unknown op") text.replace("\"refresh\"", "\"repaint\"");
    if (damage == "red 300") text.replace("\"red\": 5", "\"red\": 300");
    if (damage == "red 12.7") text.replace("\"red\": 5", "\"red\": 12.7");
    if (damage == "radius 7.5") text.replace("\"radius\": 7,", "\"radius\": 7.5,");
    if (damage == "version 3") text.replace("\"version\": 1", "\"version\": 3");
    if (damage == "version 1.5") text.replace("\"version\": 1", "\"version\": 1.5");
    const QString masks = PaintingLogFile::maskFolder(folderFile("session.json"));
    const QStringList files = QDir(masks).entryList(QDir::Files);
    QVERIFY(!files.isEmpty());
    if (damage == "no mask") QVERIFY(QFile::remove(masks + "/" + files.first()));
    if (damage == "changed mask") QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(masks + "/" + files.first()));
    const QString aMask = masks + "/" + files.first();
    if (damage.endsWith(" mask") && damage != "no mask" && damage != "changed mask") QVERIFY(QFile::remove(aMask));
    if (damage == "pipe mask") QVERIFY(::mkfifo(QFile::encodeName(aMask).constData(), 0600) == 0);
    if (damage == "folder mask") QVERIFY(QDir().mkdir(aMask));
    if (damage == "huge mask") {
        QFile huge(aMask);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        huge.write(hostile_files::BmpHeaders(30000, 30000, 24, 0, 0, 0) + QByteArray(100, '\0'));
    }
    if (damage == "text mask") {
        QFile text(aMask);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture at all");
    }
    if (damage == "mask path") {
        const QString hash = files.first().chopped(4);
        text.replace(hash.toLatin1(), "../../../etc/" + hash.left(51).toLatin1());
    }
    // each past its bound by one
    if (damage == "entries")
        text.replace("\"entries\": [", "\"entries\": [" + QByteArray("{\"op\":\"end\"},").repeated(PaintingLog::kMaxEntries));
    if (damage == "undos")
        text.replace("\"entries\": [",
                     "\"entries\": [" + QByteArray("{\"op\":\"undo\"},").repeated(PaintingLog::kMaxUndosAndRedos - 1));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    if (damage == "huge log") QVERIFY(file.resize(qint64(300) * 1024 * 1024));  // sparse: no disk is used
    file.close();

    PaintingLog log;
    log.add(PaintingLog::Entry::Step(PaintingLog::Entry::Op::Refresh));
    const QString problem = PaintingLogFile::load(log, folderFile("session.json"));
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

void tst_PaintingLog::manyPicturesAreDoneAndAFailureDoesNotStopTheRest() {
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
    // what it says goes to the stream it is given; the engine's thread count is left as it was
    mdlTavik::SetThreadCount(2);
    const int threads = mdlTavik::ThreadCount();
    std::FILE* report = std::tmpfile();
    painting_replay::Batch batch;
    batch.log = folderFile("session.json");
    batch.inputs = inputs;
    batch.outDir = folderFile("out");
    QCOMPARE(painting_replay::Run(batch, report), 1);
    QCOMPARE(mdlTavik::ThreadCount(), threads);
    const QString said = Said(report);
    std::fclose(report);
    mdlTavik::SetThreadCount(0);
    QVERIFY2(said.contains("frame10.png") && said.contains("not a picture"), qPrintable(said));
    PaintingLog log;
    QCOMPARE(PaintingLogFile::load(log, folderFile("session.json")), QString());
    for (int i = 0; i < 20; ++i) {
        const QString written = QDir(batch.outDir).filePath(QFileInfo(inputs[i]).fileName());
        QCOMPARE(QFile::exists(written), i != 10);
        if (i == 3)  // each written picture is the log painted onto its own
            QCOMPARE(Rgbx(QImage(written)), painting_replay::Replay(log, QImage(inputs[i])));
    }
}

// A hash is a number: written in capitals by another tool, it names the same mask file.
void tst_PaintingLog::aMaskNamedInCapitalsIsTheSameMask() {
    const QImage painted = recordSession();
    QFile file(folderFile("session.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    const QStringList masks = QDir(PaintingLogFile::maskFolder(folderFile("session.json"))).entryList(QDir::Files);
    QCOMPARE(masks.size(), 2);
    for (const QString& mask : masks) {
        const QByteArray hash = mask.chopped(4).toLatin1();
        QVERIFY(text.contains(hash));
        text.replace(hash, hash.toUpper());
    }
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    PaintingLog log;
    QCOMPARE(PaintingLogFile::load(log, folderFile("session.json")), QString());
    QCOMPARE(log.masks().size(), 2);
    QCOMPARE(painting_replay::Replay(log, Detailed(600, 400)), painted);
}

// A link found where a mask file goes is not written through: the log is refused, the link's target
// stays as it was.
void tst_PaintingLog::aLogIsNotWrittenThroughALink() {
    PaintingDocument document;
    document.setPicture(Detailed(600, 400), folderFile("picture.png"));
    document.setMask(test_images::Lettering());
    Stroke(document, {true, 5, 15, 40, 7, 3}, {{40, 200}});
    writeFile("outside.txt", "kept");
    const QString masks = PaintingLogFile::maskFolder(folderFile("session.json"));
    QVERIFY(QDir().mkpath(masks));
    QVERIFY(QFile::link(folderFile("outside.txt"), masks + "/" + PaintingLog::maskHash(document.mask()) + ".png"));
    const QString problem = PaintingLogFile::save(document.log(), folderFile("session.json"));
    QVERIFY2(problem.contains("symbolic link"), qPrintable(problem));
    QFile outside(folderFile("outside.txt"));
    QVERIFY(outside.open(QIODevice::ReadOnly));
    QCOMPARE(outside.readAll(), QByteArray("kept"));
    // nor the masks folder itself
    QVERIFY(QDir(masks).removeRecursively());
    QVERIFY(QFile::link(folder->path(), masks));
    QVERIFY(PaintingLogFile::save(document.log(), folderFile("session.json")).contains("symbolic link"));
}

// A replay keeps only the steps its undos can reach; an edit that changes nothing (a stamp off the
// picture) clears nothing, so an undo after it reaches one step further back than after a real one.
void tst_PaintingLog::undosReachAsFarBackInAReplay() {
    const GlowSettings round{false, 30, 30, 30, 20, 10};
    auto session = [&](PaintingDocument& document) {
        for (QPointF at : {QPointF(100, 100), QPointF(200, 120), QPointF(300, 140)}) Stroke(document, round, {at});
        document.undo();
        Stroke(document, round, {{-5000, -5000}});  // changes nothing
        document.undo();
        document.undo();
        document.redo();
    };
    PaintingDocument recorded;
    recorded.setPicture(Detailed(600, 400), folderFile("picture.png"));
    session(recorded);
    QVERIFY(recorded.canvas() != Rgbx(Detailed(600, 400)));
    QCOMPARE(painting_replay::Replay(recorded.log(), Detailed(600, 400)), recorded.canvas());
}

void tst_PaintingLog::aReplayCopiesThePictureOnlyWhereItIsReadAgain_data() {
    QTest::addColumn<bool>("refresh");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("opaque, never refreshed") << false << false << true;
    QTest::newRow("opaque, refreshed") << true << false << false;
    QTest::newRow("transparent: its alpha is put back") << false << true << false;
}

void tst_PaintingLog::aReplayCopiesThePictureOnlyWhereItIsReadAgain() {
    QFETCH(bool, refresh);
    QFETCH(bool, transparent);
    QFETCH(bool, inPlace);
    QImage picture = Rgbx(Detailed(600, 400));
    if (transparent) {
        picture.convertTo(QImage::Format_RGBA8888);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) picture.scanLine(y)[4 * x + 3] = uchar(x + y);
    }
    const GlowSettings round{false, 30, 20, 10, 40, 20};
    PaintingDocument recorded;
    recorded.setPicture(picture, folderFile("picture.png"));
    Stroke(recorded, round, {{100, 100}, {130, 110}});
    if (refresh) {
        recorded.beginEdit();
        recorded.refresh();
        recorded.endEdit();
    }
    Stroke(recorded, round, {{300, 200}});
    Stroke(recorded, round, {{320, 220}});
    recorded.undo();  // the history, not the picture, puts back what the edit painted over
    QImage given = picture.copy();
    const uchar* bits = given.constBits();
    const QImage replayed = painting_replay::Replay(recorded.log(), std::move(given));
    QCOMPARE(replayed, recorded.canvas());
    QCOMPARE(replayed.constBits() == bits, inPlace);
}

void tst_PaintingLog::aPictureIsSavedAndReplayedAtItsOwnSize_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("narrower than the box") << QSize(200, 300);
    QTest::newRow("shorter than the box") << QSize(500, 150);
    QTest::newRow("smaller both ways") << QSize(121, 91);
    QTest::newRow("larger both ways") << QSize(600, 400);
}

// Whatever the picture's size beside the box's, the window's document shows what is painted on the
// black margin beside it, but saves, layers and replays only the picture: the canvas over its own
// rectangle, a glow across its edge cut there.
void tst_PaintingLog::aPictureIsSavedAndReplayedAtItsOwnSize() {
    QFETCH(QSize, size);
    const QImage picture = Detailed(size.width(), size.height());
    QVERIFY(picture.save(folderFile("picture.png")));
    PaintingDocument document;
    document.setPicture(picture, folderFile("picture.png"));
    // the canvas is the picture's own size; the margin beside it up to the box is shown
    const QSize canvasSize = size.expandedTo(PaintingDocument::kBox);
    QCOMPARE(document.canvas().size(), size);
    QCOMPARE(document.shownRect().size(), canvasSize);
    // one glow across the bottom-right corner, one wholly beside the picture where the box is wider
    const GlowSettings glow{false, 90, 60, 30, 40, 10};
    const QList<QPointF> at{QPointF(size.width() - 10, size.height() - 10), QPointF(size.width() + 45, 20)};
    Stroke(document, glow, at);
    QImage canvas(canvasSize, QImage::Format_RGBX8888), glows(canvasSize, QImage::Format_RGBX8888);
    canvas.fill(Qt::black), glows.fill(Qt::black);
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(canvas.scanLine(y), Rgbx(picture).constScanLine(y), size_t(size.width()) * 4);
    for (QImage* image : {&canvas, &glows}) {
        mdlTavik::Surface surface = SurfaceOf(*image);
        for (QPointF p : at) mdlTavik::StampRadialGlow(surface, float(p.x()), float(p.y()), 90, 60, 30, 40, 10);
    }
    QCOMPARE(ShownOf(document), canvas);
    const QRect own(QPoint(0, 0), size);
    const QImage expected = canvas.copy(own), expectedGlows = glows.copy(own);
    QCOMPARE(document.canvas(), expected);
    if (size.width() < canvasSize.width())  // the glow shows on the margin, past the picture's edge
        QVERIFY(ShownOf(document).pixel(size.width(), size.height() - 10) != qRgb(0, 0, 0));
    const QImage ownSize = document.ownSize();
    QCOMPARE(ownSize, expected);
    QCOMPARE(ownSize.constBits(), document.canvas().constBits());  // its rows are the canvas's
    QCOMPARE(document.pictureRect(), own);

    // every kind the saver writes, at the picture's size
    for (const char* name : {"saved.png", "saved.tif", "saved.webp", "saved.bmp", "saved.jpg"}) {
        QString report;
        QCOMPARE(PictureSaver::save(ownSize, folderFile(name), PictureFile::of(document.pictureFile()), &report),
                 QString());
        const QImage back = ReadPicture(folderFile(name)).picture;
        QCOMPARE(back.size(), size);
        if (QByteArray(name) != "saved.jpg" && QByteArray(name) != "saved.webp")  // lossless kinds
            QCOMPARE(Rgbx(back), expected);
    }
    QString problem;
    const QImage glowsOnly = document.glowsImage(&problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(glowsOnly, expectedGlows);
    QCOMPARE(PictureSaver::save(glowsOnly, folderFile("glows.png")), QString());
    QCOMPARE(Rgbx(QImage(folderFile("glows.png"))), expectedGlows);
    const PictureSaver::Layers layers = layered_picture::LayersOf(document, &problem);
    QCOMPARE(PictureSaver::save(ownSize, folderFile("saved.ora"), {}, nullptr, layers), QString());
    const LoadedPicture layered = ReadPicture(folderFile("saved.ora"));
    QVERIFY2(layered.ok(), qPrintable(layered.problem));
    QCOMPARE(Rgbx(layered.picture), expected);
    QCOMPARE(Rgbx(layered.layerPicture), Rgbx(picture));
    QCOMPARE(Rgbx(layered.layerGlows), expectedGlows);
    // opened again, its glows lie over the picture as saved
    PaintingDocument opened;
    opened.setPicture(layered.layerPicture, folderFile("saved.ora"));
    QVERIFY2(layered_picture::Restore(opened, layered, &problem), qPrintable(problem));
    QCOMPARE(opened.ownSize(), expected);
    QCOMPARE(opened.strokes().size(), 1);
    QCOMPARE(ShownOf(opened), canvas);  // the margin's glows painted again from the strokes

    // the replay has no box: the canvas is the picture's, and the files the same
    QCOMPARE(painting_replay::Replay(document.log(), picture), expected);
    QCOMPARE(PaintingLogFile::save(document.log(), folderFile("session.json")), QString());
    for (const char* name : {"replayed.png", "replayed.ora"}) {
        painting_replay::Batch batch;
        batch.log = folderFile("session.json");
        batch.inputs = {folderFile("picture.png")};
        batch.output = folderFile(name);
        std::FILE* report = std::tmpfile();
        QCOMPARE(painting_replay::Run(batch, report), 0);
        std::fclose(report);
    }
    QCOMPARE(Rgbx(QImage(folderFile("replayed.png"))), expected);
    const LoadedPicture replayed = ReadPicture(folderFile("replayed.ora"));
    QVERIFY2(replayed.ok(), qPrintable(replayed.problem));
    QCOMPARE(Rgbx(replayed.picture), expected);
    QCOMPARE(replayed.layerGlows, layered.layerGlows);
    QCOMPARE(replayed.layerPicture, layered.layerPicture);
}

// A 16-bit picture replayed is written at 16 bits as the window saves it; as JPEG, the replay says so.
void tst_PaintingLog::aReplayKeepsSixteenBitsAndSaysWhereItReduces() {
    const auto value = [](int x, int y, int s) { return (x * 1021 + y * 4093 + s * 20011) & 0xFFFF; };
    writeFile("deep.png", png_fixtures::Png16(120, 90, 4, value));
    tiff_fixtures::TiffFixture tiff;
    tiff.width = 120, tiff.height = 90, tiff.bits = 16, tiff.sample = value;
    QVERIFY(tiff_fixtures::WriteTiff(folderFile("deep.tif"), tiff));
    PaintingLog log;
    {
        PaintingDocument document;
        document.setPicture(ReadPicture(folderFile("deep.png")).picture, folderFile("deep.png"));
        document.press(GlowSettings{false, 250, 200, 30, 40, 20}, 60, 45);
        document.moveTo(GlowSettings{false, 250, 200, 30, 40, 20}, 90.5f, 50);
        document.release();
        document.press(GlowSettings{false, 20, 60, 255, 70, 9}, 10, 80);
        document.release();
        log = document.log();
    }
    QCOMPARE(PaintingLogFile::save(log, folderFile("session.json")), QString());
    // what the window's save writes of each: the log painted on it through a document
    for (const char* input : {"deep.png", "deep.tif"}) {
        const LoadedPicture loaded = ReadPicture(folderFile(input));
        QCOMPARE(loaded.file.bitsPerChannel, 16);
        PaintingDocument painted;
        painted.setPicture(loaded.picture, folderFile(input), loaded.file);
        QVERIFY(painting_replay::Apply(log, painted));
        const QString name = QStringLiteral("window-") + input;
        QString said;
        QCOMPARE(PictureSaver::save(painted.ownSize(), folderFile(name), PictureFile::of(painted.pictureFile()), &said,
                                    layered_picture::LayersToSave(painted, PictureSaver::formatFor(name))),
                 QString());
        QVERIFY2(said.contains(QStringLiteral(", 16 bits a channel")), qPrintable(said));
    }
    painting_replay::Batch batch;
    batch.log = folderFile("session.json");
    batch.inputs = {folderFile("deep.png"), folderFile("deep.tif")};
    batch.outDir = folderFile("out");
    std::FILE* report = std::tmpfile();
    QCOMPARE(painting_replay::Run(batch, report), 0);
    QCOMPARE(Said(report), QStringLiteral("2 of 2 written\n"));
    std::fclose(report);
    for (const char* input : {"deep.png", "deep.tif"}) {
        const QImage replayed = QImage(folderFile(QStringLiteral("out/") + input));
        QCOMPARE(replayed.depth(), 64);
        QCOMPARE(ReadPicture(folderFile(QStringLiteral("out/") + input)).file.bitsPerChannel, 16);
        QCOMPARE(replayed, QImage(folderFile(QStringLiteral("window-") + input)));
    }
    // as JPEG, the replay says what it loses, as the window's report does
    batch.inputs = {folderFile("deep.tif")};
    batch.outDir.clear();
    batch.output = folderFile("deep.jpg");
    report = std::tmpfile();
    QCOMPARE(painting_replay::Run(batch, report), 0);
    QCOMPARE(Said(report),
             QStringLiteral("tavik: %1: its 16 bits a channel are reduced to 8: JPEG holds 8\n").arg(folderFile("deep.tif")));
    std::fclose(report);
    // and whatever else the output's kind has no place for: a PNG's comment and its title in a BMP
    QImage noted(120, 90, QImage::Format_RGB32);
    noted.fill(Qt::darkCyan);
    noted.setText(QStringLiteral("Comment"), QStringLiteral("a credit"));
    noted.setText(QStringLiteral("Title"), QStringLiteral("Evening"));
    QVERIFY(noted.save(folderFile("noted.png")));
    batch.inputs = {folderFile("noted.png")};
    batch.output = folderFile("noted.bmp");
    report = std::tmpfile();
    QCOMPARE(painting_replay::Run(batch, report), 0);
    const QString said = Said(report);
    std::fclose(report);
    const QString about = QStringLiteral("tavik: %1: ").arg(folderFile("noted.png"));
    QVERIFY2(said.contains(about + QStringLiteral("its comment is left out: BMP has no place for one\n")), qPrintable(said));
    QVERIFY2(said.contains(about + QStringLiteral("its PNG text \"Title\" is left out: BMP has no place for it\n")), qPrintable(said));
}

void tst_PaintingLog::aReplayOntoASixteenBitLayeredFileAddsToItsGlows_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("paints");
    QTest::newRow("PNG") << "out.png" << true;
    QTest::newRow("PNG, an empty log") << "out.png" << false;
    QTest::newRow("TIFF") << "out.tif" << true;
    QTest::newRow("OpenRaster") << "out.ora" << true;
}

// A layered file of Tavik's written from a 16-bit photo is replayed onto as the window opens it: the
// log's glows over the file's, on the photo's own values.
void tst_PaintingLog::aReplayOntoASixteenBitLayeredFileAddsToItsGlows() {
    QFETCH(QString, output);
    QFETCH(bool, paints);
    const auto value = [](int x, int y, int s) { return (x * 1021 + y * 4093 + s * 20011) & 0xFFFF; };
    writeFile("deep.png", png_fixtures::Png16(80, 60, 4, value));
    const LoadedPicture photo = ReadPicture(folderFile("deep.png"));
    QCOMPARE(photo.file.bitsPerChannel, 16);
    const auto logOf = [&](const QString& name, const std::optional<GlowSettings>& glow, QPointF at) {
        PaintingDocument document;
        document.setPicture(photo.picture, folderFile("deep.png"));
        if (glow) Stroke(document, *glow, {at});
        [&] { QCOMPARE(PaintingLogFile::save(document.log(), folderFile(name)), QString()); }();
        return document.log();
    };
    const PaintingLog first = logOf("first.json", GlowSettings{false, 250, 200, 30, 40, 20}, {30, 25});
    const PaintingLog second =
        logOf("second.json", paints ? std::optional(GlowSettings{false, 20, 60, 255, 30, 9}) : std::nullopt, {50, 35});
    // what both logs paint on the photo itself, which the window opening the layered file adds to
    PaintingDocument expected;
    expected.setPicture(photo.picture, folderFile("deep.png"), photo.file);
    QVERIFY(painting_replay::Apply(first, expected) && painting_replay::Apply(second, expected));
    const auto run = [&](const QString& log, const QString& input, const QString& out) {
        painting_replay::Batch batch;
        batch.log = folderFile(log);
        batch.inputs = {folderFile(input)};
        batch.output = folderFile(out);
        std::FILE* report = std::tmpfile();
        const int code = painting_replay::Run(batch, report);
        const QString said = Said(report);
        std::fclose(report);
        QVERIFY2(code == 0 && said.isEmpty(), qPrintable(said));
    };
    run("first.json", "deep.png", "layered.ora");
    run("second.json", "layered.ora", output);
    const LoadedPicture replayed = ReadPicture(folderFile(output));
    QVERIFY2(replayed.ok(), qPrintable(replayed.problem));
    QCOMPARE(replayed.file.bitsPerChannel, 16);
    if (output.endsWith(".ora")) {
        QCOMPARE(replayed.file.deep, photo.file.deep);
        QCOMPARE(replayed.layerGlows, expected.glowsImage().convertToFormat(replayed.layerGlows.format()));
        QCOMPARE(replayed.picture, expected.ownSize().convertToFormat(replayed.picture.format()));
    } else {
        const QString window = QStringLiteral("window.") + QFileInfo(output).suffix();
        QCOMPARE(PictureSaver::save(expected.ownSize(), folderFile(window), photo.file, nullptr,
                                    layered_picture::LayersToSave(expected, PictureSaver::formatFor(window))),
                 QString());
        QCOMPARE(replayed.file.deep, ReadPicture(folderFile(window)).file.deep);
    }
}

TAVIK_TEST_CLASS(tst_PaintingLog)
#include "tst_paintinglog.moc"
