// OpenRaster files: Tavik's own come back as the layers they were saved from, their merged image the
// very PNG a save as PNG writes; any other opens as its merged image; a damaged one or a Zip bomb is
// refused; and a layered painter composes the two layers into the same picture.
#include <zip.h>

#include <QBuffer>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "layer_tests.h"
#include "layered_picture.h"
#include "open_raster.h"
#include "painting_document.h"
#include "picture_reader.h"
#include "picture_saver.h"
#include "test_images.h"

namespace {

// A photo, glows that reach 255 and beyond it in places, and what the two make.
struct Painted {
    // All three have the same size and four bytes a pixel, so the offset 4 * x + c finds the same
    // channel in each.
    QImage picture, glows, merged;
};

// The glows come from a generator seeded with the size, so a size always gives the same glows: 97
// x 61 seeds it with 97 * 31 + 61 = 3068. The merged image is worked out here byte by byte,
// independently of the code under test.
Painted MakePainted(int width, int height, bool alpha) {
    Painted p;
    p.picture = test_images::Detailed(width, height)
                    .convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    p.glows = QImage(width, height, QImage::Format_RGBX8888);
    // Only the size and format matter here, as the loop below overwrites every byte.
    p.merged = p.picture.copy();
    QRandomGenerator random(width * 31 + height);
    for (int y = 0; y < height; ++y) {
        uchar* picture = p.picture.scanLine(y);
        uchar* glows = p.glows.scanLine(y);
        uchar* merged = p.merged.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // The alpha starts at 0 in the top left corner and wraps: in the last pixel of a 97 x
            // 61 picture it is (96 * 5 + 60) % 256 = 28. RGBA8888 is not premultiplied, so colours
            // under an alpha of 0 keep their values and have to survive saving too.
            if (alpha) picture[4 * x + 3] = uchar((x * 5 + y) % 256);
            // Glows add light and no coverage, so the merged image keeps the alpha of the picture.
            merged[4 * x + 3] = picture[4 * x + 3];
            // SamePixels compares the fourth byte as well, and Qt expects 255 there in RGBX8888.
            glows[4 * x + 3] = 255;
            for (int c = 0; c < 3; ++c) {
                // black where nothing glows, on the left third
                glows[4 * x + c] = x < width / 3 ? 0 : uchar(random.bounded(256));
                // The bytes are added as int, so the sum is clamped and does not wrap: 200 + 100
                // gives 255, not 44.
                merged[4 * x + c] = uchar(std::min(255, picture[4 * x + c] + glows[4 * x + c]));
            }
        }
    }
    return p;
}

// The entries of a Zip in memory, by name, in their order.
QList<std::pair<QString, QByteArray>> ZipEntries(const QByteArray& bytes) {
    QList<std::pair<QString, QByteArray>> entries;
    // The 0 tells libzip not to free the buffer. It isn't copied either, so `bytes` must outlive
    // the archive.
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, nullptr);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, nullptr) : nullptr;
    if (!zip) {
        // The archive takes over the source only when opening succeeds; after a failure it still
        // belongs to this function.
        if (source) zip_source_free(source);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, zip_uint64_t(i), 0, &stat);
        QByteArray data(qsizetype(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        if (file) {
            zip_fread(file, data.data(), stat.size);
            zip_fclose(file);
        }
        entries.append({QString::fromUtf8(stat.name), data});
    }
    // Closes the archive without writing anything, and releases the source with it.
    zip_discard(zip);
    return entries;
}

// Gives the first entry of that name. A missing entry and an empty one both come back as empty
// bytes. Each call unpacks the whole archive again.
QByteArray Entry(const QByteArray& zipBytes, const QString& name) {
    for (const auto& [entry, data] : ZipEntries(zipBytes))
        if (entry == name) return data;
    return {};
}

