// Every photo comes back whole, the unusual ones too: its print resolution in every kind and across
// kinds, its JPEG comments, XMP that exiv2 cannot parse, XMP larger than a JPEG segment, EXIF larger than
// one, and XMP that says the picture is turned. What a kind cannot hold is named in the save's report,
// and what is written is read without warnings by the tools photographers use.
#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include "layer_tests.h"
#include "jpeg_codec.h"
#include "photo_fixtures.h"
#include "picture_reader.h"
#include "heif_writer.h"
#include "picture_saver.h"
#include "png_codec.h"

using namespace photo_fixtures;

namespace {

constexpr int kComment = 0xFE;  // a JPEG's COM marker
constexpr int kApp1 = 0xE1;
const QByteArray kXmpSignature("http://ns.adobe.com/xap/1.0/", 29);

QImage Photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGBX8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x * 3 + y * 5) % 256));
    return image;
}

// As Qt's own writers write it, at `dotsPerMetre` where above 0.
QByteArray WithQt(QImage image, const char* format, int xDotsPerMetre = 0, int yDotsPerMetre = 0) {
    if (xDotsPerMetre > 0) image.setDotsPerMeterX(xDotsPerMetre), image.setDotsPerMeterY(yDotsPerMetre);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (QByteArray(format) == "webp") writer.setQuality(100);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) qFatal("could not write %s", format);
    return bytes;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Name(const char* stem, const QByteArray& kind) { return stem + QStringLiteral(".") + PictureSaver::extensionFor(kind); }

// A photo at 300 x 150 dpi as other tools write each kind: JFIF's density (beside a stale EXIF 72 dpi,
// which JFIF's overrides), PNG's pHYs, TIFF's own tags, WebP's EXIF, BMP's pixels per metre.
QByteArray AtPrintResolution(const QByteArray& kind) {
    const QImage photo = Photo(48, 32);
    if (kind == "jpeg")
        return WithValues(JpegWith(photo, 1, 300, 150, {}), {{"Exif.Image.Make", kMake},
                                                            {"Exif.Image.XResolution", "72/1"},
                                                            {"Exif.Image.YResolution", "72/1"},
                                                            {"Exif.Image.ResolutionUnit", "2"}});
    if (kind == "png") return WithQt(photo, "png", 11811, 5906);
    if (kind == "tiff") return WithQt(photo, "tiff", 11811, 5906);
    if (kind == "bmp") return WithQt(photo, "bmp", 11811, 5906);
    return WithValues(WithQt(photo, "webp"), {{"Exif.Image.XResolution", "300/1"},
                                              {"Exif.Image.YResolution", "150/1"},
                                              {"Exif.Image.ResolutionUnit", "2"}});
}

// An XMP packet such as older tools wrote: a property given twice, which exiv2 refuses whole, beside
// the orientation and pixel size, in attribute and element form.
QByteArray DuplicatedPropertyXmp(int orientation, int width, int height) {
    return QStringLiteral(
               "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
               " <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
               "   xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
               "   dc:format=\"image/jpeg\" tiff:Orientation=\"%1\" exif:PixelXDimension=\"%2\">\n"
               "  <dc:format>image/jpeg</dc:format>\n"
               "  <exif:PixelYDimension>%3</exif:PixelYDimension>\n"
               "  <dc:creator><rdf:Seq><rdf:li>Ann Example</rdf:li></rdf:Seq></dc:creator>\n"
               " </rdf:Description>\n</rdf:RDF></x:xmpmeta>\n"
               "<?xpacket end=\"w\"?>")
        .arg(orientation)
        .arg(width)
        .arg(height)
        .toUtf8();
}

// Text that does not compress to nothing, of `size` bytes.
QByteArray LongText(qsizetype size) {
    QByteArray text;
    for (int i = 0; text.size() < size; ++i) text += "line " + QByteArray::number(i * 7919 % 100003) + " of the notes; ";
    return text.left(size);
}

struct Run {
    bool found = false;
    int code = -1;
    QString out, err;
};

