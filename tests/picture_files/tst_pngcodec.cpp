// The PNG writer's image data (png_deflate): every kind of row, filter and strip layout decodes to
// exactly the pixels saved, in libpng, in Qt and in outside readers.
#include <QBuffer>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <QSet>
#include <cstdint>
#include <cstring>
#include <vector>

#include "layer_tests.h"
#include "png_codec.h"
#include "png_deflate.h"

namespace {

// A picture of `format` with a bit of everything a filter meets: flat runs, gradients, grain and, in
// 16-bit kinds, low bytes of their own. Alpha varies too.
QImage Picture(QImage::Format format, int width, int height) {
    // The picture is painted once at 16 bits a channel and converted at the end, so every kind
    // derives from the same pixels and only the 16-bit kinds keep the low bytes.
    QImage picture(width, height, QImage::Format_RGBA64);
    // A fixed, nonzero seed: the shifts and xors below would keep a zero at zero forever, and a
    // fixed start gives the same picture in every run.
    std::uint32_t noise = 2463534242u;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            // Tiles of 37 by 23 pixels cycle through the three bands. At x = 40, y = 0 the sum is
            // 1 + 0, a gradient; at x = 0, y = 46 it is 0 + 2, grain.
            const int band = (x / 37 + y / 23) % 3;  // flat, gradient, grain
            const quint16 grain = quint16(noise);
            const quint16 red = band == 0 ? 0x4000 : band == 1 ? quint16(x * 97 + y * 13) : grain;
            const quint16 green = band == 0 ? 0x4000 : quint16(red + y * 31);
            const quint16 blue = band == 2 ? quint16(noise >> 16) : quint16(x * 251);
            // Every fifth pixel along a row takes its alpha from the grain and the rest are
            // opaque; the step shifts by one from row to row.
            row[x] = QRgba64::fromRgba64(red, green, blue, quint16((x + y) % 5 == 0 ? grain : 0xffff));
        }
    }
    return picture.convertToFormat(format);
}

// A second decoding path, independent of DecodePng. The reader opens the buffer itself, and a
// failed read gives a null image, which then fails the caller's comparison.
QImage QtDecoded(const QByteArray& png) {
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// The order matters: the single-filter rows pick grey8 and RGB16 out of this table by index.
const std::pair<const char*, QImage::Format> kFormats[] = {
    {"RGB8", QImage::Format_RGBX8888},     {"RGBA8", QImage::Format_RGBA8888},
    {"RGB16", QImage::Format_RGBX64},      {"RGBA16", QImage::Format_RGBA64},
    {"grey8", QImage::Format_Grayscale8},  {"grey16", QImage::Format_Grayscale16},
};

// Large enough for every kind to be cut into strips of about a megabyte, the last one shorter.
constexpr QSize kStrips(500, 2200);

}  // namespace

// Qt Test pairs each test with its table by name, so a slot and its _data twin must be renamed
// together.
class tst_PngCodec : public QObject, public TestFolder {
    Q_OBJECT

private slots:
    // Runs before every data row, not once per test, so each row starts with a folder of its own.
    void init() { makeFolder(); }
    void cleanup() { removeFolder(); }
    void aSavedPngDecodesToThePixelsSaved_data();
    void aSavedPngDecodesToThePixelsSaved();
    void aThinPictureOfMillionsOfRowsIsSavedAndRead_data();
    void aThinPictureOfMillionsOfRowsIsSavedAndRead();
    void theFileIsTheSameWhateverTheThreads();
    void eachRowTakesTheFilterWithTheSmallestSum_data();
    void eachRowTakesTheFilterWithTheSmallestSum();
    void outsideReadersReadAStripedFileWithoutWarnings_data();
    void outsideReadersReadAStripedFileWithoutWarnings();
};

void tst_PngCodec::aSavedPngDecodesToThePixelsSaved_data() {
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<int>("filter");
    const std::pair<const char*, QSize> sizes[] = {
        {"1x1", {1, 1}}, {"1xN", {1, 3001}}, {"Nx1", {3001, 1}}, {"strips", kStrips}};
    for (const auto& [kind, format] : kFormats)
        for (const auto& [size, dimensions] : sizes)
            QTest::addRow("%s %s adaptive", kind, size)
                << Picture(format, dimensions.width(), dimensions.height()) << int(PngFilter::Adaptive);
    // each filter alone, at one byte a pixel and at six, where it looks back furthest in a strip's rows
    const char* filters[] = {"none", "sub", "up", "average", "paeth"};
    // The number is both the index of the name and the value cast to PngFilter, so the names must
    // stay in the enum's order. The sizes give 300 x 4000 x 1 = 1.2 million bytes and 300 x 700 x
    // 6 = 1.26 million, enough to pass one strip.
    for (int filter = 0; filter < 5; ++filter)
        for (const auto& [kind, format] : {kFormats[4], kFormats[2]})
            QTest::addRow("%s %s", kind, filters[filter])
                << Picture(format, 300, format == QImage::Format_Grayscale8 ? 4000 : 700) << filter;
}

