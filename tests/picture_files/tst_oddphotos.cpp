// Every photo comes back whole, the unusual ones too: its print resolution in every kind and across
// kinds, its JPEG comments, XMP that exiv2 cannot parse, XMP larger than a JPEG segment, EXIF larger than
// one, XMP that says the picture is turned, and 16 bits a channel. What a kind cannot hold is named in
// the save's report, and what is written is read without warnings by the tools photographers use.
#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "image_surface.h"
#include "layer_tests.h"
#include "jpeg_codec.h"
#include "layered_picture.h"
#include "open_raster.h"
#include "painting_document.h"
#include "photo_fixtures.h"
#include "picture_reader.h"
#include "deep_picture.h"
#include "heif_writer.h"
#include "hostile_files.h"
#include "picture_saver.h"
#include "png_codec.h"
#include "png_fixtures.h"
#include "reference_glow.h"
#include "tiff_codec.h"
#include "tiff_fixtures.h"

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

// A 16-bit picture the tests make: 256 x 256, every value 0 to 65535 once in its first colour, the
// others spread over the whole range, alpha from transparent to opaque. Its values upright; the file
// stores them turned as `orientation` says (1 or 6, a quarter turn clockwise).
struct DeepFixture {
    QByteArray kind;  // "png" or "tiff"
    int channels = 3; // grey, grey and alpha, RGB, RGBA
    int orientation = 1;
    int planar = PLANARCONFIG_CONTIG;
    int tile = 0;
    static constexpr int kSide = 256;
    int colours() const { return channels >= 3 ? 3 : 1; }
    bool alpha() const { return channels % 2 == 0; }
    // channel c (0 to 3, 3 the alpha) of the upright pixel (x, y)
    int value(int x, int y, int c) const {
        if (c == 3) return alpha() ? (x * 263 + y * 97) & 0xFFFF : 65535;
        if (colours() == 1) c = 0;
        const int v = y * kSide + x;
        return c == 0 ? v : c == 1 ? int((unsigned(v) * 40503u + 11u) & 0xFFFFu) : 65535 - v;
    }
    // sample s of the stored pixel (x, y)
    int stored(int x, int y, int s) const {
        const int ux = orientation == 6 ? kSide - 1 - y : x, uy = orientation == 6 ? x : y;
        return value(ux, uy, s == colours() ? 3 : s);
    }
    QByteArray file() const {
        if (kind == "png") {
            const QByteArray png = png_fixtures::Png16(kSide, kSide, channels, [this](int x, int y, int s) { return stored(x, y, s); });
            return orientation == 1 ? png : WithTags(png, {orientation, false, {}});
        }
        tiff_fixtures::TiffFixture f;
        f.width = f.height = kSide;
        f.bits = 16;
        f.samples = channels;
        f.photometric = colours() == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        f.compression = COMPRESSION_LZW;
        f.predictor = PREDICTOR_HORIZONTAL;
        f.extraSample = alpha() ? EXTRASAMPLE_UNASSALPHA : -1;
        f.planar = planar;
        f.tile = tile;
        f.sample = [this](int x, int y, int s) { return stored(x, y, s); };
        QTemporaryDir folder;
        const QString path = folder.filePath("fixture.tif");
        return tiff_fixtures::WriteTiff(path, f) ? ReadAll(path) : QByteArray();
    }
};

// v / 257 rounded: 8 bits of a 16-bit value, worked out the plain way
int Reduced(int v) { return int(std::lround(v / 257.0)); }

// The literal glows of `strokes`, stamp after stamp, onto `canvas`.
void PaintLiterally(QImage& canvas, const QList<GlowStroke>& strokes) {
    mdlTavik::Surface surface = SurfaceOf(canvas);
    for (const GlowStroke& stroke : strokes)
        for (QPointF p : stroke.at)
            reference::RadialGlow(surface, float(p.x()), float(p.y()), stroke.glow.red, stroke.glow.green,
                                  stroke.glow.blue, stroke.glow.radius, stroke.glow.steps);
}

// Round glows over a 256 x 256 picture in a canvas at least the box: a bright one where the first colour
// is near its top (so channels clamp at 65535), a faint one, a drag, and one on the box's margin that
// reaches into the picture.
void PaintGlows(PaintingDocument& document) {
    const auto click = [&](GlowSettings glow, float x, float y) {
        document.press(glow, x, y);
        document.release();
    };
    click({false, 255, 255, 255, 60, 30}, 200.5f, 220);
    click({false, 30, 5, 90, 90, 45}, 40, 60);
    document.press(GlowSettings{false, 200, 120, 10, 25, 12}, 128, 128);
    document.moveTo(GlowSettings{false, 200, 120, 10, 25, 12}, 150.5f, 140);
    document.release();
    click({false, 90, 180, 40, 70, 35}, 300, 100);
}

// A saved file's pixels as Qt's own reader gives them, 16 bits a channel: a reader apart from the
// program's (libpng's and libtiff's through Qt's plugins).
QImage ReadBackDeep(const QString& path) { return QImage(path).convertToFormat(QImage::Format_RGBA64); }

}  // namespace

Q_DECLARE_METATYPE(DeepFixture)

class tst_OddPhotos : public QObject, public TestFolder {
    Q_OBJECT

private slots:
    void init() { makeFolder(); }
    void cleanup() { removeFolder(); }