// A program's exit code and what it printed; not found where it is not installed.
Run RunTool(const QString& program, const QStringList& arguments) {
    Run run;
    const QString path = program.startsWith('/') ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty() || !QFile::exists(path)) return run;
    QProcess process;
    process.start(path, arguments);
    run.found = process.waitForFinished(60000);
    run.code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace

class tst_OddPhotos : public QObject, public TestFolder {
    Q_OBJECT

private slots:
    void init() { makeFolder(); }
    void cleanup() { removeFolder(); }

    void aPrintResolutionIsKeptInEveryKindAndAcrossKinds_data();
    void aPrintResolutionIsKeptInEveryKindAndAcrossKinds();
    void jpegCommentsAreKeptWhereAKindHoldsThem_data();
    void jpegCommentsAreKeptWhereAKindHoldsThem();
    void xmpThatExiv2CannotParseIsCarriedByteForByte_data();
    void xmpThatExiv2CannotParseIsCarriedByteForByte();
    void xmpLargerThanAJpegSegmentIsWrittenAsExtendedXmp();
    void exifLargerThanAJpegSegmentIsKeptWhereAKindHoldsIt_data();
    void exifLargerThanAJpegSegmentIsKeptWhereAKindHoldsIt();
    void xmpThatSaysThePictureIsTurnedIsMadeTrue_data();
    void xmpThatSaysThePictureIsTurnedIsMadeTrue();
    void whatIsWrittenIsReadWithoutWarnings_data();
    void whatIsWrittenIsReadWithoutWarnings();
};

void tst_OddPhotos::aPrintResolutionIsKeptInEveryKindAndAcrossKinds_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    for (const char* from : {"jpeg", "png", "tiff", "webp", "bmp"})
        for (const char* to : {"jpeg", "png", "tiff", "webp", "bmp"})
            QTest::addRow("%s to %s", from, to) << QByteArray(from) << QByteArray(to);
}

void tst_OddPhotos::aPrintResolutionIsKeptInEveryKindAndAcrossKinds() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    writeFile(Name("photo", from), AtPrintResolution(from));
    const LoadedPicture loaded = ReadPicture(folderFile(Name("photo", from)));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.resolution.xInches(), 300.0);
    QCOMPARE(loaded.file.resolution.yInches(), 150.0);
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile(Name("saved", to)), loaded.file, &report), QString());
    const QByteArray saved = ReadAll(folderFile(Name("saved", to)));
    // in the kind's own field
    if (to == "jpeg") {
        QCOMPARE(DecodeJpeg(saved, 1 << 20, 5000).resolution,
                 (PictureResolution{300, 150, PictureResolution::Unit::Inch}));
    } else if (to == "png") {
        QCOMPARE(ReadPngChunks(saved).resolution, (PictureResolution{11811, 5906, PictureResolution::Unit::Metre}));
    } else if (to == "bmp") {
        const auto* header = reinterpret_cast<const uchar*>(saved.constData());
        QCOMPARE(qFromLittleEndian<qint32>(header + 38), 11811);
        QCOMPARE(qFromLittleEndian<qint32>(header + 42), 5906);
    } else {
        QCOMPARE(TagOf(saved, "Exif.Image.XResolution"), QStringLiteral("300/1"));
        QCOMPARE(TagOf(saved, "Exif.Image.YResolution"), QStringLiteral("150/1"));
        QCOMPARE(TagOf(saved, "Exif.Image.ResolutionUnit"), QStringLiteral("2"));
    }
    // EXIF, where the file has it, says the same: the JPEG's stale 72 dpi is made true
    if (from == "jpeg" && to != "bmp") QCOMPARE(TagOf(saved, "Exif.Image.XResolution"), QStringLiteral("300/1"));
    const LoadedPicture back = ReadPicture(folderFile(Name("saved", to)));
    QCOMPARE(back.file.resolution.xInches(), 300.0);
    QCOMPARE(back.file.resolution.yInches(), 150.0);
}