// A Zip of the given entries, in order; `stored` names those written uncompressed.
QByteArray MakeZip(const QList<std::pair<QString, QByteArray>>& entries,
                   const QStringList& stored = {"mimetype"}) {
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, nullptr);
    // zip_close drops the archive's reference to the target. This extra one keeps the written
    // bytes alive until they are read out below, and zip_source_free gives it back.
    zip_source_keep(target);
    zip_t* zip = zip_open_from_source(target, ZIP_TRUNCATE, nullptr);
    for (const auto& [name, data] : entries) {
        // The data is neither copied nor freed by libzip and is read only in zip_close, so it must
        // stay alive until then. It does, as it belongs to `entries`.
        zip_source_t* s = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t i = zip_file_add(zip, name.toUtf8().constData(), s, 0);
        zip_set_file_compression(zip, zip_uint64_t(i), stored.contains(name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 9);
    }
    // Entries are compressed and written into the target here; before this call it holds no
    // archive.
    zip_close(zip);
    zip_source_open(target);
    // The length is found by seeking to the end and asking for the position; the second seek goes
    // back to the start for the read.
    zip_source_seek(target, 0, SEEK_END);
    QByteArray out(qsizetype(zip_source_tell(target)), '\0');
    zip_source_seek(target, 0, SEEK_SET);
    zip_source_read(target, out.data(), zip_uint64_t(out.size()));
    zip_source_close(target);
    zip_source_free(target);
    return out;
}

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// `layers` goes into the XML as it is, so it must be well-formed elements. As in any OpenRaster
// stack, the first one is the uppermost.
QByteArray Stack(int w, int h, const QByteArray& layers) {
    return QByteArray("<?xml version='1.0' encoding='UTF-8'?>\n<image version=\"0.0.5\" w=\"") +
           QByteArray::number(w) + "\" h=\"" + QByteArray::number(h) + "\"><stack>" + layers +
           "</stack></image>";
}

const QByteArray kTavikLayers =
    "<layer name=\"Glows\" src=\"data/glows.png\" composite-op=\"svg:plus\"/>"
    "<layer name=\"Picture\" src=\"data/picture.png\"/>";

// Each pixel's values alike, whatever the formats and colour spaces the images are tagged with.
bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    // If either image has alpha, both are compared with it. An opaque image converts to an alpha
    // of 255 throughout, so it equals an RGBA image only where that one is fully opaque.
    const QImage::Format f =
        a.hasAlphaChannel() || b.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
    const QImage x = a.convertToFormat(f), y = b.convertToFormat(f);
    for (int row = 0; row < x.height(); ++row)
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), size_t(x.width()) * 4) != 0) return false;
    return true;
}

}  // namespace

// The tests work from two sides. Some write with PictureSaver and read back with ReadPicture or
// look into the Zip directly; others build archives with MakeZip, to control exactly what is in
// them, and check what the reader makes of them.
class tst_OpenRaster : public QObject, public TestFolder {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every data row as well as every plain test, so each
    // row starts with its own makeFolder call.
    void init() { makeFolder(); }
    void cleanup() { removeFolder(); }

    void aSavedFileComesBackAsItsLayers_data();
    void aSavedFileComesBackAsItsLayers();
    void theKindIsStoredFirstAndTheStackSaysTheSize();
    void anotherPaintersFileOpensAsItsMergedImage();
    void damagedFilesAndZipBombsAreRefused_data();
    void damagedFilesAndZipBombsAreRefused();
    void aLayeredPainterComposesTheSamePicture();
    void aPaintedDocumentComesBackWithItsStrokesEditable();
};

// The sizes fall on both sides of the thumbnail's limit of 256: 420 x 280 has to shrink, the other
// two must keep their size. In the one pixel picture width / 3 is 0, so it has no black third and
// its glow is random.
void tst_OpenRaster::aSavedFileComesBackAsItsLayers_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("alpha");
    QTest::newRow("opaque, larger than a thumbnail") << QSize(420, 280) << false;
    QTest::newRow("with transparency") << QSize(97, 61) << true;
    QTest::newRow("one pixel") << QSize(1, 1) << false;
}