    void aPrintResolutionIsKeptInEveryKindAndAcrossKinds_data();
    void aPrintResolutionIsKeptInEveryKindAndAcrossKinds();
    void jpegCommentsAreKeptWhereAKindHoldsThem_data();
    void jpegCommentsAreKeptWhereAKindHoldsThem();
    void pngCommentsAreReadAsOtherProgramsWriteThem_data();
    void pngCommentsAreReadAsOtherProgramsWriteThem();
    void aPngsTextComesBackAsItWasOrIsNamed_data();
    void aPngsTextComesBackAsItWasOrIsNamed();
    void aPngsTextPastItsBoundsIsNamedAsLeftOut_data();
    void aPngsTextPastItsBoundsIsNamedAsLeftOut();
    void xmpThatExiv2CannotParseIsCarriedByteForByte_data();
    void xmpThatExiv2CannotParseIsCarriedByteForByte();
    void xmpLargerThanAJpegSegmentIsWrittenAsExtendedXmp();
    void exifLargerThanAJpegSegmentIsKeptWhereAKindHoldsIt_data();
    void exifLargerThanAJpegSegmentIsKeptWhereAKindHoldsIt();
    void xmpThatSaysThePictureIsTurnedIsMadeTrue_data();
    void xmpThatSaysThePictureIsTurnedIsMadeTrue();
    void whatIsWrittenIsReadWithoutWarnings_data();
    void whatIsWrittenIsReadWithoutWarnings();
    void sixteenBitPicturesAreKeptAtSixteenBits_data();
    void sixteenBitPicturesAreKeptAtSixteenBits();
    void aSixteenBitPictureSavedAsAnEightBitKindSaysItIsReduced_data();
    void aSixteenBitPictureSavedAsAnEightBitKindSaysItIsReduced();
    void theHistoryCountsASixteenBitPicturesOwnValues();
    void aLayeredFileKeepsASixteenBitPhotoAtSixteenBits();
    void aSixteenBitSaveMadeRowByRowIsTheWholePicturesFile_data();
    void aSixteenBitSaveMadeRowByRowIsTheWholePicturesFile();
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

namespace {

// A PNG's text chunk: tEXt, zTXt or iTXt (compressed or not, in `language`, "is" unless said, with a
// translated keyword) under `keyword`.
QByteArray PngTextChunk(const char* type, const QByteArray& keyword, const QByteArray& text,
                        bool compressed = false, const QByteArray& language = "is",
                        const QByteArray& translated = {}) {
    auto deflated = [](const QByteArray& raw) {
        QByteArray out(qsizetype(compressBound(uLong(raw.size()))), '\0');
        uLongf size = uLongf(out.size());
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
                  uLong(raw.size()), 9);
        return out.left(qsizetype(size));
    };
    QByteArray data = keyword + '\0';
    if (QByteArray(type) == "zTXt") data += '\0' + deflated(text);
    else if (QByteArray(type) == "iTXt")
        data += QByteArray(1, compressed ? '\1' : '\0') + '\0' + language + '\0' + translated + '\0' +
                (compressed ? deflated(text) : text);
    else data += text;
    return hostile_files::PngChunk(type, data);
}

// `png` with `before` put before its image data and `after` after it.
QByteArray PngWithChunks(const QByteArray& png, const QByteArray& before, const QByteArray& after) {
    const qsizetype idat = png.indexOf("IDAT") - 4, iend = png.lastIndexOf("IEND") - 4;
    return png.left(idat) + before + png.mid(idat, iend - idat) + after + png.mid(iend);
}

}  // namespace

void tst_OddPhotos::pngCommentsAreReadAsOtherProgramsWriteThem_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QList<QByteArray>>("comments");
    QTest::addColumn<bool>("byImageMagick");  // the file made by ImageMagick's convert instead
    QTest::newRow("ImageMagick's own") << QByteArray() << QByteArray() << QList<QByteArray>{"Licence: CC BY 4.0"}
                                       << true;
    const QByteArray utf8 = "Photo \xc2\xa9 \xc3\x81sa, Reykjav\xc3\xadk";
    QTest::newRow("tEXt comment after the pixels, as ImageMagick writes it")
        << QByteArray() << PngTextChunk("tEXt", "comment", "Licence: CC BY 4.0")
        << QList<QByteArray>{"Licence: CC BY 4.0"} << false;
    QTest::newRow("zTXt Comment before") << PngTextChunk("zTXt", "Comment", LongText(3000)) << QByteArray()
                                         << QList<QByteArray>{LongText(3000)} << false;
    QTest::newRow("zTXt COMMENT after")
        << QByteArray() << PngTextChunk("zTXt", "COMMENT", "short") << QList<QByteArray>{"short"} << false;
    QTest::newRow("iTXt compressed after")
        << QByteArray() << PngTextChunk("iTXt", "Comment", utf8, true) << QList<QByteArray>{utf8} << false;
    QTest::newRow("iTXt comment before")
        << PngTextChunk("iTXt", "comment", utf8) << QByteArray() << QList<QByteArray>{utf8} << false;
    QTest::newRow("one before, two after, in order")
        << PngTextChunk("tEXt", "Comment", "first") + PngTextChunk("tEXt", "Title", "no comment")
        << PngTextChunk("zTXt", "comment", "second") + PngTextChunk("tEXt", "Comments", "no comment either") +
               PngTextChunk("iTXt", "Comment", utf8, true)
        << QList<QByteArray>{"first", "second", utf8} << false;
}