void tst_OddPhotos::jpegCommentsAreKeptWhereAKindHoldsThem_data() {
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("holds");
    QTest::newRow("jpeg") << QByteArray("jpeg") << true;
    QTest::newRow("png") << QByteArray("png") << true;
    QTest::newRow("tiff") << QByteArray("tiff") << false;
    QTest::newRow("webp") << QByteArray("webp") << false;
    if (CanEncodeHeif(false)) QTest::newRow("heic") << QByteArray("heif") << false;
    if (CanEncodeHeif(true)) QTest::newRow("avif") << QByteArray("avif") << false;
}

void tst_OddPhotos::jpegCommentsAreKeptWhereAKindHoldsThem() {
    QFETCH(QByteArray, to);
    QFETCH(bool, holds);
    const QList<QByteArray> comments = {"Licence: CC BY 4.0", "Photo \xc2\xa9 Ann Example, Reykjav\xc3\xadk"};
    writeFile("photo.jpg", JpegWith(Photo(32, 24), 0, 1, 1, {{kComment, comments[0]}, {kComment, comments[1]}}));
    const LoadedPicture loaded = ReadPicture(folderFile("photo.jpg"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.comments, comments);
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile(Name("saved", to)), loaded.file, &report), QString());
    const QByteArray saved = ReadAll(folderFile(Name("saved", to)));
    if (!holds) {
        QVERIFY2(report.contains("comment is left out"), qPrintable(report));
        return;
    }
    QVERIFY2(!report.contains("left out"), qPrintable(report));
    QCOMPARE(to == "jpeg" ? DecodeJpeg(saved, 1 << 20, 5000).comments : ReadPngChunks(saved).comments, comments);
    QCOMPARE(ReadPicture(folderFile(Name("saved", to))).file.comments, comments);
}

void tst_OddPhotos::xmpThatExiv2CannotParseIsCarriedByteForByte_data() {
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("holds");
    QTest::newRow("jpeg") << QByteArray("jpeg") << true;
    QTest::newRow("png") << QByteArray("png") << true;
    QTest::newRow("webp") << QByteArray("webp") << true;
    QTest::newRow("tiff") << QByteArray("tiff") << false;
}

void tst_OddPhotos::xmpThatExiv2CannotParseIsCarriedByteForByte() {
    QFETCH(QByteArray, to);
    QFETCH(bool, holds);
    // stored 60 x 40 on its side: the orientation, which only this XMP gives, turns it
    writeFile("photo.jpg", JpegWith(Photo(60, 40), 0, 1, 1, {{kApp1, kXmpSignature + DuplicatedPropertyXmp(6, 60, 40)}}));
    const LoadedPicture loaded = ReadPicture(folderFile("photo.jpg"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.metadata.unparsedXmp(), DuplicatedPropertyXmp(6, 60, 40));
    QCOMPARE(loaded.picture.size(), QSize(40, 60));
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile(Name("saved", to)), loaded.file, &report), QString());
    const QByteArray saved = ReadAll(folderFile(Name("saved", to)));
    if (!holds) {
        QVERIFY2(report.contains("XMP is left out"), qPrintable(report));
        return;
    }
    QVERIFY2(report.contains("carried as it was"), qPrintable(report));
    // every byte as it was, but for what the turn made false
    QCOMPARE(XmpPacketOf(saved), DuplicatedPropertyXmp(1, 40, 60));
    QCOMPARE(ReadPicture(folderFile(Name("saved", to))).picture.size(), QSize(40, 60));
}

