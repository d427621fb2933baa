// Picture files: read whole or refused with the reason, never blocking; saved under the very name given
// or refused; and the numbers the settings fields take, the same in every locale.
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <memory>

#include "layer_tests.h"
#include "field_number.h"
#include "heif_writer.h"
#include "hostile_files.h"
#include "photo_fixtures.h"
#include "picture_kind.h"
#include "picture_reader.h"
#include "picture_saver.h"
#include "regular_file.h"
#include "tiff_codec.h"
#include "thread_count.h"
#include "tiff_fixtures.h"

namespace {

// A picture with something different in every row and column, so a missing part shows.
QImage Sample(int width, int height) {
    // RGB32 holds no transparency, so a copy converted to an alpha format starts out wholly
    // opaque; a test that needs a transparent pixel has to set one itself.
    QImage image(width, height, QImage::Format_RGB32);
    // Red follows the column, green the row, and blue mixes the two. At 64 x 48, column 1 gets red
    // 1 * 255 / 64 = 3 and column 63 gets 251, while row 47 gets green 249. Both ramps are integer
    // divisions, so neighbours would begin to share a value once a side passes 255.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x * y) % 251));
    return image;
}

// Encodes in memory at the writer's default quality, which for WebP means the lossy form. A
// failure ends the whole run through qFatal, since a test without its fixture would prove nothing.
QByteArray Written(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) qFatal("could not write %s", format);
    return bytes;
}

// Kept apart from Written because WebP stores lossless pictures in a form of its own, and cut
// files of both forms have to be refused.
QByteArray WrittenLossless(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(100);  // Qt's writer stores a WebP without loss at 100
    if (!writer.write(image)) qFatal("could not write webp");
    return bytes;
}

// The bytes of a TIFF libtiff writes for `fixture`.
QByteArray TiffBytes(const tiff_fixtures::TiffFixture& fixture) {
    // The fixture writer takes a path, so the TIFF passes through a folder of its own. That folder
    // goes when the function returns, which is why the bytes are handed back rather than the path;
    // the file, declared later, is closed before the folder is removed.
    QTemporaryDir folder;
    const QString path = folder.filePath("fixture.tif");
    if (!tiff_fixtures::WriteTiff(path, fixture)) qFatal("could not write a TIFF");
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A tile of 0 asks for strips, any other number for square tiles of that side. Only LZW gets the
// horizontal predictor, which stores each sample as its difference from the one to its left: 10,
// 14, 19 is kept as 10, 4, 5. The LZW rows therefore also prove that the differences are added up
// again.
tiff_fixtures::TiffFixture Compressed(int compression, int tile = 0) {
    tiff_fixtures::TiffFixture f;
    f.compression = compression, f.tile = tile;
    f.predictor = compression == COMPRESSION_LZW ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE;
    return f;
}

}  // namespace

// QObject has to stay the first base, as moc requires. The other base supplies the folder and the
// helpers that write files into it and give their paths.
class tst_PictureFiles : public QObject, public TestFolder {
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row, not just once per test. Rows rely on it: one that
    // makes the folder "sub" would fail if an earlier row's were still there.
    void init() { makeFolder(); }
    // Runs after a failed row too. A failing check returns from the test at once, so the log rules
    // are put back here and not at the end of the test that changes them.
    void cleanup() {
        QLoggingCategory::setFilterRules(QString());
        removeFolder();
    }

    // Qt Test pairs a test with the slot of the same name ending in _data and runs the test once
    // for each row added there. Renaming one of a pair without the other leaves the test without
    // its rows.
    void picturesAreWholeOrRefused_data();
    void picturesAreWholeOrRefused();
    void hostileFilesAreRefusedWithTheirReason_data();
    void hostileFilesAreRefusedWithTheirReason();
    void aDamagedTiffSaysNothingOnStandardError();
    void aTiffIsDecodedFromItsFileWithItsPixelDataNeverHeld_data();
    void aTiffIsDecodedFromItsFileWithItsPixelDataNeverHeld();
    void aTiffDecodedOnThreadsIsTheTiffDecodedOnOne_data();
    void aTiffDecodedOnThreadsIsTheTiffDecodedOnOne();
    void aPipeIsNeverOpenedForReading();
    void aPictureIsRecognisedByItsNameOrItsFirstBytes();
    void savingRefusesNamesItWouldChange_data();
    void savingRefusesNamesItWouldChange();
    void aFullDiskSaysSoAndKeepsTheFile();
    void theKindsAreListedOnceForDialogsAndSaves_data();
    void theKindsAreListedOnceForDialogsAndSaves();
    void everyKindReadsItsOwnSavesByTheirContent_data();
    void everyKindReadsItsOwnSavesByTheirContent();
    void fieldNumbersMeanTheSameInEveryLocale_data();
    void fieldNumbersMeanTheSameInEveryLocale();
};