// A comment in any of a PNG's three kinds of text, under "Comment" or ImageMagick's "comment", before
// or after the pixels, is read as the program's own is: kept through a PNG or JPEG save, and named where
// a kind has no place for it.
void tst_OddPhotos::pngCommentsAreReadAsOtherProgramsWriteThem() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QList<QByteArray>, comments);
    QFETCH(bool, byImageMagick);
    const QImage photo = Photo(32, 24);
    writeFile("photo.png", PngWithChunks(WithQt(photo, "png"), before, after));
    if (byImageMagick) {
        const Run convert = RunTool("convert", {folderFile("photo.png"), "-set", "comment", QString::fromUtf8(comments[0]),
                                                folderFile("photo.png")});
        if (!convert.found) QSKIP("ImageMagick is not installed");
        QVERIFY2(convert.code == 0, qPrintable(convert.err));
    }
    const LoadedPicture loaded = ReadPicture(folderFile("photo.png"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.picture.convertToFormat(QImage::Format_RGBX8888), photo);
    QCOMPARE(loaded.file.comments, comments);
    for (const QByteArray to : {"png", "jpeg", "webp"}) {
        QString report;
        QCOMPARE(PictureSaver::save(loaded.picture, folderFile(Name("saved", to)), loaded.file, &report), QString());
        if (to == "webp") {
            QVERIFY2(report.contains("its comment is left out"), qPrintable(report));
            continue;
        }
        // (the other texts are the next test's)
        QVERIFY2(to == "jpeg" || !report.contains("left out"), qPrintable(report));
        QVERIFY2(!report.contains("comment"), qPrintable(report));
        QCOMPARE(ReadPicture(folderFile(Name("saved", to))).file.comments, comments);
    }
}

namespace {

const QByteArray kAuthor = "\xc3\x81sa J\xc3\xb3nsd\xc3\xb3ttir";
const QByteArray kAuthorInIcelandic = QByteArray("H\xc3\xb6") + "fundur";  // "Höfundur"
// long enough that exiv2, which inflates every text, would give up on the file's metadata for it
const QByteArray kDisclaimer =
    "\xe2\x80\x9c"
    "As is\xe2\x80\x9d, no warranty. " +
    LongText(400 * 1024);
const QByteArray kDescription =
    "Boats in the harbour of Reykjav\xed"
    "k";  // Latin-1, as zTXt holds

// A photo with the text chunks other programs write: a title in tEXt, its author in iTXt in Icelandic
// with the keyword translated, a comment, the software that made it and when, a disclaimer in compressed
// iTXt, and after the pixels its description in zTXt; beside metadata that exiv2 reads itself (EXIF as a
// "Raw profile type exif" text, XMP in its iTXt), with a title of the XMP's own where `xmpTitle`.
QByteArray PhotoWithTexts(bool xmpTitle, const QByteArray& creationTime) {
    QList<QPair<QString, QString>> values = {{"Exif.Image.Make", kMake}, {"Xmp.dc.source", "the archive"}};
    if (xmpTitle)
        values.append(QPair<QString, QString>("Xmp.dc.title", "lang=\"x-default\" The XMP's own title"));
    const QByteArray tagged = WithValues(WithQt(Photo(32, 24), "png"), values);
    return PngWithChunks(tagged,
                         PngTextChunk("tEXt", "Title", "Harbour at dawn") +
                             PngTextChunk("iTXt", "Author", kAuthor, false, "is", kAuthorInIcelandic) +
                             PngTextChunk("tEXt", "Comment", "Licence: CC BY 4.0") +
                             PngTextChunk("tEXt", "Software", "A scanner 2.1") +
                             PngTextChunk("tEXt", "Creation Time", creationTime) +
                             PngTextChunk("iTXt", "Disclaimer", kDisclaimer, true, "en-GB"),
                         PngTextChunk("zTXt", "Description", kDescription));
}

// Its texts as libpng reads them back from a PNG the program saved: all before the image data.
QList<png_fixtures::Text> TextsOfPhotoWithTexts(const QByteArray& creationTime) {
    return {{-1, "Title", "Harbour at dawn", {}, {}, false},
            {1, "Author", kAuthor, "is", kAuthorInIcelandic, false},
            {-1, "Comment", "Licence: CC BY 4.0", {}, {}, false},
            {-1, "Software", "A scanner 2.1", {}, {}, false},
            {-1, "Creation Time", creationTime, {}, {}, false},
            {2, "Disclaimer", kDisclaimer, "en-GB", {}, false},
            {0, "Description", kDescription, {}, {}, false}};
}

// When it was made, as PNG asks for it
const QByteArray kCreationTime = "Thu, 24 Dec 2026 10:00:00 GMT";

}  // namespace