void tst_OddPhotos::xmpLargerThanAJpegSegmentIsWrittenAsExtendedXmp() {
    const QByteArray notes = LongText(120 * 1024);
    writeFile("photo.png", WithValues(WithQt(Photo(32, 24), "png"), {{"Xmp.dc.title", kTitle},
                                                                    {"Xmp.dc.source", QString::fromLatin1(notes)}}));
    const LoadedPicture loaded = ReadPicture(folderFile("photo.png"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile("saved.jpg"), loaded.file, &report), QString());
    QVERIFY2(!report.contains("left out"), qPrintable(report));
    const QByteArray saved = ReadAll(folderFile("saved.jpg"));
    // the standard part fits its segment and names the rest by the MD5 of its bytes
    const QByteArray standard = XmpPacketOf(saved);
    QVERIFY(standard.size() <= JpegSegments::kMaxXmp);
    QVERIFY(standard.contains(kTitle.toUtf8()));
    QVERIFY(!standard.contains(notes.left(4000)));
    const QString guid = TagOf(saved, "Xmp.xmpNote.HasExtendedXMP");
    QCOMPARE(guid.size(), 32);
    const QByteArray extended = DecodeJpeg(saved, 1 << 20, 5000).extendedXmp;
    QCOMPARE(QCryptographicHash::hash(extended, QCryptographicHash::Md5).toHex().toUpper(), guid.toLatin1());
    // read whole, here and by exiftool, and kept whole when the JPEG is saved again
    const LoadedPicture back = ReadPicture(folderFile("saved.jpg"));
    QCOMPARE(back.file.metadata.value("Xmp.dc.source").toLatin1(), notes);
    QCOMPARE(PictureSaver::save(back.picture, folderFile("again.jpg"), back.file, &report), QString());
    QCOMPARE(ReadPicture(folderFile("again.jpg")).file.metadata.value("Xmp.dc.source").toLatin1(), notes);
    const Run exiftool = RunTool("exiftool", {"-b", "-XMP-dc:Source", folderFile("again.jpg")});
    if (!exiftool.found) QSKIP("exiftool is not installed: its reading of the extended XMP is not checked");
    QCOMPARE(exiftool.out.toLatin1(), notes);
}

void tst_OddPhotos::exifLargerThanAJpegSegmentIsKeptWhereAKindHoldsIt_data() {
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("holds");
    QTest::newRow("png") << QByteArray("png") << true;
    QTest::newRow("tiff") << QByteArray("tiff") << true;
    QTest::newRow("jpeg") << QByteArray("jpeg") << false;
    QTest::newRow("webp") << QByteArray("webp") << true;
}

void tst_OddPhotos::exifLargerThanAJpegSegmentIsKeptWhereAKindHoldsIt() {
    QFETCH(QByteArray, to);
    QFETCH(bool, holds);
    const QString comment = QString::fromLatin1(LongText(70 * 1024));
    writeFile("photo.tif", WithValues(WithQt(Photo(32, 24), "tiff"), {{"Exif.Image.Make", kMake},
                                                                     {"Exif.Photo.UserComment", comment}}));
    const LoadedPicture loaded = ReadPicture(folderFile("photo.tif"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.metadata.value("Exif.Photo.UserComment"), comment);
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile(Name("saved", to)), loaded.file, &report), QString());
    const QByteArray saved = ReadAll(folderFile(Name("saved", to)));
    QCOMPARE(TagOf(saved, "Exif.Image.Make"), kMake);  // the rest of the EXIF goes along in any case
    if (holds) {
        QVERIFY2(!report.contains("left out"), qPrintable(report));
        QCOMPARE(TagOf(saved, "Exif.Photo.UserComment"), comment);
    } else {
        QVERIFY2(report.contains("Exif.Photo.UserComment (70 KB) is left out"), qPrintable(report));
        QVERIFY(TagOf(saved, "Exif.Photo.UserComment").isEmpty());
    }
}

void tst_OddPhotos::xmpThatSaysThePictureIsTurnedIsMadeTrue_data() {
    QTest::addColumn<QByteArray>("to");
    for (const char* to : {"jpeg", "png", "tiff", "webp"}) QTest::newRow(to) << QByteArray(to);
}