// Each kind gives two rows, one with the decoders' log as it is and one with it off. Kinds whose
// cuts lack -1 are asked only about the larger losses, not about a single missing last byte.
void tst_PictureFiles::picturesAreWholeOrRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<double>>("cuts");  // fractions of the file kept; each must be refused
    QTest::addColumn<bool>("quiet");          // the image decoders' log turned off
    const QImage sample = Sample(64, 48);
    // PBM and XBM hold one bit a pixel, so they are written from this version rather than from the
    // colour sample.
    QImage mono = sample.convertToFormat(QImage::Format_Mono);
    QImage icon = Sample(32, 32);
    // Of a file of 1000 bytes these keep 250, 500, 750 and 950.
    const QList<double> cuts = {0.25, 0.5, 0.75, 0.95};
    struct Kind {
        const char* name;
        QByteArray bytes;
        QList<double> cuts;
    } kinds[] = {
        {"png", Written(sample, "png"), cuts + QList<double>{-1}},
        {"jpeg", Written(sample, "jpeg"), cuts + QList<double>{-1}},
        {"bmp, info header", Written(sample, "bmp"), cuts + QList<double>{-1}},
        {"bmp, core header", hostile_files::CoreHeaderBmp(), cuts + QList<double>{-1}},
        {"bmp, bit fields", hostile_files::BitfieldsBmp(), cuts + QList<double>{-1}},
        {"bmp, run-length 8", hostile_files::Rle8Bmp(), cuts},
        {"bmp, run-length 4", hostile_files::Rle4Bmp(), cuts},
        {"gif", hostile_files::Gif(), cuts},
        {"ppm", Written(sample, "ppm"), cuts + QList<double>{-1}},
        {"pgm", Written(sample.convertToFormat(QImage::Format_Grayscale8), "pgm"), cuts + QList<double>{-1}},
        {"pbm", Written(mono, "pbm"), cuts + QList<double>{-1}},
        {"xbm", Written(mono, "xbm"), cuts},
        {"xpm", Written(icon.convertToFormat(QImage::Format_Indexed8), "xpm"), cuts},
        {"ico", Written(icon, "ico"), cuts + QList<double>{-1}},
        {"cur", Written(icon, "cur"), cuts + QList<double>{-1}},
        {"webp, lossy", Written(sample, "webp"), cuts + QList<double>{-1}},
        {"webp, lossless", WrittenLossless(sample), cuts + QList<double>{-1}},
        {"tiff", TiffBytes(Compressed(COMPRESSION_NONE)), cuts},
        {"tiff, LZW", TiffBytes(Compressed(COMPRESSION_LZW)), cuts},
        {"tiff, Deflate in tiles", TiffBytes(Compressed(COMPRESSION_ADOBE_DEFLATE, 16)), cuts},
    };
    // The log state is part of the row's name, so a failure seen only with the log off points to a
    // check that leans on a decoder's warning.
    for (bool quiet : {false, true})
        for (const Kind& k : kinds)
            QTest::addRow("%s%s", k.name, quiet ? ", decoder log off" : "") << k.bytes << k.cuts << quiet;
}

// A cut of -1 keeps all but the last byte.
void tst_PictureFiles::picturesAreWholeOrRefused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<double>, cuts);
    QFETCH(bool, quiet);
    // the damage check must not rest on the decoders' warnings
    if (quiet) QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false\n*.warning=false"));
    // The uncut file has to load first; if it did not, the refusals below would say nothing about
    // the cuts. The suffix is the same for all kinds, so the name cannot tell the reader which
    // decoder to use.
    writeFile("whole.pic", bytes);
    const LoadedPicture whole = ReadPicture(folderFile("whole.pic"));
    QVERIFY2(whole.ok(), qPrintable(whole.problem));
    for (double cut : cuts) {
        // The product is cut down to a whole number: with 1001 bytes, 0.75 keeps 750, while -1
        // keeps 1000.
        const qsizetype kept = cut < 0 ? bytes.size() - 1 : qsizetype(bytes.size() * cut);
        writeFile("cut.pic", bytes.left(kept));
        const LoadedPicture loaded = ReadPicture(folderFile("cut.pic"));
        QVERIFY2(!loaded.ok(), qPrintable(QStringLiteral("kept %1 of %2 bytes").arg(kept).arg(bytes.size())));
        // A refusal has to carry a message as well, because that is all the user gets in place of
        // the picture.
        QVERIFY(!loaded.problem.isEmpty());
    }
}

// The kind serves both as the file's name in the test folder and as the choice of what to put
// there. The reason is only a part of the message, matched without regard to case.
void tst_PictureFiles::hostileFilesAreRefusedWithTheirReason_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing"
                             << "not found";
    QTest::newRow("empty") << "empty"
                           << "empty";
    QTest::newRow("folder") << "folder"
                            << "folder";
    QTest::newRow("symlink loop") << "loop"
                                  << "symbolic links";
    QTest::newRow("not a picture") << "text"
                                   << "not a picture";
    // The file behind this row is about a kilobyte, yet declares 1.6 billion pixels. Asking for
    // this message, and not one about damage, means the declared size is judged before the missing
    // pixels are.
    QTest::newRow("declared far too large") << "huge"
                                            << "too large: 40000 x 40000 pixels";
    QTest::newRow("BMP size beyond 64 bits") << "impossible"
                                             << "";
    QTest::newRow("PNG bomb") << "bomb"
                              << "damaged";
    // too large is too large in every kind, with the size and the limit
    QTest::newRow("PPM declared far too large") << "huge ppm"
                                                << "too large: 40000 x 40000 pixels";
    QTest::newRow("XPM declared far too large") << "huge xpm"
                                                << "too large: 40000 x 40000 pixels";
    QTest::newRow("XBM declared far too large") << "huge xbm"
                                                << "too large: 60000 x 60000 pixels";
    QTest::newRow("ICO holding a far too large PNG") << "huge ico"
                                                     << "too large: 40000 x 40000 pixels";
    // text beside the picture is bounded before any reader inflates it
    QTest::newRow("PNG with 65 MiB of text") << "text bomb"
                                             << "too much data besides the picture";
    // One row of 70 million pixels is refused for its width, so this limit is separate from the
    // one on width and height together.
    QTest::newRow("TIFF too wide for a row") << "wide tiff"
                                             << "too wide: 70000000 pixels a row";
    // The profile is 100,000,000 bytes, and divided by 1,048,576 that is 95.4, shown as 95 MiB.
    QTest::newRow("TIFF with a 100 MB colour profile") << "profile bomb"
                                                       << "too much data besides the picture: 95 MiB";
    QTest::newRow("no name") << ""
                             << "No file";
}