void tst_OddPhotos::aPngsTextComesBackAsItWasOrIsNamed_data() {
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("xmpTitle");
    QTest::addColumn<QByteArray>("creationTime");
    QTest::addColumn<QString>("createDate");  // as the XMP keeps it
    QTest::addColumn<QStringList>("said");
    QTest::newRow("png") << QByteArray("png") << false << kCreationTime << QString() << QStringList();
    QTest::newRow("png, with a title in its XMP too")
        << QByteArray("png") << true << kCreationTime << QString() << QStringList();
    QTest::newRow("ora") << QByteArray("ora") << false << kCreationTime << QString() << QStringList();
    const QString utc = QStringLiteral("2026-12-24T10:00:00Z");
    const QString inXmp = QStringLiteral(
        "its PNG text \"Title\", \"Author\", \"Software\", \"Creation Time\" and \"Description\" are kept in "
        "its XMP (dc:title, dc:creator, xmp:CreatorTool, xmp:CreateDate, dc:description)");
    const auto noPlace = [](const char* kind) {
        return QStringLiteral("its PNG text \"Disclaimer\" is left out: %1 has no place for it").arg(kind);
    };
    QTest::newRow("jpeg") << QByteArray("jpeg") << false << kCreationTime << utc
                          << QStringList{inXmp, noPlace("JPEG")};
    QTest::newRow("jpeg, with a title in its XMP")
        << QByteArray("jpeg") << true << kCreationTime << utc
        << QStringList{
               "its PNG text \"Author\", \"Software\", \"Creation Time\" and \"Description\" are kept in "
               "its XMP (dc:creator, xmp:CreatorTool, xmp:CreateDate, dc:description)",
               "its PNG text \"Title\" is left out: its XMP has its own", noPlace("JPEG")};
    QTest::newRow("jpeg, made at a time that is no time")
        << QByteArray("jpeg") << false << QByteArray("the day the boats came in") << QString()
        << QStringList{
               "its PNG text \"Title\", \"Author\", \"Software\" and \"Description\" are kept in its XMP "
               "(dc:title, dc:creator, xmp:CreatorTool, dc:description)",
               "its PNG text \"Creation Time\" is left out: not a time its XMP can hold", noPlace("JPEG")};
    QTest::newRow("tiff, made at an ISO time")
        << QByteArray("tiff") << false << QByteArray("2026-12-24T10:00:00Z") << utc
        << QStringList{inXmp, noPlace("TIFF")};
    QTest::newRow("webp, made at a time as exiftool writes it")
        << QByteArray("webp") << false << QByteArray("2026:12:24 10:00:00")
        << QStringLiteral("2026-12-24T10:00:00") << QStringList{inXmp, noPlace("WebP")};
    if (CanEncodeHeif(false))
        QTest::newRow("heic") << QByteArray("heif") << false << kCreationTime << utc
                              << QStringList{inXmp, noPlace("HEIC")};
    if (CanEncodeHeif(true))
        QTest::newRow("avif") << QByteArray("avif") << false << kCreationTime << utc
                              << QStringList{inXmp, noPlace("AVIF")};
    QTest::newRow("bmp") << QByteArray("bmp") << false << kCreationTime << QString()
                         << QStringList{
                                "its PNG text \"Title\", \"Author\", \"Software\", \"Creation Time\", "
                                "\"Disclaimer\" and \"Description\" are left out: BMP has no place for them"};
}

// Every text chunk of a PNG (but the metadata exiv2 reads, which is kept as metadata) comes back from a
// PNG save as it was, in its order; a kind without a place for them keeps the title, author,
// description, software and time in its XMP where it has XMP, and names what it leaves out.
void tst_OddPhotos::aPngsTextComesBackAsItWasOrIsNamed() {
    QFETCH(QByteArray, to);
    QFETCH(bool, xmpTitle);
    QFETCH(QByteArray, creationTime);
    QFETCH(QString, createDate);
    QFETCH(QStringList, said);
    writeFile("photo.png", PhotoWithTexts(xmpTitle, creationTime));
    const LoadedPicture loaded = ReadPicture(folderFile("photo.png"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.metadata.value("Exif.Image.Make"), kMake);
    QCOMPARE(loaded.file.comments, QList<QByteArray>{"Licence: CC BY 4.0"});
    QString report;
    const QString target = folderFile(Name("saved", to));
    QCOMPARE(PictureSaver::save(loaded.picture, target, loaded.file, &report), QString());
    for (const QString& each : said) QVERIFY2(report.contains(each), qPrintable(report));
    QString rest = report;
    for (const QString& each : said) rest.remove(each);
    QVERIFY2(!rest.contains("PNG text"), qPrintable(report));
    if (to == "bmp") return;
    const LoadedPicture back = ReadPicture(target);
    QVERIFY2(back.ok(), qPrintable(back.problem));
    QCOMPARE(back.file.metadata.value("Xmp.dc.source"), QStringLiteral("the archive"));
    if (to == "ora") return;
    const QByteArray saved = ReadAll(target);
    if (to != "png") {
        const PhotoMetadata& metadata = back.file.metadata;
        QCOMPARE(metadata.value("Xmp.dc.title"),
                 xmpTitle ? QStringLiteral("lang=\"x-default\" The XMP's own title")
                          : QStringLiteral("lang=\"x-default\" Harbour at dawn"));
        QCOMPARE(metadata.value("Xmp.dc.creator"), QString::fromUtf8(kAuthor));
        QCOMPARE(metadata.value("Xmp.dc.description"),
                 "lang=\"x-default\" " + QString::fromLatin1(kDescription));
        QCOMPARE(metadata.value("Xmp.xmp.CreatorTool"), QStringLiteral("A scanner 2.1"));
        QCOMPARE(metadata.value("Xmp.xmp.CreateDate"), createDate);
        return;
    }
    // each text as it was, the metadata once, as metadata
    QList<png_fixtures::Text> texts = png_fixtures::TextsOf(saved);
    QCOMPARE(texts.removeIf([](const png_fixtures::Text& t) { return t.keyword == "XML:com.adobe.xmp"; }), 1);
    QCOMPARE(texts, TextsOfPhotoWithTexts(creationTime));
    QCOMPARE(back.file.metadata.value("Exif.Image.Make"), kMake);
    QCOMPARE(back.file.pngTexts, loaded.file.pngTexts);
    const Run exiftool = RunTool("exiftool", {"-validate", "-warning", "-a", target});
    if (!exiftool.found) return;
    QVERIFY2(exiftool.code == 0 && !exiftool.out.contains("Warning") && exiftool.err.isEmpty(),
             qPrintable(exiftool.out + exiftool.err));
}

void tst_OddPhotos::aPngsTextPastItsBoundsIsNamedAsLeftOut_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QList<QByteArray>>("kept");
    QTest::addColumn<QString>("note");
    const QString overBound =
        QStringLiteral("its PNG text \"%1\" is left out: a file's text is read up to 64 MiB");
    const QByteArray title = PngTextChunk("tEXt", "Title", "Harbour at dawn");
    QTest::newRow("compressed text inflating past the bound")
        << title + PngTextChunk("zTXt", "Notes", QByteArray(65 << 20, 'n'))
        << PngTextChunk("tEXt", "Source", "a scanner") << QList<QByteArray>{"Title", "Source"}
        << overBound.arg("Notes");
    QTest::newRow("two that pass it together")
        << PngTextChunk("zTXt", "First half", QByteArray(40 << 20, '1'))
        << PngTextChunk("iTXt", "Second half", QByteArray(40 << 20, '2'), true) + title
        << QList<QByteArray>{"First half", "Title"} << overBound.arg("Second half");
    QByteArray many;
    QList<QByteArray> first;
    for (int i = 0; i < 1003; ++i) {
        many += PngTextChunk("tEXt", "Line", QByteArray::number(i));
        if (i < 1000) first << "Line";
    }
    QTest::newRow("more chunks than are read")
        << many << QByteArray() << first
        << "3 more of its PNG text chunks are left out: a file's first 1000 are read";
    QTest::newRow("damaged compressed text")
        << hostile_files::PngChunk("zTXt", QByteArray("Broken\0\0not deflated at all", 28)) << title
        << QList<QByteArray>{"Title"} << "its PNG text \"Broken\" is left out: damaged";
}