void tst_PngCodec::aSavedPngDecodesToThePixelsSaved() {
    QFETCH(QImage, picture);
    QFETCH(int, filter);
    QString problem;
    const QByteArray png = EncodePng(picture, QByteArray(), PngSettings{3, PngFilter(filter), 0}, &problem);
    QVERIFY2(!png.isEmpty(), qPrintable(problem));
    const DecodedPng decoded = DecodePng(png, qint64(1) << 30, 60000);
    QVERIFY2(!decoded.picture.isNull(), qPrintable(decoded.problem));
    // Depth counts the bits of a whole pixel: the 64-bit colour kinds exceed 32, but 16-bit grey
    // has only 16 and has to be named.
    const bool deep = picture.depth() > 32 || picture.format() == QImage::Format_Grayscale16;
    QCOMPARE(decoded.bitsPerChannel, deep ? 16 : 8);
    // libpng gives every kind as red, green, blue and alpha; the picture taken the same way must match
    QCOMPARE(decoded.picture, picture.convertToFormat(decoded.picture.format()));
    const QImage qt = QtDecoded(png);
    QCOMPARE(qt.convertToFormat(picture.format()), picture);
    // Checked on the image as read, because the conversion above would hide an alpha channel
    // wrongly added to an opaque file.
    QCOMPARE(qt.hasAlphaChannel(), picture.hasAlphaChannel());
}

void tst_PngCodec::aThinPictureOfMillionsOfRowsIsSavedAndRead_data() {
    QTest::addColumn<QImage>("picture");
    // past libpng's own default of a million rows or columns
    QTest::addRow("1 x 1,000,001 RGB8") << Picture(QImage::Format_RGBX8888, 1, 1000001);
    QTest::addRow("1,000,001 x 1 RGB16") << Picture(QImage::Format_RGBX64, 1000001, 1);
}

void tst_PngCodec::aThinPictureOfMillionsOfRowsIsSavedAndRead() {
    QFETCH(QImage, picture);
    QString problem;
    PngChunks chunks;
    // A comment goes along to show that the chunks around the image data also survive at these
    // extreme sizes.
    chunks.comments = {"a scan"};
    const QByteArray png = EncodePng(picture, QByteArray(), PngSettings{3, PngFilter::Adaptive, 0}, chunks, &problem);
    QVERIFY2(!png.isEmpty(), qPrintable(problem));
    QCOMPARE(ReadPngChunks(png).comments, chunks.comments);
    const DecodedPng decoded = DecodePng(png, qint64(1) << 30, 60000);
    QVERIFY2(!decoded.picture.isNull(), qPrintable(decoded.problem));
    QCOMPARE(decoded.picture, picture.convertToFormat(decoded.picture.format()));
}

// At three bytes a pixel the picture holds 3.3 million bytes, a few strips of about a megabyte, so
// two threads have work to share and eight outnumber the strips.
void tst_PngCodec::theFileIsTheSameWhateverTheThreads() {
    const QImage picture = Picture(QImage::Format_RGBX8888, kStrips.width(), kStrips.height());
    const QByteArray one = EncodePng(picture, QByteArray(), PngSettings{3, PngFilter::Adaptive, 1}, nullptr);
    // Without this, encoders that all failed would return equal empty arrays and the comparisons
    // would pass.
    QVERIFY(!one.isEmpty());
    for (int threads : {2, 3, 8}) {
        QCOMPARE(EncodePng(picture, QByteArray(), PngSettings{3, PngFilter::Adaptive, threads}, nullptr), one);
    }
}

void tst_PngCodec::eachRowTakesTheFilterWithTheSmallestSum_data() {
    QTest::addColumn<int>("bytesPerPixel");
    for (int bpp : {1, 3, 8}) QTest::addRow("%d bytes a pixel", bpp) << bpp;
}