// Builds the file the row names, if it needs one, then reads it. The "missing" row matches none of
// the branches, so nothing is written and the reader meets a path that does not exist.
void tst_PictureFiles::hostileFilesAreRefusedWithTheirReason() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Without this choice the row with no name would give a path made from the folder instead of
    // an empty one.
    const QString path = kind.isEmpty() ? QString() : folderFile(kind);
    if (kind == "empty") writeFile(kind, "");
    if (kind == "folder") QVERIFY(QDir(folder->path()).mkdir(kind));
    // The link points at itself, so following it never reaches a file and the system gives up.
    if (kind == "loop") QVERIFY(QFile::link(path, path));
    if (kind == "text") writeFile(kind, "just some text, not a picture\n");
    if (kind == "huge") {
        // Only the headers are real; the thousand zero bytes after them are far from enough for
        // the pixels declared.
        QByteArray huge = hostile_files::BmpHeaders(40000, 40000, 24, 0, 0, 0);
        writeFile(kind, huge + QByteArray(1000, '\0'));
    }
    if (kind == "impossible") writeFile(kind, hostile_files::ImpossibleBmp());
    if (kind == "bomb") writeFile(kind, hostile_files::PngBomb(100, 100, 4096));  // 4 MB inflating to 4 GiB
    if (kind == "huge ppm") writeFile(kind, "P6\n40000 40000\n255\n" + QByteArray(100, '\0'));
    // The text is a well-formed XPM as far as its colour line and has no pixel rows, so the size
    // in the first string is all there is to judge.
    if (kind == "huge xpm") writeFile(kind, "/* XPM */\nstatic char *x[] = {\n\"40000 40000 1 1\",\n\". c #000000\",\n};\n");
    if (kind == "huge xbm") writeFile(kind, "#define x_width 60000\n#define x_height 60000\nstatic char x_bits[] = {0x00};\n");
    if (kind == "huge ico") writeFile(kind, hostile_files::IcoHoldingPng(40000, 40000));
    if (kind == "text bomb") writeFile(kind, hostile_files::PngWithText(qint64(65) * 1024 * 1024));
    // Both TIFFs are a single grey row and differ only in what is excessive: the width of the one,
    // the profile of the other, whose row is just 16 pixels.
    if (kind == "wide tiff" || kind == "profile bomb") {
        tiff_fixtures::TiffFixture f;
        f.width = kind == "wide tiff" ? 70000000 : 16, f.height = 1;
        f.samples = 1, f.photometric = PHOTOMETRIC_MINISBLACK, f.compression = COMPRESSION_ADOBE_DEFLATE;
        // Every sample is 0, so even 70 million of them deflate to a small file.
        f.sample = [](int, int, int) { return 0; };
        if (kind == "profile bomb") f.icc = QByteArray(100 * 1000 * 1000, 'p');
        QVERIFY(tiff_fixtures::WriteTiff(path, f));
    }
    // Whatever the row made, the reader gets only the path, so the reason has to come from what it
    // finds there.
    const LoadedPicture loaded = ReadPicture(path);
    QVERIFY(!loaded.ok());
    QVERIFY2(loaded.problem.contains(reason, Qt::CaseInsensitive), qPrintable(loaded.problem));
}

// libtiff prints its warnings and errors on standard error unless told otherwise.
void tst_PictureFiles::aDamagedTiffSaysNothingOnStandardError() {
    // Five damaged files are each decoded from memory and again from disk, giving ten messages to
    // check.
    const QByteArray whole = TiffBytes(Compressed(COMPRESSION_LZW));
    QByteArray wrongTags = whole;
    // The lengths have to be given: these bytes begin with a zero, and without a length the array
    // would end there and be empty.
    wrongTags.replace(QByteArray("\x00\x01\x03\x00", 4), QByteArray("\x00\x01\x0d\x00", 4));  // width of an odd type
    QByteArray badData = whole;
    // Starts at byte 16, past the 8-byte TIFF header, so the file is still recognised and its
    // directory still found; what fails is the unpacking of the LZW data.
    for (qsizetype i = 16; i < badData.size() / 2; ++i) badData[i] = char(i * 7);  // the pixels, before the tags
    // In order: half the file, all but its last three bytes, the odd tag, the spoilt pixels, and a
    // bare header whose directory at offset 8 claims 65535 entries and then ends.
    const QList<QByteArray> damaged = {whole.left(whole.size() / 2), whole.left(whole.size() - 3), wrongTags, badData,
                                       QByteArray("II*\0\x08\0\0\0\xff\xff", 10)};
    QTemporaryFile caught;
    QVERIFY(caught.open());
    // Empties what was printed earlier into the real standard error before the descriptor is
    // switched, or it would end up in the temporary file.
    std::fflush(stderr);
    // Descriptor 2 itself is redirected, because a C library writes there without passing through
    // Qt's log. The copy made here is the only way back to the real one.
    const int saved = ::dup(2);
    QVERIFY(::dup2(caught.handle(), 2) == 2);
    // Messages are gathered and checked after the loop: a failing check returns at once and would
    // leave standard error redirected for the tests that follow.
    QStringList problems;
    for (const QByteArray& bytes : damaged) {
        problems << DecodePicture(bytes).problem;
        writeFile("damaged.tif", bytes);
        problems << ReadPicture(folderFile("damaged.tif")).problem;
    }
    // Anything still buffered has to go out before the descriptor is put back, or it would appear
    // on the real standard error instead.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    for (const QString& problem : problems) QVERIFY2(problem.contains("damaged"), qPrintable(problem));
    QCOMPARE(caught.readAll(), QByteArray());
}