// A file of many or huge texts costs no more memory than the bounds allow: what is past them is left
// out, and every save says so.
void tst_OddPhotos::aPngsTextPastItsBoundsIsNamedAsLeftOut() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QList<QByteArray>, kept);
    QFETCH(QString, note);
    writeFile("photo.png", PngWithChunks(WithQt(Photo(32, 24), "png"), before, after));
    const LoadedPicture loaded = ReadPicture(folderFile("photo.png"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QList<QByteArray> read;
    for (const PngText& text : loaded.file.pngTexts) read << text.keyword;
    QCOMPARE(read, kept);
    for (const QByteArray to : {"png", "jpeg"}) {
        QString report;
        QCOMPARE(PictureSaver::save(loaded.picture, folderFile(Name("saved", to)), loaded.file, &report),
                 QString());
        QVERIFY2(report.contains(note), qPrintable(report));
    }
    QList<QByteArray> saved;
    for (const png_fixtures::Text& text : png_fixtures::TextsOf(ReadAll(folderFile("saved.png"))))
        saved << text.keyword;
    QCOMPARE(saved, kept);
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
    if (CanEncodeHeif(false)) QTest::newRow("heic") << QByteArray("heif") << true;
    if (CanEncodeHeif(true)) QTest::newRow("avif") << QByteArray("avif") << true;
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
    // a photo with everything: EXIF with a thumbnail and a turn, XMP, IPTC, 300 dpi, a comment, other
    // text before and after the pixels, and XMP too large for one JPEG segment
    QImage photo = Photo(48, 32);
    photo.setText("Comment", "Licence: CC BY 4.0");
    const QByteArray tagged = PngWithChunks(WithTags(WithQt(photo, "png", 11811, 11811), {6, true, {}}),
                                            PngTextChunk("iTXt", "Author", kAuthor, true, "is") +
                                                PngTextChunk("tEXt", "Creation Time", kCreationTime),
                                            PngTextChunk("zTXt", "Description", kDescription));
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

void tst_OddPhotos::sixteenBitPicturesAreKeptAtSixteenBits_data() {
    QTest::addColumn<DeepFixture>("fixture");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("report");
    QTest::newRow("png rgb") << DeepFixture{"png", 3} << QByteArray("png") << "PNG, 16 bits a channel";
    QTest::newRow("png rgba") << DeepFixture{"png", 4} << QByteArray("png")
                              << "PNG, 16 bits a channel, with transparency";
    QTest::newRow("png grey") << DeepFixture{"png", 1} << QByteArray("png") << "PNG, 16 bits a channel";
    QTest::newRow("png grey and alpha to tiff")
        << DeepFixture{"png", 2} << QByteArray("tiff") << "TIFF, LZW, predictor 2, 16 bits a channel, with transparency";
    QTest::newRow("png turned") << DeepFixture{"png", 3, 6} << QByteArray("png") << "PNG, 16 bits a channel";
    QTest::newRow("tiff rgb") << DeepFixture{"tiff", 3} << QByteArray("tiff") << "TIFF, LZW, predictor 2, 16 bits a channel";
    QTest::newRow("tiff rgba") << DeepFixture{"tiff", 4} << QByteArray("tiff")
                               << "TIFF, LZW, predictor 2, 16 bits a channel, with transparency";
    QTest::newRow("tiff rgba in planes") << DeepFixture{"tiff", 4, 1, PLANARCONFIG_SEPARATE} << QByteArray("tiff")
                                         << "TIFF, LZW, predictor 2, 16 bits a channel, with transparency";
    QTest::newRow("tiff grey in tiles to png") << DeepFixture{"tiff", 1, 1, PLANARCONFIG_CONTIG, 64} << QByteArray("png")
                                               << "PNG, 16 bits a channel";
    QTest::newRow("tiff grey and alpha") << DeepFixture{"tiff", 2} << QByteArray("tiff")
                                         << "TIFF, LZW, predictor 2, 16 bits a channel, with transparency";
}

void tst_OddPhotos::sixteenBitPicturesAreKeptAtSixteenBits() {
    QFETCH(DeepFixture, fixture);
    QFETCH(QByteArray, to);
    QFETCH(QString, report);
    constexpr int kSide = DeepFixture::kSide;
    const QString input = Name("deep", fixture.kind);
    writeFile(input, fixture.file());
    const LoadedPicture loaded = ReadPicture(folderFile(input));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.bitsPerChannel, 16);
    // the file's own values, upright, and the picture painted on them reduced as Qt reduces: v / 257
    // rounded, every value of 0 to 65535 met once in the first colour
    const QImage& deep = loaded.file.deep;
    QCOMPARE(deep.format(), fixture.alpha() ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    QCOMPARE(deep.size(), QSize(kSide, kSide));
    QCOMPARE(loaded.picture.format(), fixture.alpha() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    for (int y = 0; y < kSide; ++y) {
        const auto* d = reinterpret_cast<const quint16*>(deep.constScanLine(y));
        const uchar* p = loaded.picture.constScanLine(y);
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < 4; ++c)
                if (d[4 * x + c] != fixture.value(x, y, c) || p[4 * x + c] != Reduced(fixture.value(x, y, c)))
                    QFAIL(qPrintable(QStringLiteral("read (%1, %2) channel %3: %4 and %5 for %6")
                                         .arg(x).arg(y).arg(c).arg(d[4 * x + c]).arg(p[4 * x + c]).arg(fixture.value(x, y, c))));
    }

    // painted through the document, in the window's box (the picture is smaller: a margin beside it)
    PaintingDocument document;
    QCOMPARE(document.setPicture(loaded.picture, folderFile(input), loaded.file), PaintingDocument::Change::NewPicture);
    PaintGlows(document);
    // the reference's stamps on the reduced picture, and on black: the glows' amounts
    const QRect own(0, 0, kSide, kSide);
    QImage onPicture(document.canvas().size(), QImage::Format_RGBX8888), glows(onPicture.size(), QImage::Format_RGBX8888);
    onPicture.fill(Qt::black), glows.fill(Qt::black);
    for (int y = 0; y < kSide; ++y) std::memcpy(onPicture.scanLine(y), loaded.picture.constScanLine(y), kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) onPicture.scanLine(y)[4 * x + 3] = 0xFF;
    PaintLiterally(onPicture, document.strokes());
    PaintLiterally(glows, document.strokes());
    onPicture = onPicture.copy(own), glows = glows.copy(own);
    QCOMPARE(document.ownSize().convertToFormat(QImage::Format_RGBX8888), onPicture);

    const QString saved = Name("saved", to);
    QString said;
    QCOMPARE(PictureSaver::save(document.ownSize(), folderFile(saved), PictureFile::of(document.pictureFile()), &said,
                                layered_picture::LayersToSave(document, to)),
             QString());
    QCOMPARE(said, report);
    const QByteArray bytes = ReadAll(folderFile(saved));
    if (to == "png") {
        QCOMPARE(png_fixtures::BitDepth(bytes), 16);
        QCOMPARE(png_fixtures::ColourType(bytes), fixture.alpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    } else {
        const tiff_fixtures::TiffTags tags = tiff_fixtures::ReadTags(folderFile(saved));
        QCOMPARE(tags.bits, 16);
        QCOMPARE(tags.samples, fixture.alpha() ? 4 : 3);
    }

    // read back: the own values where no glow is, each glow's amount times 257 added, clamped at 65535;
    // reduced to 8 bits, what the reference paints on the reduced picture
    const QImage back = ReadBackDeep(folderFile(saved));
    QCOMPARE(back.size(), QSize(kSide, kSide));
    int untouched = 0, clamped = 0;
    for (int y = 0; y < kSide; ++y) {
        const auto* b = reinterpret_cast<const quint16*>(back.constScanLine(y));
        const uchar* g = glows.constScanLine(y);
        const uchar* e = onPicture.constScanLine(y);
        for (int x = 0; x < kSide; ++x) {
            untouched += g[4 * x] == 0 && g[4 * x + 1] == 0 && g[4 * x + 2] == 0;
            for (int c = 0; c < 4; ++c) {
                const int own = fixture.value(x, y, c);
                const int expected = c == 3 ? own : std::min(65535, own + 257 * g[4 * x + c]);
                clamped += c < 3 && own + 257 * g[4 * x + c] > 65535;
                const int reduced = c == 3 ? Reduced(own) : e[4 * x + c];
                if (b[4 * x + c] != expected || Reduced(b[4 * x + c]) != reduced)
                    QFAIL(qPrintable(QStringLiteral("saved (%1, %2) channel %3: %4, not %5 (8 bits: %6)")
                                         .arg(x).arg(y).arg(c).arg(b[4 * x + c]).arg(expected).arg(reduced)));
            }
        }
    }
    // the glows cover part of the picture, and clamp somewhere
    QVERIFY2(untouched > kSide * kSide / 4 && untouched < kSide * kSide, qPrintable(QString::number(untouched)));
    QVERIFY2(clamped > 0, "no channel clamps");
    // and the program reads back what it wrote
    const LoadedPicture again = ReadPicture(folderFile(saved));
    QVERIFY2(again.ok(), qPrintable(again.problem));
    QCOMPARE(again.file.deep.convertToFormat(QImage::Format_RGBA64), back);
}

void tst_OddPhotos::aSixteenBitPictureSavedAsAnEightBitKindSaysItIsReduced_data() {
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("note");
    QTest::newRow("jpeg") << QByteArray("jpeg") << "its 16 bits a channel are reduced to 8: JPEG holds 8";
    QTest::newRow("webp") << QByteArray("webp") << "its 16 bits a channel are reduced to 8: WebP holds 8";
    QTest::newRow("bmp") << QByteArray("bmp") << "its 16 bits a channel are reduced to 8: BMP holds 8";
    if (CanEncodeHeif(false))
        QTest::newRow("heic") << QByteArray("heif") << "its 16 bits a channel are reduced to 8: HEIC is written with 8";
    if (CanEncodeHeif(true))
        QTest::newRow("avif") << QByteArray("avif") << "its 16 bits a channel are reduced to 8: AVIF is written with 8";
}

void tst_OddPhotos::aSixteenBitPictureSavedAsAnEightBitKindSaysItIsReduced() {
    QFETCH(QByteArray, to);
    QFETCH(QString, note);
    writeFile("deep.png", DeepFixture{"png", 3}.file());
    const LoadedPicture loaded = ReadPicture(folderFile("deep.png"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    PaintingDocument document;
    document.setPicture(loaded.picture, folderFile("deep.png"), loaded.file);
    PaintGlows(document);
    QString said;
    QCOMPARE(PictureSaver::save(document.ownSize(), folderFile(Name("saved", to)),
                                PictureFile::of(document.pictureFile()), &said,
                                layered_picture::LayersToSave(document, to)),
             QString());
    QVERIFY2(said.split(QStringLiteral("; ")).contains(note), qPrintable(said));
    QCOMPARE(PictureSaver::reduction(to, PictureFile::of(document.pictureFile())), note);
    const LoadedPicture back = ReadPicture(folderFile(Name("saved", to)));
    QVERIFY2(back.ok(), qPrintable(back.problem));
    QCOMPARE(back.file.bitsPerChannel, 8);
    if (to == "bmp") QCOMPARE(back.picture.convertToFormat(QImage::Format_RGBX8888), document.ownSize());
    // an 8-bit picture loses nothing there, and its report says nothing of bits
    PaintingDocument flat;
    flat.setPicture(loaded.picture, QString());
    PaintGlows(flat);
    QCOMPARE(PictureSaver::save(flat.ownSize(), folderFile(Name("flat", to)), PictureFile::of(flat.pictureFile()),
                                &said,
                                layered_picture::LayersToSave(flat, to)),
             QString());
    QVERIFY2(!said.contains(QStringLiteral("bits")), qPrintable(said));
}

// The history's bound in bytes counts what a 16-bit picture holds besides its 8-bit picture.
void tst_OddPhotos::theHistoryCountsASixteenBitPicturesOwnValues() {
    writeFile("deep.png", DeepFixture{"png", 3}.file());
    const LoadedPicture loaded = ReadPicture(folderFile("deep.png"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    // a new background inside an edit: undo brings the one replaced back, so the history holds it
    const auto replaced = [&](const PictureFile& file) -> qsizetype {
        PaintingDocument document;
        document.setPicture(loaded.picture, folderFile("deep.png"), file);
        document.beginEdit(QStringLiteral("Open"));
        document.setPicture(Photo(40, 30), QString());
        document.endEdit();
        if (!document.undo() || PictureFile::of(document.pictureFile()).deep != file.deep) return -1;
        return document.history().bytes();
    };
    PictureFile flat = loaded.file;
    flat.deep = QImage();
    QCOMPARE(replaced(loaded.file) - replaced(flat), loaded.file.deep.sizeInBytes());
}

// A layered file keeps the photo's own values in its picture layer and its merged image at 16 bits (the
// very PNG a save writes); opened again, it saves the same 16-bit PNG.
void tst_OddPhotos::aLayeredFileKeepsASixteenBitPhotoAtSixteenBits() {
    writeFile("deep.tif", DeepFixture{"tiff", 4}.file());
    const LoadedPicture loaded = ReadPicture(folderFile("deep.tif"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    PaintingDocument document;
    document.setPicture(loaded.picture, folderFile("deep.tif"), loaded.file);
    PaintGlows(document);
    QString said;
    QCOMPARE(PictureSaver::save(document.ownSize(), folderFile("saved.ora"), PictureFile::of(document.pictureFile()),
                                &said, layered_picture::LayersToSave(document, "ora")),
             QString());
    QCOMPARE(said, QStringLiteral("OpenRaster, glows over the picture, 16 bits a channel, with transparency"));
    QCOMPARE(PictureSaver::save(document.ownSize(), folderFile("saved.png"), PictureFile::of(document.pictureFile()),
                                nullptr, layered_picture::LayersToSave(document, "png")),
             QString());
    const OpenRaster::Entries entries = OpenRaster::read(ReadAll(folderFile("saved.ora")), 1 << 30);
    QVERIFY2(entries.ok(), qPrintable(entries.problem));
    QCOMPARE(entries.mergedPng, ReadAll(folderFile("saved.png")));
    QCOMPARE(png_fixtures::BitDepth(entries.picturePng), 16);
    QCOMPARE(png_fixtures::BitDepth(entries.glowsPng), 8);
    // the picture layer is the photo untouched
    const LoadedPicture layered = ReadPicture(folderFile("saved.ora"));
    QVERIFY2(layered.ok(), qPrintable(layered.problem));
    QCOMPARE(layered.file.bitsPerChannel, 16);
    QCOMPARE(layered.file.deep, loaded.file.deep);
    QCOMPARE(layered.layerGlows, document.glowsImage());
    // opened as the window opens it, and saved as PNG
    PaintingDocument opened;
    opened.setPicture(layered.layerPicture, folderFile("saved.ora"), layered.file);
    QString problem;
    QVERIFY2(layered_picture::Restore(opened, layered, &problem), qPrintable(problem));
    QCOMPARE(opened.strokes().size(), document.strokes().size());
    QCOMPARE(PictureSaver::save(opened.ownSize(), folderFile("again.png"), PictureFile::of(opened.pictureFile()), &said,
                                layered_picture::LayersToSave(opened, "png")),
             QString());
    QCOMPARE(said, QStringLiteral("PNG, 16 bits a channel, with transparency"));
    QCOMPARE(ReadBackDeep(folderFile("again.png")), ReadBackDeep(folderFile("saved.png")));
}

TAVIK_TEST_CLASS(tst_OddPhotos)
void tst_OddPhotos::aSixteenBitSaveMadeRowByRowIsTheWholePicturesFile_data() {
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<bool>("fromLayer");
    for (const char* to : {"png", "tiff"})
        for (const bool alpha : {false, true})
            for (const bool fromLayer : {false, true})
                QTest::addRow("%s %s, glows from the %s", to, alpha ? "rgba" : "rgb", fromLayer ? "layer" : "image")
                    << QByteArray(to) << alpha << fromLayer;
}

// A 16-bit save makes the painted picture a row at a time as the encoder writes (on several threads for a
// PNG cut into strips), from the glows as one picture or straight from the layer's tiles: the file is
// the very one the whole painted picture makes, and a row that does not reduce to the canvas fails it.
void tst_OddPhotos::aSixteenBitSaveMadeRowByRowIsTheWholePicturesFile() {
    QFETCH(QByteArray, to);
    QFETCH(bool, alpha);
    QFETCH(bool, fromLayer);
    // several megabyte strips of PNG data; a layer reaching past the picture on the right and below, its
    // tiles cut by the picture's edge
    const QSize size(700, 1500), layerSize(size.width() + 150, size.height() + 40);
    QImage deep(size, alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64), glows(layerSize, QImage::Format_RGBX8888);
    std::uint32_t noise = 2463534242u;
    for (int y = 0; y < layerSize.height(); ++y) {
        uchar* g = glows.scanLine(y);
        for (int x = 0; x < layerSize.width(); ++x) {
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            // black where no glow is, faint glows and ones that clamp
            const bool lit = (x / 90 + y / 70) % 3 != 0;
            for (int c = 0; c < 3; ++c) g[4 * x + c] = lit ? uchar(noise >> (8 * c)) : 0;
            g[4 * x + 3] = 0xFF;
            if (y >= size.height() || x >= size.width()) continue;
            auto* d = reinterpret_cast<quint16*>(deep.scanLine(y)) + 4 * x;
            for (int c = 0; c < 3; ++c) d[c] = quint16(x * 61 + y * 37 + c * 20000 + (noise >> 24));
            d[3] = alpha ? quint16(noise >> 7) : 0xFFFF;
        }
    }
    // the painted picture whole, and the canvas it reduces to
    QImage whole = deep.copy(), shown(size, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    for (int y = 0; y < size.height(); ++y) {
        auto* w = reinterpret_cast<quint16*>(whole.scanLine(y));
        const uchar* g = glows.constScanLine(y);
        uchar* v = shown.scanLine(y);
        for (int i = 0; i < 4 * size.width(); ++i) {
            if (i % 4 < 3) w[i] = quint16(std::min(65535, w[i] + 257 * g[i]));
            v[i] = uchar(Reduced(w[i]));
        }
    }
    GlowLayer layer(layerSize);
    QVERIFY(layer.setImage(glows));
    const QImage picturesGlows = glows.copy(QRect(QPoint(), size));
    auto rowsOver = [&](const QImage& canvas) {
        return fromLayer ? deep_picture::Painted(deep, layer, canvas) : deep_picture::Painted(deep, picturesGlows, canvas);
    };
    auto encoded = [&](const auto& picture, QString* problem) {
        return to == "png" ? EncodePng(picture, QByteArray(), PngSettings{3, PngFilter::Adaptive, 4}, PngChunks{}, problem)
                           : EncodeTiff(picture, TiffSettings{}, QByteArray(), QSizeF(), problem);
    };
    QString problem;
    const deep_picture::Rows rows = rowsOver(shown);
    QVERIFY(!rows.isNull());
    const QByteArray expected = encoded(whole, &problem);
    QVERIFY2(!expected.isEmpty(), qPrintable(problem));
    const QByteArray made = encoded(rows, &problem);
    QVERIFY2(!made.isEmpty(), qPrintable(problem));
    QCOMPARE(made.size(), expected.size());
    QVERIFY(made == expected);

    // one channel of the last row's last pixel that the glows do not make
    QImage other = shown.copy();
    other.scanLine(size.height() - 1)[4 * (size.width() - 1) + 1] ^= 1;
    problem.clear();
    QVERIFY(encoded(rowsOver(other), &problem).isEmpty());
    QCOMPARE(problem, QStringLiteral("its 16 bits a channel could not be kept: the glows painted are not those of its picture."));
}

#include "tst_oddphotos.moc"