void tst_OpenRaster::aSavedFileComesBackAsItsLayers() {
    QFETCH(QSize, size);
    QFETCH(bool, alpha);
    const Painted painted = MakePainted(size.width(), size.height(), alpha);
    const QMap<QString, QByteArray> data{{"painting-log.json", "{\"entries\": []}"}};
    QString report;
    const QString problem = PictureSaver::save(painted.merged, folderFile("glow.ora"), {}, &report,
                                               {painted.picture, painted.glows, data, {}});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(report.startsWith("OpenRaster"));
    const LoadedPicture loaded = ReadPicture(folderFile("glow.ora"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.format, QByteArray("ora"));
    QVERIFY(SamePixels(loaded.picture, painted.merged));
    QVERIFY(SamePixels(loaded.layerPicture, painted.picture));
    QVERIFY(SamePixels(loaded.layerGlows, painted.glows));
    // The glows stay opaque even in the row where the picture has transparency.
    QVERIFY(!loaded.layerGlows.hasAlphaChannel());
    QCOMPARE(loaded.programData, data);

    // the merged image is the very file a save as PNG writes
    QVERIFY(PictureSaver::save(painted.merged, folderFile("glow.png")).isEmpty());
    QFile png(folderFile("glow.png")), ora(folderFile("glow.ora"));
    QVERIFY(png.open(QIODevice::ReadOnly) && ora.open(QIODevice::ReadOnly));
    const QByteArray oraBytes = ora.readAll();
    // Compares the encoded bytes and not just the pixels, so both paths must use the same encoder
    // settings and metadata.
    QCOMPARE(Entry(oraBytes, "mergedimage.png"), png.readAll());
    // the thumbnail: the whole picture within 256 x 256, never enlarged
    const QImage thumbnail = QImage::fromData(Entry(oraBytes, "Thumbnails/thumbnail.png"));
    QVERIFY(!thumbnail.isNull());
    QVERIFY(thumbnail.width() <= 256 && thumbnail.height() <= 256);
    QVERIFY(thumbnail.width() == 256 || thumbnail.height() == 256 || thumbnail.size() == size);
    // Compares the proportions without dividing. One pixel of height changes the difference by
    // size.width(), so the height may be off by up to one pixel from rounding. For 420 x 280, a
    // thumbnail of 256 x 171 gives |256 * 280 - 171 * 420| = 140, within 420.
    QVERIFY(qAbs(thumbnail.width() * size.height() - thumbnail.height() * size.width()) <= size.width());
}

void tst_OpenRaster::theKindIsStoredFirstAndTheStackSaysTheSize() {
    const Painted painted = MakePainted(30, 20, false);
    QString problem;
    const QByteArray bytes = PictureSaver::encode(painted.merged, "ora", {}, nullptr, &problem,
                                                  {painted.picture, painted.glows, {}, {}});
    QVERIFY2(!bytes.isEmpty(), qPrintable(problem));
    // the first local header: stored (method 0), no extra field, the name and then the content
    const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
    // The fixed part of a local header is 30 bytes: the method is at 8, the sizes at 18 and 22,
    // the lengths of name and extra field at 26 and 28. With an 8 byte name and no extra field the
    // content starts at 38. An extra field would move it, and programs that tell the kind from
    // fixed offsets would miss it.
    QVERIFY(bytes.startsWith("PK\x03\x04"));
    QCOMPARE(qFromLittleEndian<quint16>(h + 8), quint16(0));
    QCOMPARE(qFromLittleEndian<quint32>(h + 18), quint32(16));  // compressed size
    QCOMPARE(qFromLittleEndian<quint32>(h + 22), quint32(16));  // size
    QCOMPARE(qFromLittleEndian<quint16>(h + 26), quint16(8));
    QCOMPARE(qFromLittleEndian<quint16>(h + 28), quint16(0));
    QCOMPARE(bytes.mid(30, 8), QByteArray("mimetype"));
    QCOMPARE(bytes.mid(38, 16), QByteArray("image/openraster"));

    QStringList names;
    for (const auto& entry : ZipEntries(bytes)) names << entry.first;
    // ZipEntries follows the central directory, while the checks above read the start of the file.
    // The kind has to come first in both.
    QCOMPARE(names.first(), QString("mimetype"));
    for (const char* name :
         {"stack.xml", "data/glows.png", "data/picture.png", "mergedimage.png", "Thumbnails/thumbnail.png"})
        QVERIFY2(names.contains(name), name);
    const QString stack = QString::fromUtf8(Entry(bytes, "stack.xml"));
    // In these patterns [^>]* keeps a match inside one tag. The layer patterns further down also
    // need name to come before composite-op, so changing the order of the attributes breaks this
    // test.
    QVERIFY2(stack.contains(QRegularExpression(R"(<image[^>]* version="0\.0\.\d+")")), qPrintable(stack));
    QVERIFY(stack.contains(QRegularExpression(R"(<image[^>]* w="30")")));
    QVERIFY(stack.contains(QRegularExpression(R"(<image[^>]* h="20")")));
    // the glows on top, added; the photo under them
    const qsizetype glows =
        stack.indexOf(QRegularExpression(R"(<layer[^>]* name="Glows"[^>]* composite-op="svg:plus")"));
    const qsizetype picture = stack.indexOf(QRegularExpression(R"(<layer[^>]* name="Picture")"));
    // The first layer in the stack is the top one, so Glows must come earlier in the text. A
    // missing Picture gives -1 and fails as well.
    QVERIFY(glows >= 0 && picture > glows);
}

void tst_OpenRaster::anotherPaintersFileOpensAsItsMergedImage() {
    const QImage merged = test_images::Rgbx(test_images::Detailed(40, 30));
    // The last two layers are named and placed just as in kTavikLayers, with a group above them.
    // Finding those two names must not be enough for the reader to take them as picture and glows,
    // since the group would be lost.
    const QByteArray layers =
        "<stack name=\"group\"><layer name=\"a\" src=\"data/a.png\"/></stack>"
        "<layer name=\"Glows\" src=\"data/glows.png\" composite-op=\"svg:plus\"/>"
        "<layer name=\"Picture\" src=\"data/picture.png\"/>";
    const QImage black = test_images::Rgbx(QImage(40, 30, QImage::Format_RGB32));
    writeFile("other.ora", MakeZip({{"mimetype", "image/openraster"},
                                    {"stack.xml", Stack(40, 30, layers)},
                                    {"data/a.png", Png(merged)},
                                    {"data/glows.png", Png(black)},
                                    {"data/picture.png", Png(black)},
                                    {"mergedimage.png", Png(merged)}}));
    const LoadedPicture loaded = ReadPicture(folderFile("other.ora"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QVERIFY(SamePixels(loaded.picture, merged));
    QVERIFY(loaded.layerPicture.isNull() && loaded.layerGlows.isNull());
    QVERIFY(LooksLikePicture(folderFile("other.ora")));
}

void tst_OpenRaster::damagedFilesAndZipBombsAreRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    const QImage picture = test_images::Rgbx(test_images::Detailed(40, 30));
    const QByteArray png = Png(picture);
    const QByteArray stack = Stack(40, 30, kTavikLayers);
    // Builds the five entries with the merged image, the glows and the stack left open, so a row
    // can damage one part and keep the rest intact.
    auto file = [&](const QByteArray& merged, const QByteArray& glows, const QByteArray& xml) {
        return MakeZip({{"mimetype", "image/openraster"},
                        {"stack.xml", xml},
                        {"data/glows.png", glows},
                        {"data/picture.png", png},
                        {"mergedimage.png", merged}});
    };
    // This row shows that the archives built here are accepted when nothing is damaged, so the
    // refusals below come from the damage. All three images are the same picture: the merged one
    // is not the sum of the layers, and the file is still expected to open.
    const QByteArray whole = file(png, png, stack);
    QTest::newRow("whole, for comparison") << whole << int(ReadProblem::None);
    const int damaged = int(ReadProblem::Damaged);
    for (double cut : {0.25, 0.5, 0.95})
        QTest::addRow("cut to %d %%", int(cut * 100)) << whole.left(qsizetype(whole.size() * cut)) << damaged;
    // A Zip ends with the record that locates its directory, so losing even one byte leaves that
    // record incomplete.
    QTest::newRow("all but the last byte") << whole.left(whole.size() - 1) << damaged;
    QTest::newRow("no merged image") << MakeZip({{"mimetype", "image/openraster"},
                                                 {"stack.xml", stack},
                                                 {"data/glows.png", png},
                                                 {"data/picture.png", png}})
                                     << damaged;
    QTest::newRow("a merged image not the stack's size")
        << file(Png(picture.copy(0, 0, 20, 30)), png, stack) << damaged;
    QTest::newRow("a layer not the stack's size")
        << file(png, Png(picture.copy(0, 0, 20, 30)), stack) << damaged;
    // The half PNG is stored as a complete entry with a matching checksum. The Zip itself is in
    // order, and the damage shows only when the image is decoded.
    QTest::newRow("a damaged layer") << file(png, png.left(png.size() / 2), stack) << damaged;
    QTest::newRow("a stack that is no XML") << file(png, png, "<image w=\"40\"") << damaged;
    QTest::newRow("a merged image that is an OpenRaster file itself") << file(whole, png, stack) << damaged;
    QTest::newRow("another kind of Zip")
        << MakeZip({{"mimetype", "application/epub+zip"}, {"stack.xml", stack}, {"mergedimage.png", png}})
        << int(ReadProblem::NotAPicture);
    // 64 MiB of zeros in a few kilobytes: far more than any layer inflates to
    QTest::newRow("Zip bomb") << file(QByteArray(64 * 1024 * 1024, '\0'), png, stack)
                              << int(ReadProblem::TooLarge);
    // an entry whose headers say it is smaller than what it inflates to
    QByteArray lying = file(png, QByteArray(4 * 1024 * 1024, '\0'), stack);
    // Only places with a header signature at the right distance before the name are patched. Four
    // bytes replace four bytes, so no offset in the archive moves.
    for (qsizetype at = 0; (at = lying.indexOf("data/glows.png", at)) >= 0; ++at) {
        // the name follows a local header (30 bytes) or a central one (46); sizes at 22 and 24 in them
        if (lying.mid(at - 30, 4) == "PK\x03\x04")
            qToLittleEndian<quint32>(1000, lying.data() + at - 30 + 22);
        // The size is in the archive twice. Changing both copies keeps the headers in agreement,
        // so only the inflated data contradicts them.
        if (lying.mid(at - 46, 4) == "PK\x01\x02")
            qToLittleEndian<quint32>(1000, lying.data() + at - 46 + 24);
    }
    QTest::newRow("an entry larger than its headers say") << lying << damaged;
}

// The kind, ok() and the message must agree: a refused file has a message, an accepted one has
// none.
void tst_OpenRaster::damagedFilesAndZipBombsAreRefused() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    writeFile("hostile.ora", bytes);
    const LoadedPicture loaded = ReadPicture(folderFile("hostile.ora"));
    QCOMPARE(int(loaded.kind), kind);
    QCOMPARE(loaded.ok(), kind == int(ReadProblem::None));
    QCOMPARE(loaded.problem.isEmpty(), kind == int(ReadProblem::None));
}

// Krita's own export flattens the file; it must give the PNG Tavik writes.
void tst_OpenRaster::aLayeredPainterComposesTheSamePicture() {
    const QString krita = QStandardPaths::findExecutable("krita");
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (krita.isEmpty() || xvfb.isEmpty())
        QSKIP("Krita or Xvfb is not installed: the file is not checked against a layered painter.");
    const Painted painted = MakePainted(160, 120, false);
    QVERIFY(PictureSaver::save(painted.merged, folderFile("glow.ora"), {}, nullptr,
                               {painted.picture, painted.glows, {}, {}})
                .isEmpty());
    // An X server of the test's own: it picks a free display itself and says which, so test runs
    // starting together never reach for the same one
    QProcess server;
    // -displayfd 1 makes the server write the number of its display to standard output, followed
    // by a newline.
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    QVERIFY(server.waitForStarted());
    // The number can arrive in pieces, so reading goes on until the newline. The loop also ends if
    // nothing comes for 20 seconds or the server exits. An output of "99" becomes DISPLAY ":99"
    // below.
    QByteArray display;
    while (!display.endsWith('\n') && server.waitForReadyRead(20000)) display += server.readAllStandardOutput();
    QVERIFY2(!display.trimmed().isEmpty(), "Xvfb named no display");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", folderFile("home"));  // Krita's settings and resources stay in the test's folder
    environment.insert("DISPLAY", ":" + QString::fromLatin1(display.trimmed()));
    // If the test itself runs with a platform plugin set, Krita would inherit it and not use the X
    // server started here.
    environment.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(environment);
    process.start(krita, {folderFile("glow.ora"), "--export", "--export-filename", folderFile("krita.png")});
    const bool finished = process.waitForFinished(180000);
    // The server is stopped before the result is checked, because a failing QVERIFY returns from
    // the function at once.
    server.terminate();
    server.waitForFinished();
    QVERIFY(finished);
    const QImage flattened(folderFile("krita.png"));
    QVERIFY2(!flattened.isNull(), process.readAllStandardError().right(2000).constData());
    QVERIFY(SamePixels(flattened, painted.merged));
}

// The strokes go in the file, so that after opening it any one of them can be edited as before saving.
void tst_OpenRaster::aPaintedDocumentComesBackWithItsStrokesEditable() {
    // Four strokes follow, each ended by release(); the first also has a move, so it holds more
    // than a single press.
    PaintingDocument painted;
    painted.setPicture(test_images::Detailed(300, 200), QStringLiteral("picture.png"));
    painted.setMask(test_images::Lettering());
    painted.press(GlowSettings{false, 40, 10, 60, 30, 15}, 100.5f, 100);
    painted.moveTo(GlowSettings{false, 40, 10, 60, 30, 15}, 120, 104.25f);
    painted.release();
    painted.press(GlowSettings{true, 5, 15, 40, 7, 3}, 110, 90);
    painted.release();
    // bright enough to clamp where it meets the first
    painted.press(GlowSettings{false, 200, 250, 90, 40, 3}, 130, 110);
    painted.release();
    painted.press(GlowSettings{false, 70, 70, 0, 12, 4}, 250, 150);
    painted.release();
    // Hides the last of the four strokes, so the file also has to carry a stroke that is not
    // visible. This must come before LayersOf, which takes the document as it is then.
    QVERIFY(painted.setStrokeVisible(3, false));
    QString problem;
    const PictureSaver::Layers layers = layered_picture::LayersOf(painted, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(PictureSaver::save(painted.ownSize(), folderFile("painted.ora"), {}, nullptr, layers).isEmpty());

    const LoadedPicture loaded = ReadPicture(folderFile("painted.ora"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    PaintingDocument opened;
    // The document gets the picture without the glows; Restore then adds the strokes and glows to
    // it. Passing the merged picture here would put the glows in twice.
    opened.setPicture(loaded.layerPicture, folderFile("painted.ora"));
    QVERIFY2(layered_picture::Restore(opened, loaded, &problem), qPrintable(problem));
    QVERIFY(SamePixels(opened.canvas(), painted.canvas()));
    // The glows are compared separately because a clamped canvas can hide a difference: over a
    // picture value of 200, glows of 60 and 90 both end at 255.
    QVERIFY(SamePixels(opened.glowsImage(), painted.glowsImage()));
    QCOMPARE(opened.strokes().size(), painted.strokes().size());
    for (qsizetype i = 0; i < painted.strokes().size(); ++i) {
        QCOMPARE(opened.strokes()[i].glow, painted.strokes()[i].glow);
        QCOMPARE(opened.strokes()[i].at, painted.strokes()[i].at);
        QCOMPARE(opened.strokes()[i].visible, painted.strokes()[i].visible);
    }
    // the same edit on both gives the same picture
    QVERIFY(opened.deleteStroke(0) && painted.deleteStroke(0));
    QVERIFY(opened.moveStroke(0, 5, -3) && painted.moveStroke(0, 5, -3));
    QVERIFY(SamePixels(opened.canvas(), painted.canvas()));

    // a file whose strokes do not paint its layer opens with the layer alone
    PictureSaver::Layers other = layers;
    // These layers were taken before the edits above and still carry the strokes as first saved.
    // Only the glows image is replaced, by an even 3 in each channel, which those strokes do not
    // paint.
    other.glows = QImage(layers.glows.size(), QImage::Format_RGBX8888);
    other.glows.fill(qRgb(3, 3, 3));
    QVERIFY(PictureSaver::save(painted.ownSize(), folderFile("other.ora"), {}, nullptr, other).isEmpty());
    const LoadedPicture mismatched = ReadPicture(folderFile("other.ora"));
    PaintingDocument layerOnly;
    layerOnly.setPicture(mismatched.layerPicture, folderFile("other.ora"));
    // Restore still reports success: strokes that do not match are dropped, and the glows layer is
    // used as it stands.
    QVERIFY(layered_picture::Restore(layerOnly, mismatched));
    QVERIFY(layerOnly.strokes().isEmpty());
    QVERIFY(SamePixels(layerOnly.glowsImage(), other.glows));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output
// has to be included below it.
TAVIK_TEST_CLASS(tst_OpenRaster)
#include "tst_openraster.moc"