// Planes store each sample on its own, so the same picture has a separate run of strips for each
// channel.
void tst_PictureFiles::aTiffIsDecodedFromItsFileWithItsPixelDataNeverHeld_data() {
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("tile");
    QTest::addColumn<int>("planar");
    QTest::newRow("uncompressed strips") << int(COMPRESSION_NONE) << 0 << int(PLANARCONFIG_CONTIG);
    QTest::newRow("LZW strips") << int(COMPRESSION_LZW) << 0 << int(PLANARCONFIG_CONTIG);
    QTest::newRow("Deflate tiles") << int(COMPRESSION_ADOBE_DEFLATE) << 16 << int(PLANARCONFIG_CONTIG);
    QTest::newRow("LZW strips in planes") << int(COMPRESSION_LZW) << 0 << int(PLANARCONFIG_SEPARATE);
}

// What is read of the file itself besides the pixel data (directories, tags, profile, EXIF, XMP) is all
// the file says of itself, wherever it lies, and the pixel data left unread is exactly the strips or
// tiles.
void tst_PictureFiles::aTiffIsDecodedFromItsFileWithItsPixelDataNeverHeld() {
    // Compares the two ways in: the file read from disk, where the pixel data is left to be
    // fetched piece by piece, and the same bytes decoded from memory. Picture, profile and
    // metadata have to agree.
    QFETCH(int, compression);
    QFETCH(int, tile);
    QFETCH(int, planar);
    tiff_fixtures::TiffFixture f = Compressed(compression, tile);
    // With tiles of 16 this makes 5 across and 19 down, 95 in all, since neither 70 nor 300 is a
    // multiple of 16 and the last column and row are only partly filled.
    f.width = 70, f.height = 300, f.planar = planar;
    f.icc = photo_fixtures::WideGamutProfile();
    // The source text is a marker: the copy tagged below replaces it, so each file can be told by
    // the value read back.
    f.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
            "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:source='after the pixels'/>"
            "</rdf:RDF></x:xmpmeta>";
    // libtiff writes its directory and tags after the pixels, exiv2 before them
    const QByteArray plain = TiffBytes(f);
    const QByteArray tagged = photo_fixtures::WithValues(photo_fixtures::WithTags(plain, {6, false, {}}),
                                                         {{"Xmp.dc.source", "read from the file"}});
    for (const QByteArray& bytes : {plain, tagged}) {
        writeFile("photo.tif", bytes);
        // the strips or tiles as libtiff lists them
        QList<std::pair<qint64, qint64>> strips;
        // libtiff is asked directly, which gives a list of strips independent of the code under
        // test.
        TIFF* tiff = TIFFOpen(QFile::encodeName(folderFile("photo.tif")).constData(), "r");
        QVERIFY(tiff);
        const uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
        for (uint32_t i = 0; i < count; ++i)
            strips.append({qint64(TIFFGetStrileOffset(tiff, i)), qint64(TIFFGetStrileByteCount(tiff, i))});
        // Closed before the next check, so that a failure there does not leave the handle open.
        TIFFClose(tiff);
        QVERIFY(strips.size() > 2);
        RegularFile file;
        QString problem;
        QCOMPARE(file.open(folderFile("photo.tif"), kMaxFileBytes, problem), ReadProblem::None);
        // Neighbouring strips may be reported as one piece, so the lists are not compared entry by
        // entry. Strips of 100 bytes at 8 and at 108 may come back as one piece of 200 at 8: both
        // lie inside it and the totals match. A piece reaching one byte further would still hold
        // them, but would make the total 201.
        const QList<std::pair<qint64, qint64>> pieces = TiffPixelData(file);
        qint64 inStrips = 0, inPieces = 0;
        for (const auto& [offset, length] : strips) {
            inStrips += length;
            QVERIFY(std::any_of(pieces.begin(), pieces.end(), [&](const auto& piece) {
                return piece.first <= offset && offset + length <= piece.first + piece.second;
            }));
        }
        for (const auto& piece : pieces) inPieces += piece.second;
        QCOMPARE(inPieces, inStrips);

        // Reading and decoding see identical bytes, so any difference between the two comes from
        // the way in.
        const LoadedPicture fromFile = ReadPicture(folderFile("photo.tif")), fromBytes = DecodePicture(bytes);
        QVERIFY2(fromFile.ok(), qPrintable(fromFile.problem));
        QVERIFY2(fromBytes.ok(), qPrintable(fromBytes.problem));
        QCOMPARE(fromFile.picture, fromBytes.picture);
        // The profile has to come back byte for byte, from the file libtiff wrote and from the one
        // exiv2 rewrote.
        QCOMPARE(fromFile.file.iccProfile, f.icc);
        QCOMPARE(fromFile.file.tiff, fromBytes.file.tiff);
        // A key that a file lacks is compared too: then both ways have to find nothing.
        for (const char* key : {"Exif.Image.Make", "Exif.Photo.DateTimeOriginal", "Xmp.dc.source", "Iptc.Application2.Caption"})
            QCOMPARE(fromFile.file.metadata.value(key), fromBytes.file.metadata.value(key));
        if (bytes == plain) QCOMPARE(fromFile.file.metadata.value("Xmp.dc.source"), QStringLiteral("after the pixels"));
    }
    // The loop leaves the tagged file on disk, as the last one written, and the checks below
    // depend on that order.
    const LoadedPicture read = ReadPicture(folderFile("photo.tif"));
    // Stored as 70 x 300, it comes out with its sides swapped.
    QCOMPARE(read.picture.size(), QSize(300, 70));  // turned upright by its EXIF orientation
    QCOMPARE(read.file.metadata.value("Xmp.dc.source"), QStringLiteral("read from the file"));
    QCOMPARE(read.file.metadata.value("Exif.Image.Make"), photo_fixtures::kMake);
}