// A picture turned only in XMP was turned a second time on reopening: the saved XMP kept its turn.
void tst_OddPhotos::xmpThatSaysThePictureIsTurnedIsMadeTrue() {
    QFETCH(QByteArray, to);
    writeFile("photo.jpg", WithValues(JpegWith(Photo(60, 40), 0, 1, 1, {}), {{"Xmp.tiff.Orientation", "6"},
                                                                             {"Xmp.tiff.ImageWidth", "60"},
                                                                             {"Xmp.tiff.ImageLength", "40"},
                                                                             {"Xmp.exif.PixelXDimension", "60"},
                                                                             {"Xmp.exif.PixelYDimension", "40"}}));
    const LoadedPicture loaded = ReadPicture(folderFile("photo.jpg"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.picture.size(), QSize(40, 60));
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile(Name("saved", to)), loaded.file), QString());
    const QByteArray saved = ReadAll(folderFile(Name("saved", to)));
    QCOMPARE(TagOf(saved, "Xmp.tiff.Orientation"), QStringLiteral("1"));
    QCOMPARE(TagOf(saved, "Xmp.tiff.ImageWidth"), QStringLiteral("40"));
    QCOMPARE(TagOf(saved, "Xmp.tiff.ImageLength"), QStringLiteral("60"));
    QCOMPARE(TagOf(saved, "Xmp.exif.PixelXDimension"), QStringLiteral("40"));
    QCOMPARE(TagOf(saved, "Xmp.exif.PixelYDimension"), QStringLiteral("60"));
    QCOMPARE(ReadPicture(folderFile(Name("saved", to))).picture.size(), QSize(40, 60));
}

void tst_OddPhotos::whatIsWrittenIsReadWithoutWarnings_data() {
    QTest::addColumn<QByteArray>("to");
    for (const char* to : {"jpeg", "png", "tiff", "webp", "bmp"}) QTest::newRow(to) << QByteArray(to);
}

void tst_OddPhotos::whatIsWrittenIsReadWithoutWarnings() {
    QFETCH(QByteArray, to);
    // a photo with everything: EXIF with a thumbnail and a turn, XMP, IPTC, 300 dpi, a comment, and XMP
    // too large for one JPEG segment
    QImage photo = Photo(48, 32);
    photo.setText("Comment", "Licence: CC BY 4.0");
    const QByteArray tagged = WithTags(WithQt(photo, "png", 11811, 11811), {6, true, {}});
    // and what a camera's JPEG says of its compressed data
    writeFile("photo.png", WithValues(tagged, {{"Xmp.dc.source", QString::fromLatin1(LongText(100 * 1024))},
                                               {"Exif.Photo.ComponentsConfiguration", "1 2 3 0"},
                                               {"Exif.Photo.CompressedBitsPerPixel", "4/1"}}));
    const LoadedPicture loaded = ReadPicture(folderFile("photo.png"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.comments, QList<QByteArray>{"Licence: CC BY 4.0"});
    const QString target = folderFile(Name("saved", to));
    QCOMPARE(PictureSaver::save(loaded.picture, target, loaded.file), QString());
    int tools = 0;
    const Run exiftool = RunTool("exiftool", {"-validate", "-warning", "-a", target});
    if (exiftool.found) {
        ++tools;
        QVERIFY2(exiftool.code == 0 && !exiftool.out.contains("Warning") && exiftool.err.isEmpty(),
                 qPrintable(exiftool.out + exiftool.err));
    }
    const Run vips = RunTool("vipsheader", {"-a", target});
    if (vips.found) {
        ++tools;
        QVERIFY2(vips.code == 0 && vips.err.isEmpty(), qPrintable(vips.err));
    }
    const Run magick = RunTool("identify", {"-verbose", target});
    if (magick.found) {
        ++tools;
        // ImageMagick 6's WebP reader calls every XMP chunk corrupt, exiftool's own and PIL's alike
        QString err = magick.err;
        if (to == "webp") err.remove(QRegularExpression(QStringLiteral("^identify\\S*: CorruptImageProfile `[^']*' \\(XMP\\) @ \\S*\\n"))); 
        QVERIFY2(magick.code == 0 && err.isEmpty(), qPrintable(magick.err));
    }
    const Run pil = RunTool("/usr/bin/python3", {"-W", "error", "-c",
                                                "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                                "im.load()\nim.getexif()\nprint(im.size)",
                                                target});
    if (pil.found && !pil.err.contains("No module named")) {
        ++tools;
        QVERIFY2(pil.code == 0 && pil.err.isEmpty(), qPrintable(pil.err));
        QCOMPARE(pil.out.trimmed(), QStringLiteral("(32, 48)"));
    }
    if (tools == 0) QSKIP("none of exiftool, vipsheader, identify and PIL is installed");
}

TAVIK_TEST_CLASS(tst_OddPhotos)
#include "tst_oddphotos.moc"