void tst_PngCodec::eachRowTakesTheFilterWithTheSmallestSum() {
    QFETCH(int, bytesPerPixel);
    // rows that each favour another filter: grain, the row above again, a ramp, a ramp on the row above
    constexpr int kWidth = 64, kHeight = 40;
    std::vector<unsigned char> pixels(size_t(kWidth * kHeight * bytesPerPixel));
    std::uint32_t noise = 12345u;
    const size_t rowBytes = size_t(kWidth * bytesPerPixel);
    for (int y = 0; y < kHeight; ++y)
        for (size_t i = 0; i < rowBytes; ++i) {
            unsigned char& byte = pixels[size_t(y) * rowBytes + i];
            // The first row has nothing above it and counts as following a row of zeros, as PNG
            // filtering defines it.
            const unsigned char above = y > 0 ? pixels[size_t(y - 1) * rowBytes + i] : 0;
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            // Each channel climbs by 5 from pixel to pixel. At three bytes a pixel, byte 7 is 2 *
            // 5 + 1 = 11 and byte 4, its left neighbour, is 6. The difference stays 5 even where
            // the value wraps past 255.
            const unsigned char ramp = (unsigned char)(i / size_t(bytesPerPixel) * 5 + i % size_t(bytesPerPixel));
            // Rows take these in turn by y % 4. Row 1 repeats the grain of row 0, so subtracting
            // the row above leaves zeros; row 3 adds the ramp and 3 to the ramp of row 2.
            const unsigned char values[] = {(unsigned char)noise, above, ramp, (unsigned char)(above + ramp + y)};
            byte = values[y % 4];
        }
    // The callback captures by reference, so the pixels and the row length must outlive every use
    // of these rows.
    const PngRows rows{kWidth, kHeight, bytesPerPixel, [&](int y, unsigned char* out) {
                           std::memcpy(out, pixels.data() + size_t(y) * rowBytes, rowBytes);
                       }};
    // One byte more than the pixels: the filter's type comes first in each filtered row.
    std::vector<unsigned char> chosen(1 + rowBytes), filtered(1 + rowBytes);
    QSet<int> types;
    for (int y = 0; y < kHeight; ++y) {
        // Filters a single row, as the end is exclusive, but y still counts from the top of the
        // picture.
        FilterPngRows(rows, y, y + 1, PngFilter::Adaptive, chosen.data());
        int best = -1;
        long bestSum = 0;
        for (int type = 0; type < 5; ++type) {
            FilterPngRows(rows, y, y + 1, PngFilter(type), filtered.data());
            long sum = 0;
            // Bytes are summed as signed distances from zero, so 0xFF counts as 1, not 255. The
            // type byte at index 0 is left out.
            for (size_t i = 1; i < filtered.size(); ++i) sum += std::abs(int(std::int8_t(filtered[i])));
            // The strict comparison keeps the lowest type on a tie, and the adaptive choice must
            // settle ties the same way.
            if (best < 0 || sum < bestSum) best = type, bestSum = sum;
            // A right type byte is not enough: the adaptive row must equal, byte for byte, what
            // that filter yields alone.
            if (type == chosen[0]) QVERIFY(filtered == chosen);
        }
        QCOMPARE(int(chosen[0]), best);
        types.insert(best);
    }
    // Guards the test data itself: if one filter won everywhere, a fixed choice would pass too.
    QVERIFY2(types.size() >= 3, "the rows should favour several filters");
}

void tst_PngCodec::outsideReadersReadAStripedFileWithoutWarnings_data() {
    QTest::addColumn<QImage>("picture");
    for (const auto& [kind, format] : kFormats)
        QTest::newRow(kind) << Picture(format, kStrips.width(), kStrips.height());
}

void tst_PngCodec::outsideReadersReadAStripedFileWithoutWarnings() {
    QFETCH(QImage, picture);
    writeFile("striped.png", EncodePng(picture, QByteArray(), PngSettings{}, nullptr));
    const QString path = folderFile("striped.png");
    // each reader decodes the whole image data and checks its checksums; none may warn
    const std::pair<QString, QStringList> readers[] = {
        {QStringLiteral("identify"), {"-regard-warnings", "-format", "%w %h %[fx:mean]\n", path}},
        {QStringLiteral("/usr/bin/python3"),
         {"-W", "error", "-c", "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                               "print(im.size[0], im.size[1])", path}},
        {QStringLiteral("vips"), {"avg", path}},
    };
    int found = 0;
    for (const auto& [program, arguments] : readers) {
        const QString executable = program.startsWith('/') ? program : QStandardPaths::findExecutable(program);
        // A given absolute path is not searched for, so its existence is checked here; a reader
        // that is absent is passed over, not failed.
        if (executable.isEmpty() || !QFile::exists(executable)) continue;
        QProcess process;
        process.start(executable, arguments);
        // Also false when the program could not be started, so that fails the test too.
        QVERIFY(process.waitForFinished(60000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // Python without PIL is no reader at all, so it is passed over before it counts as found.
        if (err.contains("No module named 'PIL'")) continue;
        ++found;
        // Any text on the error stream fails, even with exit code 0, since a reader may warn and
        // still succeed.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && err.isEmpty(),
                 qPrintable(program + ": " + err));
        // vips prints an average instead of the size, so only its exit and silence are judged. The
        // text repeats kStrips and must change with it.
        if (!program.endsWith("vips")) QVERIFY2(out.startsWith(QStringLiteral("500 2200")), qPrintable(program + ": " + out));
    }
    // With no reader tried nothing was proved, so the row is reported as skipped instead of
    // passed.
    if (found == 0) QSKIP("none of ImageMagick, PIL and libvips is installed");
}

TAVIK_TEST_CLASS(tst_PngCodec)
#include "tst_pngcodec.moc"