void tst_PictureFiles::aTiffDecodedOnThreadsIsTheTiffDecodedOnOne_data() {
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("planar");
    QTest::addColumn<int>("tile");  // tiles of this side, or 0 for strips
    const int contig = PLANARCONFIG_CONTIG, lzw = COMPRESSION_LZW, deflate = COMPRESSION_ADOBE_DEFLATE;
    QTest::newRow("8-bit RGB, uncompressed") << 3 << 8 << int(COMPRESSION_NONE) << contig << 0;
    QTest::newRow("8-bit RGB, LZW and predictor") << 3 << 8 << lzw << contig << 0;
    QTest::newRow("16-bit RGBA, LZW and predictor") << 4 << 16 << lzw << contig << 0;
    QTest::newRow("8-bit RGBA in planes, Deflate") << 4 << 8 << deflate << int(PLANARCONFIG_SEPARATE) << 0;
    QTest::newRow("8-bit grey, LZW") << 1 << 8 << lzw << contig << 0;
    // tiles that the picture's right and bottom edges cut
    QTest::newRow("8-bit RGB in tiles, uncompressed") << 3 << 8 << int(COMPRESSION_NONE) << contig << 64;
    // The tile sides in these rows fit evenly into neither 1100 nor 1000. With 48, 22 whole tiles
    // cover 1056 columns and the last one holds 44 more and 4 of padding. A new side has to be a
    // multiple of 16, as TIFF demands.
    QTest::newRow("8-bit RGB in tiles, Deflate") << 3 << 8 << deflate << contig << 48;
    QTest::newRow("16-bit RGBA in tiles, LZW and predictor") << 4 << 16 << lzw << contig << 96;
    QTest::newRow("8-bit RGBA in planes and tiles, Deflate") << 4 << 8 << deflate << int(PLANARCONFIG_SEPARATE) << 80;
    QTest::newRow("16-bit grey in tiles, LZW") << 1 << 16 << lzw << contig << 112;
}

// A large picture's strips, or rows of tiles, are decoded side by side, each thread through its own
// handle: the same picture, and the same refusals, as on one thread.
void tst_PictureFiles::aTiffDecodedOnThreadsIsTheTiffDecodedOnOne() {
    QFETCH(int, samples);
    QFETCH(int, bits);
    QFETCH(int, compression);
    QFETCH(int, planar);
    QFETCH(int, tile);
    tiff_fixtures::TiffFixture f = Compressed(compression, tile);
    f.width = 1100, f.height = 1000;  // past the size below which one thread decodes
    f.samples = samples, f.bits = bits, f.planar = planar;
    f.photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // Four samples mean a fourth channel of plain transparency, not multiplied into the colours;
    // -1 marks that there is no extra channel.
    f.extraSample = samples == 4 ? EXTRASAMPLE_UNASSALPHA : -1;
    const int top = bits == 16 ? 65535 : 255;
    // Depends on column, row and channel, so a strip or tile put in the wrong place, or swapped
    // channels, shows. In 8 bits, channel 0 at (1, 0) is (997 + 31) % 256 = 4, and channel 1 at
    // (0, 0) is 40009 % 256 = 73. The sum stays below 2 million at this size, well within an int.
    f.sample = [top](int x, int y, int s) { return (x * 997 + y * 613 + s * 40009 + (x ^ y) * 31) % (top + 1); };
    const QByteArray whole = TiffBytes(f);
    QByteArray corrupt = whole;  // strips in the middle whose data is not what their compression makes
    // 4096 bytes from the middle on are overwritten and the length stays the same, so only the
    // decoding itself can notice.
    for (qsizetype i = whole.size() / 2; i < whole.size() / 2 + 4096; ++i) corrupt[i] = char(i * 13);
    // The count has to be set before the read and goes back to 0 after it, so that no later test
    // inherits it. There is no check in between that could return early and skip the reset.
    auto readOn = [&](int threads, const QByteArray& bytes) {
        mdlTavik::SetThreadCount(threads);
        writeFile("photo.tif", bytes);
        LoadedPicture read = ReadPicture(folderFile("photo.tif"));
        mdlTavik::SetThreadCount(0);
        return read;
    };
    const LoadedPicture one = readOn(1, whole), several = readOn(6, whole);
    QVERIFY2(one.ok(), qPrintable(one.problem));
    QVERIFY2(several.ok(), qPrintable(several.problem));
    QCOMPARE(several.picture, one.picture);
    QCOMPARE(several.file.deep, one.file.deep);
    // The deep copy exists exactly when the file has more than 8 bits a sample.
    QCOMPARE(one.file.deep.isNull(), bits == 8);
    // The last pixel of the last row lies in the strip or tile that the edges cut. For grey
    // pictures, whose red is the grey value, this is the one comparison with the fixture's own
    // numbers; otherwise the two readings are only compared with each other.
    if (bits == 8) QCOMPARE(qRed(several.picture.pixel(1099, 999)), f.sample(1099, 999, 0));
    // Agreement between one thread and six would not show a fault common to both, so 8-bit colour
    // is also checked against the formula. The index takes four bytes a pixel in the order red,
    // green, blue, alpha; with three samples the fourth byte is not looked at.
    if (bits == 8 && samples >= 3)
        for (int y = 0; y < f.height; ++y) {
            const uchar* p = several.picture.constScanLine(y);
            for (int x = 0; x < f.width; ++x)
                for (int c = 0; c < samples; ++c)
                    if (p[4 * x + c] != f.sample(x, y, c))
                        QFAIL(qPrintable(QStringLiteral("(%1, %2) channel %3: %4, not %5").arg(x).arg(y).arg(c)
                                             .arg(p[4 * x + c]).arg(f.sample(x, y, c))));
        }
    // One file ends after three fifths of its bytes, the other is complete but spoilt in the
    // middle.
    for (const QByteArray& damaged : {whole.left(whole.size() * 3 / 5), corrupt}) {
        if (compression == COMPRESSION_NONE && damaged == corrupt) continue;  // any bytes are pixels
        const LoadedPicture refusedOnOne = readOn(1, damaged), refusedOnSeveral = readOn(6, damaged);
        QVERIFY(!refusedOnOne.ok());
        QVERIFY(!refusedOnSeveral.ok());
        // Only the kind of refusal has to match, so the wording may differ between one thread and
        // several.
        QCOMPARE(refusedOnSeveral.kind, refusedOnOne.kind);
    }
}

// Opening a named pipe for reading waits for a writer; the reader must not.
void tst_PictureFiles::aPipeIsNeverOpenedForReading() {
    // The name ends in .png on purpose: neither the reader nor the recogniser may go by the name
    // before looking at what the file is.
    const QString pipe = folderFile("p.png");
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    // Read on another thread, since nothing ever opens the pipe for writing and a blocked read
    // here would stop the whole run. The path is captured by value, so the task does not depend on
    // this function's variables.
    QFuture<LoadedPicture> future = QtConcurrent::run([pipe] { return ReadPicture(pipe); });
    // a blocked read would never finish; the deadline only keeps the test from hanging
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 10000);
    // Asking for the result waits until there is one, so it comes only after the timed check
    // above.
    QVERIFY(!future.result().ok());
    QVERIFY(future.result().problem.contains("not a regular file"));
    QVERIFY(!LooksLikePicture(pipe));
}

void tst_PictureFiles::aPictureIsRecognisedByItsNameOrItsFirstBytes() {
    writeFile("named.png", Written(Sample(8, 8), "png"));
    writeFile("noname", Written(Sample(8, 8), "png"));
    // A picture suffix in the middle of the name does not count, and the text in it matches no
    // kind either.
    writeFile("notes.png.txt", "not a picture");
    QVERIFY(LooksLikePicture(folderFile("named.png")));
    QVERIFY(LooksLikePicture(folderFile("noname")));
    QVERIFY(!LooksLikePicture(folderFile("notes.png.txt")));
    // A good name is not enough: the file has to be there, and a folder is never a picture.
    QVERIFY(!LooksLikePicture(folderFile("missing.png")));
    QVERIFY(!LooksLikePicture(folder->path()));
}

void tst_PictureFiles::savingRefusesNamesItWouldChange_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("trailing dot") << "glow."
                                  << "end in a dot";
    // The folder is named with and without the closing slash, as both have to be refused for what
    // they are.
    QTest::newRow("a folder") << "sub/"
                              << "is a folder";
    QTest::newRow("an existing folder") << "sub"
                                        << "is a folder";
    QTest::newRow("a device") << "/dev/null"
                              << "not a regular file";
    QTest::newRow("no name") << ""
                             << "no file name";
    // GIF can be read but not saved, so the message lists the kinds that can be.
    QTest::newRow("unknown kind") << "glow.gif"
                                  << "PNG, JPEG, TIFF, WebP, BMP, HEIC, AVIF or OpenRaster";
}

void tst_PictureFiles::savingRefusesNamesItWouldChange() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(QDir(folder->path()).mkdir("sub"));
    // Hidden entries are listed too, so a temporary file left behind by a refused save would show
    // in the comparison afterwards.
    const QStringList before =
        QDir(folder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Absolute and empty names go through as they are; the others are placed in the test folder.
    const QString target = name.startsWith('/') || name.isEmpty() ? name : folderFile(name);
    const QString problem = PictureSaver::save(Sample(8, 8), target);
    QVERIFY2(problem.contains(reason), qPrintable(problem));
    QCOMPARE(QDir(folder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // The listing does not look inside folders, so a file written into "sub" has to be looked for
    // separately.
    QVERIFY(QDir(folderFile("sub")).isEmpty());
}

// A full disk: a small file system where the machine allows one, else a file that stands for one.
void tst_PictureFiles::aFullDiskSaysSoAndKeepsTheFile() {
    const QString full = folderFile("full");
    QVERIFY(QDir(folder->path()).mkdir("full"));
    // Mounting needs root, so the command is not even tried for anyone else. Where it is not
    // allowed or fails, the test is skipped.
    const bool mounted =
        ::geteuid() == 0 && QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", full}) == 0;
    if (!mounted) QSKIP("no small file system can be mounted here");
    const QString target = full + "/kept.png";
    {
        // The braces close the file, and so write it out, before the save is tried.
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("the picture saved before");
    }
    // noise, which no compression brings down to 64 KiB
    QImage noise(400, 270, QImage::Format_RGB32);
    // 400 x 270 pixels at three bytes each are 324,000 bytes, nearly five times the 65,536
    // available. The mask makes each pixel opaque, so only its colour is random.
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate() | 0xFF000000u);
    const QString problem = PictureSaver::save(noise, target);
    // What is left on the small disk is read before it is unmounted, and checked only after: a
    // failing check returns at once and would leave it mounted.
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QByteArray after = kept.readAll();
    const QStringList left = QDir(full).entryList(QDir::Files | QDir::Hidden);
    // The lazy form detaches the file system even though the file opened above is still in use,
    // where a plain unmount would be refused as busy.
    QProcess::execute("umount", {"-l", full});
    QVERIFY2(problem.contains("No space left on device"), qPrintable(problem));
    QCOMPARE(after, QByteArray("the picture saved before"));
    // The old picture alone remains, so the failed save has also removed any file it had begun.
    QCOMPARE(left, QStringList{"kept.png"});
}

void tst_PictureFiles::fieldNumbersMeanTheSameInEveryLocale_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("c");  // what it means in C (empty: refused)
    QTest::addColumn<QString>("enUS");
    QTest::addColumn<QString>("deDE");
    // German writes a point between groups of thousands, yet here it is the decimal point too: the
    // text means two and a half everywhere, never 2500.
    QTest::newRow("2.500") << "2.500"
                           << "2.5"
                           << "2.5"
                           << "2.5";
    // Refused where the comma is not the decimal sign, rather than taken for a thousand; in German
    // it is 1 with three decimals.
    QTest::newRow("1,000") << "1,000"
                           << ""
                           << ""
                           << "1";
    QTest::newRow("1,000.5 has a group separator") << "1,000.5"
                                                   << ""
                                                   << ""
                                                   << "";
    QTest::newRow("1.000,5 has a group separator") << "1.000,5"
                                                   << ""
                                                   << ""
                                                   << "";
    QTest::newRow("spaces, sign") << "  +12 "
                                  << "12"
                                  << "12"
                                  << "12";
    // The wanted text has no sign, so minus zero has to come out as plain 0.
    QTest::newRow("minus zero") << "-0"
                                << "0"
                                << "0"
                                << "0";
    QTest::newRow("exponent") << "1e1"
                              << "10"
                              << "10"
                              << "10";
    QTest::newRow("German decimal") << "7,5"
                                    << ""
                                    << ""
                                    << "7.5";
    QTest::newRow("two separators") << "1.2.3"
                                    << ""
                                    << ""
                                    << "";
    QTest::newRow("a lone point") << "."
                                  << ""
                                  << ""
                                  << "";
    QTest::newRow("a leading point") << ".5"
                                     << "0.5"
                                     << "0.5"
                                     << "0.5";
    QTest::newRow("not a number") << "7a"
                                  << ""
                                  << ""
                                  << "";
    // Well formed, but beyond the largest double, about 1.8e308, so it is refused instead of
    // becoming infinity.
    QTest::newRow("infinite") << "1e999"
                              << ""
                              << ""
                              << "";
}

void tst_PictureFiles::fieldNumbersMeanTheSameInEveryLocale() {
    QFETCH(QString, text);
    QFETCH(QString, c);
    QFETCH(QString, enUS);
    QFETCH(QString, deDE);
    // A QLocale made without arguments is the current default, kept here to be put back.
    const QLocale previous;
    // Only the first pair spells out its type; the others take it from there.
    for (const auto& [locale, wanted] : {std::pair{"C", c}, {"en_US", enUS}, {"de_DE", deDE}}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        const std::optional<double> value = ParseFieldNumber(text);
        // Put back before the comparison, since a failure there returns and would leave the other
        // tests in a foreign locale.
        QLocale::setDefault(previous);
        // A refused number becomes an empty text, so one column can say both what is accepted and
        // what is not.
        QCOMPARE(value ? QString::number(*value) : QString(), wanted);
    }
}

void tst_PictureFiles::theKindsAreListedOnceForDialogsAndSaves_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("written");  // as what a save writes it, empty where it is refused
    QTest::addColumn<QString>("kept");        // the suffix a save of a picture of that kind keeps
    QTest::newRow("png") << "a.png" << QByteArray("png") << "png";
    QTest::newRow("jpg") << "a.jpg" << QByteArray("jpeg") << "jpg";
    QTest::newRow("JPEG") << "a.JPEG" << QByteArray("jpeg") << "jpg";
    QTest::newRow("tif") << "a.tif" << QByteArray("tiff") << "tiff";
    QTest::newRow("Tiff") << "a.Tiff" << QByteArray("tiff") << "tiff";
    QTest::newRow("webp") << "a.webp" << QByteArray("webp") << "webp";
    QTest::newRow("bmp") << "a.bmp" << QByteArray("bmp") << "bmp";
    // The format's name and the suffix differ here: both suffixes are written as "heif", but a
    // save keeps "heic".
    QTest::newRow("heic") << "a.heic" << QByteArray("heif") << "heic";
    QTest::newRow("heif") << "a.heif" << QByteArray("heif") << "heic";
    QTest::newRow("avif") << "a.avif" << QByteArray("avif") << "avif";
    QTest::newRow("ora") << "a.ora" << QByteArray("ora") << "ora";
    // A name without a suffix is accepted and written as PNG, whereas an unknown suffix is
    // refused.
    QTest::newRow("no suffix") << "a" << QByteArray("png") << "png";
    QTest::newRow("gif, read only") << "a.gif" << QByteArray() << "png";
    QTest::newRow("unknown") << "a.psd" << QByteArray() << "png";
}

// The dialogs' filters, the names a save writes and the suffix it keeps all come from the one table.
void tst_PictureFiles::theKindsAreListedOnceForDialogsAndSaves() {
    QFETCH(QString, name);
    QFETCH(QByteArray, written);
    QFETCH(QString, kept);
    QCOMPARE(PictureSaver::formatFor(name), written);
    // a picture read from a file of that kind keeps its suffix where it is written, else becomes PNG
    const PictureKind* kind = PictureKind::forSuffix(QFileInfo(name).suffix());
    // An unknown suffix gives no kind, and the empty format passed for it has to lead to PNG.
    QCOMPARE(PictureSaver::extensionFor(kind ? kind->format : QByteArray()), kept);
    // The two answers have to agree: a name is refused exactly when there is no format to write it
    // in.
    QCOMPARE(PictureSaver::refusal(folderFile(name)).isEmpty(), !written.isEmpty());
    const QString suffix = QStringLiteral("*.") + QFileInfo(name).suffix().toLower();
    if (name.contains('.') && !name.endsWith(".psd")) {
        // The character after the suffix is checked as well, or "*.tif" would be found inside
        // "*.tiff". Within the list a suffix is followed by a space, at its end by the bracket.
        QVERIFY(PictureKind::filter(false).contains(suffix + QLatin1Char(' ')) ||
                PictureKind::filter(false).contains(suffix + QLatin1Char(')')));
        QCOMPARE(PictureKind::filter(true).contains(suffix), !written.isEmpty());
    }
    QCOMPARE(PictureKind::filter(true),
             QStringLiteral("Pictures (*.png *.jpg *.jpeg *.tif *.tiff *.webp *.bmp *.heic *.heif *.avif *.ora)"));
}

void tst_PictureFiles::everyKindReadsItsOwnSavesByTheirContent_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("alpha");
    // The rows come from the table itself, so a kind added there is tested without a change here.
    // HEIF and AVIF are left out where no encoder for them is at hand.
    for (const PictureKind& kind : PictureKind::all()) {
        if (!kind.saved() || ((kind.format == "heif" || kind.format == "avif") && !CanEncodeHeif(kind.format == "avif")))
            continue;
        QTest::newRow(kind.format + ", opaque") << kind.format << false;
        QTest::newRow(kind.format + ", with transparency") << kind.format << true;
    }
}

// Whatever column of the table of kinds a file is read through: its kind's sniff alone tells it (the
// first that does is the one that reads it), its declared size is its own, and it is read as its kind
// under any name, even another kind's.
void tst_PictureFiles::everyKindReadsItsOwnSavesByTheirContent() {
    QFETCH(QByteArray, format);
    QFETCH(bool, alpha);
    // Odd sides show up rounding: a BMP row of 37 pixels at three bytes is 111 bytes, padded to
    // 112, and the declared width still has to be 37.
    const QSize size(37, 23);
    QImage picture = Sample(size.width(), size.height()).convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    // The sample is opaque throughout, so one half-transparent pixel gives the encoder a
    // transparency it has to keep.
    if (alpha) picture.setPixelColor(3, 4, QColor(10, 20, 30, 128));
    QString report, problem;
    const QByteArray bytes = PictureSaver::encode(picture, format, {}, &report, &problem);
    QVERIFY2(!bytes.isEmpty(), qPrintable(problem));
    const PictureKind* kind = PictureKind::savedFormat(format);
    QVERIFY(kind);
    // an AVIF is sniffed as the HEIF container it is
    const PictureKind* sniffer = format == "avif" ? PictureKind::savedFormat("heif") : kind;
    // A kind without a sniff cannot be told by its content, and then no other kind may claim the
    // file either.
    QCOMPARE(PictureKind::sniffed(bytes), sniffer->sniff ? sniffer : nullptr);
    // Each function in the table may be absent and is tested before it is called. For a file of
    // another kind a size reader has to answer with an invalid size, and a count of bytes beside
    // the picture with 0.
    for (const PictureKind& other : PictureKind::all()) {
        if (other.sniff && &other != sniffer) QVERIFY2(!other.sniff(bytes), other.format.constData());
        if (other.declaredSize) QCOMPARE(other.declaredSize(bytes), &other == kind ? size : QSize());
        if (other.ancillaryBytes && &other != kind) QCOMPARE(other.ancillaryBytes(bytes), 0);
    }
    // The last byte has to matter: with it the file is whole, one byte shorter it is not.
    if (kind->isWhole) {
        QVERIFY(kind->isWhole(bytes, size));
        QVERIFY(!kind->isWhole(bytes.first(bytes.size() - 1), size));
    }
    // every other kind's suffix, and its own
    for (const PictureKind& named : PictureKind::all()) {
        const QString name = QStringLiteral("picture.") + named.suffixes.first();
        writeFile(name, bytes);
        const LoadedPicture read = ReadPicture(folderFile(name));
        QVERIFY2(read.ok(), qPrintable(name + ": " + read.problem));
        // The format comes from the content, so a PNG named picture.webp is still reported as PNG.
        QCOMPARE(read.file.format, format);
        QCOMPARE(read.picture.size(), size);
        // JPEG and BMP saves drop transparency, so a picture that had some comes back without an
        // alpha channel.
        QCOMPARE(read.picture.hasAlphaChannel(), alpha && format != "jpeg" && format != "bmp");
        QVERIFY(LooksLikePicture(folderFile(name)));
    }
}

TAVIK_TEST_CLASS(tst_PictureFiles)
#include "tst_picturefiles.moc"
