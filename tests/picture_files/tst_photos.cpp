// A user's photo comes back whole: each variant a camera or a photo tool writes (orientations, colour
// profiles, CMYK, transparency, 16 bits, progressive JPEG, TIFF, WebP, HEIF), read upright in its own
// values, shown through its profile, painted, and saved with its profile, transparency and metadata.
#include <libheif/heif.h>
#include <cstdio>
#include <jpeglib.h>
#include <webp/encode.h>

#include <QBuffer>
#include <array>
#include <cstring>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QTest>

#include "color_management.h"
#include "layer_tests.h"
#include "heif_writer.h"
#include "jpeg_codec.h"
#include "painting_document.h"
#include "photo_fixtures.h"
#include "picture_reader.h"
#include "picture_saver.h"
#include "png_codec.h"
#include "tiff_codec.h"
#include "tiff_fixtures.h"
#include "webp_codec.h"

using namespace photo_fixtures;
using tiff_fixtures::TiffFixture;

namespace {

// Different in every row and column, with colours a profile moves, so a turn or a conversion shows.
QImage Photo(int width, int height) {
    // The channels stay in range by themselves: in a 60 by 40 picture the last pixel (59, 39) is
    // 59 * 255 / 60 = 250, 39 * 255 / 40 = 248 and (177 + 195) % 256 = 116. The blue wraps, which
    // gives the picture a few hard edges as well as its slopes.
    QImage image(width, height, QImage::Format_RGBX8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x * 3 + y * 5) % 256));
    return image;
}

// The upright picture's pixel (x, y) is the stored one's at: EXIF's definition of orientations 1 to 8.
QPoint StoredPixel(int orientation, int x, int y, QSize stored) {
    // The sides are those of the stored picture, while x and y run over the upright one. For
    // orientations 5 to 8 the sides are swapped, so x is limited by h and y by w. With 60 by 40
    // stored and orientation 6, the upright corner (0, 0) comes from (0, 39) and the upright (39,
    // 0) from (0, 0).
    const int w = stored.width(), h = stored.height();
    switch (orientation) {
        case 2: return {w - 1 - x, y};
        case 3: return {w - 1 - x, h - 1 - y};
        case 4: return {x, h - 1 - y};
        case 5: return {y, x};
        case 6: return {y, h - 1 - x};
        case 7: return {w - 1 - y, h - 1 - x};
        case 8: return {w - 1 - y, x};
        default: return {x, y};
    }
}

// Encodes with Qt's image plugins rather than the program's own codecs, so a mistake shared by the
// program's writer and reader cannot cancel out. A quality of -1 leaves the plugin's default. A
// failed write ends the whole test program, since no test could go on without its input file.
QByteArray WithQt(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) qFatal("could not write %s", format);
    return bytes;
}

// The problem text is dropped here, so a failed encode shows up only later, when the test reads
// the file it made from these bytes.
QByteArray Jpeg(const QImage& picture, JpegSettings settings, const QByteArray& icc = {}) {
    QString problem;
    return EncodeJpeg(picture, settings, icc, &problem);
}

// A HEIF or AVIF file of `picture` where libheif has an encoder for it here; empty otherwise.
QByteArray Heif(const QImage& picture, heif_compression_format format) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // Stays empty when there is no encoder and also when the encoding below does not succeed; the
    // caller takes an empty array as the sign to skip its test.
    QByteArray out;
    if (heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 95);
        heif_image* image = nullptr;
        // Interleaved RGB is one plane of three bytes a pixel, which is why a single plane is
        // added below and why its pixels are 3 * x apart.
        heif_image_create(picture.width(), picture.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, picture.width(), picture.height(), 8);
        int stride = 0;
        // libheif may pad its rows, so the stride it reports can be more than three times the
        // width. Each row has to be found by the stride; stepping by 3 * width would shear the
        // picture.
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb c = picture.pixel(x, y);
                uint8_t* p = plane + y * stride + 3 * x;
                p[0] = uint8_t(qRed(c)), p[1] = uint8_t(qGreen(c)), p[2] = uint8_t(qBlue(c));
            }
        if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
            // The writer is a C structure whose callback can capture nothing, so the output array
            // travels through the last argument of heif_context_write and comes back as `to`. The
            // callback appends, so it does not matter whether the file arrives in one piece or in
            // several.
            heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* to) {
                                   static_cast<QByteArray*>(to)->append(static_cast<const char*>(data), qsizetype(size));
                                   return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                               }};
            heif_context_write(context, &writer, &out);
        }
        // Image and encoder exist only on this branch and are released here; the context was
        // allocated before it and is freed on both paths.
        heif_image_release(image);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return out;
}

// The largest difference in red, green or blue over all pixels, from 0 to 255. Alpha is not
// compared, so tests that care about it check it themselves. The loops run over the sides of `a`,
// so `b` has to be at least as large: compare the sizes first.
int MaxDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mildest JPEG there is: at quality 100 the quantiser steps are all 1, and 4:4:4 keeps the
// colour at full resolution. What is left is rounding, so tests using it can hold pixels to a
// tolerance of a few levels.
const JpegSettings kFine{100, JpegSettings::Chroma::Full444, false};

// A WebP of an RGBA8888 picture as libwebp's own encoder writes it with its defaults for `preset`:
// lossy at `quality`, or lossless with the colour under transparent pixels kept.
QByteArray Webp(const QImage& rgba, int quality, bool lossless, WebPPreset preset = WEBP_PRESET_DEFAULT) {
    WebPConfig config;
    // The preset fills in the whole configuration, so it has to come before the single fields are
    // set; called after them it would put `lossless` and `exact` back to their defaults.
    WebPConfigPreset(&config, preset, float(quality));
    config.lossless = lossless;
    // Without `exact`, libwebp is free to change the colour of pixels whose alpha is 0 to make the
    // file smaller.
    config.exact = lossless;
    WebPPicture picture;
    WebPPictureInit(&picture);
    // Has to be set before the import, which stores the pixels in the form this asks for. Lossless
    // needs them as ARGB; the lossy form is YUV with halved chroma, where the exact colours are
    // already gone.
    picture.use_argb = lossless;
    picture.width = rgba.width(), picture.height = rgba.height();
    // Reads four bytes a pixel in the order R, G, B, A, so the image must be RGBA8888. The pixels
    // are copied into the picture, whose width and height must be known by now.
    WebPPictureImportRGBA(&picture, rgba.constBits(), int(rgba.bytesPerLine()));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture)) qFatal("could not encode a WebP");
    WebPPictureFree(&picture);
    // The array copies the bytes out of the writer's memory, so this has to come before the writer
    // is cleared, which frees them.
    QByteArray bytes(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size));
    WebPMemoryWriterClear(&writer);
    return bytes;
}

// A smooth photo with grain, as a camera gives: what a lossy encoder's quality shows in.
QImage GrainyPhoto(int width, int height) {
    QImage photo(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The top four bits of the mixed product give 0 to 15, so the grain is -8 to 7. It
            // depends on x and y alone and is the same in every run. At (1, 0) the product's top
            // bits are 9 and the grain is 1, which makes the pixel (61, 91, 139). The unsigned
            // products wrap on purpose of the mixing, with no undefined overflow.
            const int grain = int((quint32(x) * 2654435761u ^ quint32(y) * 40503u) >> 28) - 8;
            photo.setPixel(x, y, qRgb(std::clamp(60 + x / 2 + grain, 0, 255), std::clamp(90 + y / 3 + grain, 0, 255),
                                      std::clamp(140 + (x + y) / 8 - grain, 0, 255)));
        }
    return photo;
}

// Noise in every channel: a JPEG of it is about as large as its pixels, so a small picture's file
// already outgrows the encoder's first buffer.
QImage Noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGBX8888);
    // A fixed start gives the same noise in every run. It must not be 0, since xorshift would then
    // give nothing but zeros.
    quint32 state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width * 4; ++x) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;  // xorshift
            // Every fourth byte is the X of RGBX8888, which Qt expects to be 255. The generator
            // steps for these bytes too, so a pixel takes four steps and the rows follow on from
            // one another.
            row[x] = x % 4 == 3 ? 255 : uchar(state);
        }
    }
    return image;
}

// `picture` (RGBX) as libjpeg writes it into a buffer of its own, with the settings the program's encoder
// gives it and nothing besides the pixels: what the program's own JPEG must be, byte for byte.
QByteArray ByLibjpegAlone(const QImage& picture, const JpegSettings& settings) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which already reports its
    // problems through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // A null buffer and a size of 0 tell libjpeg to allocate the memory itself and to enlarge it
    // as needed. The memory then belongs to the caller, which frees it at the end; destroying the
    // compressor does not.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.width());
    info.image_height = JDIMENSION(picture.height());
    info.input_components = 4;
    // A colour space of libjpeg-turbo: four bytes a pixel with the last one ignored, so the rows
    // go in without being repacked. It must be set before jpeg_set_defaults, which chooses the
    // file's own colour space from it.
    info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    // After the defaults, which would set the quality back to 75. TRUE limits the quantiser values
    // to 255, as a baseline JPEG requires.
    jpeg_set_quality(&info, settings.quality, TRUE);
    info.optimize_coding = settings.optimizedHuffman ? TRUE : FALSE;
    const bool full = settings.chroma == JpegSettings::Chroma::Full444;
    // Sampling factors are relative: luma 2 by 2 against chroma 1 by 1 stores the chroma at half
    // the width and half the height, which is 4:2:0. Equal factors give 4:4:4. Those two are what
    // this function tells apart, so a row with Half422 would need a case of its own, with luma 2
    // by 1.
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = full ? 1 : 2;
    for (int c = 1; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.dct_method = JDCT_ISLOW;
    // Builds the list of scans from the components, so it has to follow the defaults that set them
    // up.
    if (settings.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, but the compressor only reads through it.
        // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(picture.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // `buffer` and `size` hold their final values only once jpeg_finish_compress has run, because
    // the library may have moved to a larger block while writing. The array copies the bytes
    // before the block is freed.
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

}  // namespace

// Nearly all of these tests take one path: a fixture is written to the test's folder, ReadPicture
// gives its pixels together with a description of the file, PictureSaver writes both out, and the
// result is read again and compared. The description carries the orientation, profile, metadata
// and codec settings from the original to the copy, so a test that saves without it gets the
// defaults. Each function ending in _data supplies the rows for the function it is named after,
// and init and cleanup run around every row, which is why rows can reuse file names.
class tst_Photos : public QObject, public TestFolder {
    Q_OBJECT

private slots:
    void init() { makeFolder(); }
    void cleanup() { removeFolder(); }

    void theExifOrientationIsAppliedAndSavedAsNormal_data();
    void theExifOrientationIsAppliedAndSavedAsNormal();
    void profiledPicturesAreShownThroughTheirProfileAndSavedWithIt_data();
    void profiledPicturesAreShownThroughTheirProfileAndSavedWithIt();
    void cmykIsConvertedOnceThroughItsProfile_data();
    void cmykIsConvertedOnceThroughItsProfile();
    void transparencyIsKeptAndNeverPainted();
    void sixteenBitsArePaintedAndSavedWithEight();
    void aJpegKeepsItsQualitySubsamplingAndProgression();
    void heifAndAvifAreReadWhereTheirDecodersAre_data();
    void heifAndAvifAreReadWhereTheirDecodersAre();
    void heifAndAvifAreWrittenAtEverySize_data();
    void heifAndAvifAreWrittenAtEverySize();
    void heifAndAvifSayWhatColoursTheyHold_data();
    void heifAndAvifSayWhatColoursTheyHold();
    void metadataGoesIntoEveryKindThatHoldsIt_data();
    void metadataGoesIntoEveryKindThatHoldsIt();
    void tiffsOfEveryLayoutAreReadAndSavedWhole_data();
    void tiffsOfEveryLayoutAreReadAndSavedWhole();
    void aTiffKeepsItsCompressionAndPredictor_data();
    void aTiffKeepsItsCompressionAndPredictor();
    void aLossyWebpComesBackAtItsQuality_data();
    void aLossyWebpComesBackAtItsQuality();
    void aLosslessWebpKeepsTheColourUnderTransparency();
    void aWebpKeepsItsProfileExifAndXmp();
    void aJpegKeepsItsKindOfHuffmanTables_data();
    void aJpegKeepsItsKindOfHuffmanTables();
    void aJpegIsWrittenWholeAtEverySize_data();
    void aJpegIsWrittenWholeAtEverySize();
    void eachKindsReportSaysWhatItHasNoPlaceFor_data();
    void eachKindsReportSaysWhatItHasNoPlaceFor();
};

void tst_Photos::theExifOrientationIsAppliedAndSavedAsNormal_data() {
    QTest::addColumn<int>("orientation");
    for (int o = 1; o <= 8; ++o) QTest::addRow("orientation %d", o) << o;
}

void tst_Photos::theExifOrientationIsAppliedAndSavedAsNormal() {
    QFETCH(int, orientation);
    const QImage stored = Photo(60, 40);
    const QByteArray file = WithTags(Jpeg(stored, kFine), {orientation, true, {}});
    writeFile("photo.jpg", file);
    const LoadedPicture loaded = ReadPicture(folderFile("photo.jpg"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.orientation, orientation);
    // the stored pixels, as decoded, turned upright
    const QImage decoded = DecodeJpeg(file, 1 << 20, 5000).picture;
    // Orientations 5 to 8 include a quarter turn, so the 60 by 40 picture stands 40 by 60; 1 to 4
    // only mirror it or turn it by half.
    const bool turned = orientation >= 5;
    QCOMPARE(loaded.picture.size(), turned ? QSize(40, 60) : QSize(60, 40));
    for (int y = 0; y < loaded.picture.height(); ++y)
        for (int x = 0; x < loaded.picture.width(); ++x)
            QCOMPARE(loaded.picture.pixel(x, y), decoded.pixel(StoredPixel(orientation, x, y, decoded.size())));
    // saved upright, and saying so; what viewers read from the tags is true of it
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile("saved.jpg"), loaded.file, &report), QString());
    const QByteArray saved = ReadAll(folderFile("saved.jpg"));
    // The saved pixels are already upright, so the tag has to be 1. Had the original's 6 been
    // copied, a viewer would turn the picture a second time.
    QCOMPARE(TagOf(saved, "Exif.Image.Orientation"), QStringLiteral("1"));
    // The dimensions in the tags are those of the upright picture: 40 by 60 for the turned
    // orientations, although the original was stored as 60 by 40.
    QCOMPARE(TagOf(saved, "Exif.Photo.PixelXDimension"), QString::number(loaded.picture.width()));
    QCOMPARE(TagOf(saved, "Exif.Photo.PixelYDimension"), QString::number(loaded.picture.height()));
    // A thumbnail carried over from the original would still show the picture as it was stored,
    // not as it was saved.
    QVERIFY(!HasThumbnail(saved));
    const LoadedPicture again = ReadPicture(folderFile("saved.jpg"));
    QCOMPARE(again.picture.size(), loaded.picture.size());
    // The saved file is a second JPEG encoding of the pixels, so they agree only to within
    // rounding.
    QVERIFY(MaxDifference(again.picture, loaded.picture) <= 3);
}

void tst_Photos::profiledPicturesAreShownThroughTheirProfileAndSavedWithIt_data() {
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("wide");
    QTest::newRow("png, sRGB") << QByteArray("png") << false;
    QTest::newRow("png, wide gamut") << QByteArray("png") << true;
    QTest::newRow("jpeg, wide gamut") << QByteArray("jpeg") << true;
    QTest::newRow("tiff, wide gamut") << QByteArray("tiff") << true;
    QTest::newRow("webp, wide gamut") << QByteArray("webp") << true;
}

// Follows a profile through the program: read from the file, used for display, and written out
// again byte for byte. The two QVERIFYs on the transform cover both cases, sRGB needing none and
// the wide gamut needing one.
void tst_Photos::profiledPicturesAreShownThroughTheirProfileAndSavedWithIt() {
    QFETCH(QByteArray, kind);
    QFETCH(bool, wide);
    const QByteArray icc = wide ? WideGamutProfile() : color_management::SrgbProfile();
    const QImage photo = Photo(48, 32);
    QString problem;
    QByteArray file;
    if (kind == "png") file = EncodePng(photo, icc, {}, &problem);
    if (kind == "jpeg") file = Jpeg(photo, kFine, icc);
    if (kind == "tiff" || kind == "webp") {
        QImage tagged = photo.convertToFormat(QImage::Format_RGB32);
        // setColorSpace only labels the image and leaves its values alone, which is what an
        // embedded profile means. Converting to the colour space would change the values and so
        // the whole test.
        tagged.setColorSpace(QColorSpace::fromIccProfile(icc));
        file = WithQt(tagged, kind, 100);
    }
    const QString name = "photo." + QString::fromLatin1(kind);
    writeFile(name, file);
    const LoadedPicture loaded = ReadPicture(folderFile(name));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.iccProfile, icc);
    // painting works on the picture's own values; the screen is shown them through the profile
    PaintingDocument document;
    document.setPicture(loaded.picture, folderFile(name), loaded.file);
    const auto transform = color_management::ColorTransform::between(loaded.file.iccProfile, QByteArray());
    if (!wide) {
        QVERIFY(!transform);  // sRGB values are the screen's as they are
    } else {
        QVERIFY(transform);
        QImage shown = document.picture();
        // Works in place on a copy. QImage shares its pixels until one side writes, so the
        // document's own picture keeps its values, as the last comparison in this branch relies
        // on.
        transform->apply(shown, shown.rect());
        QCOMPARE(shown, ToSrgb(document.picture(), icc));
        // Guards the comparison above: if neither conversion did anything, that one would pass as
        // well.
        QVERIFY(shown != document.picture());
    }
    // saved with the same profile, its values untouched where nothing was painted
    document.beginEdit();
    document.stamp({false, 40, 40, 40, 6, 3}, 10, 10);
    document.endEdit();
    const QString target = "saved." + PictureSaver::extensionFor(kind);
    QCOMPARE(PictureSaver::save(document.canvas(), folderFile(target), PictureFile::of(document.pictureFile())),
             QString());
    const QByteArray saved = ReadAll(folderFile(target));
    QCOMPARE(IccOf(saved), icc);
    const LoadedPicture back = ReadPicture(folderFile(target));
    QCOMPARE(back.file.iccProfile, icc);
    // The lower right corner, far from the stamp at (10, 10). The distance matters for the JPEG,
    // where painting a few pixels alters the whole 8 by 8 blocks they lie in; blocks outside the
    // paint should come back nearly as they were.
    const QRect untouched(30, 20, 18, 12);
    const int tolerance = kind == "jpeg" ? 4 : 0;  // the WebP here is lossless, and saved so again
    QVERIFY(MaxDifference(back.picture.copy(untouched), loaded.picture.copy(untouched)) <= tolerance);
    // The other half of the check: the painted spot did change, so the canvas was saved and not
    // the picture as loaded.
    QVERIFY(back.picture.pixel(10, 10) != loaded.picture.pixel(10, 10));
}

void tst_Photos::cmykIsConvertedOnceThroughItsProfile_data() {
    QTest::addColumn<bool>("embedded");
    QTest::newRow("its own profile") << true;
    QTest::newRow("no profile: the standard one") << false;
}

// Both rows expect the same pixels, because the profile embedded in the first is the very one the
// program falls back on in the second. Converting twice, or not at all, would give other values.
void tst_Photos::cmykIsConvertedOnceThroughItsProfile() {
    QFETCH(bool, embedded);
    const QByteArray standard = ReadAll(QString::fromLatin1(color_management::kStandardCmykProfile));
    // Stops here with a clear reason when the profile cannot be read; otherwise the comparisons
    // below would fail in a way that says nothing about the cause.
    QVERIFY2(!standard.isEmpty(), "the standard CMYK profile is installed with the program");
    const int width = 40, height = 24;
    QByteArray ink(width * height * 4, '\0');
    // Each ink rises at its own pace, by 21, 28, 35 and 42 a pixel, and wraps at 256. Pixel 10 has
    // the inks 210, 24, 94 and 164, so two swapped channels would show.
    for (int i = 0; i < width * height; ++i)
        for (int c = 0; c < 4; ++c) ink[4 * i + c] = char((i * (c + 3) * 7) % 256);
    const QByteArray file = CmykJpeg(ink, width, height, embedded ? standard : QByteArray());
    writeFile("cmyk.jpg", file);
    const LoadedPicture loaded = ReadPicture(folderFile("cmyk.jpg"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QVERIFY(loaded.file.fromCmyk);
    // The expected picture starts from the inks decoded from the file, not from `ink`: the JPEG
    // has already altered those a little. With the same start on both sides the comparison can be
    // exact.
    QCOMPARE(loaded.picture, CmykToSrgb(DecodedCmyk(file), width, height, standard));
    // from then on the picture is sRGB, and says so when saved
    QCOMPARE(loaded.file.iccProfile, color_management::SrgbProfile());
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile("rgb.png"), loaded.file), QString());
    QCOMPARE(IccOf(ReadAll(folderFile("rgb.png"))), color_management::SrgbProfile());
}

void tst_Photos::transparencyIsKeptAndNeverPainted() {
    // One colour everywhere, under alpha 77 on the left and under 0 to 232 from top to bottom on
    // the right, so row 0 has a colour that nothing shows. Such pixels reveal a detour through
    // premultiplied values: 19 at alpha 77 becomes 6, and 6 * 255 / 77 comes back as 20.
    QImage straight(40, 30, QImage::Format_RGBA8888);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) straight.setPixel(x, y, qRgba(19, 32, 23, x < 20 ? 77 : (y * 8) % 256));
    QString problem;
    writeFile("glass.png", EncodePng(straight, {}, {}, &problem));
    const LoadedPicture loaded = ReadPicture(folderFile("glass.png"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.picture, straight);  // straight colours, not multiplied by their alpha
    PaintingDocument document;
    document.setPicture(loaded.picture, folderFile("glass.png"), loaded.file);
    QVERIFY(document.hasAlpha());
    document.beginEdit();
    document.stamp({false, 30, 30, 30, 12, 6}, 15, 15);
    document.endEdit();
    const QImage& canvas = document.canvas();
    // The expected red is 19 + 150 = 169, well below 255, so no clamping hides a wrong sum. The
    // alpha there is 77, and the glow is added in full rather than scaled by it.
    QCOMPARE(qRed(canvas.pixel(15, 15)), 19 + 5 * 30);  // the colour gains the glow
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) QCOMPARE(qAlpha(canvas.pixel(x, y)), qAlpha(straight.pixel(x, y)));
    // a preview keeps it too
    const QImage preview = document.stampedCopy({false, 30, 30, 30, 12, 6}, 25, 15, QRect(10, 5, 30, 20));
    // The preview covers the rectangle that starts at (10, 5), so its pixel (15, 10) is the
    // picture's (25, 15), where the alpha is 15 * 8 = 120.
    QCOMPARE(qAlpha(preview.pixel(15, 10)), qAlpha(straight.pixel(25, 15)));
    // kept by the kinds that hold it
    for (const char* kind : {"png", "tiff", "webp"}) {
        const QString target = QStringLiteral("kept.") + kind;
        QString report;
        QCOMPARE(PictureSaver::save(canvas, folderFile(target), PictureFile::of(document.pictureFile()), &report),
                 QString());
        QVERIFY2(report.contains("transparency"), qPrintable(report));
        const LoadedPicture back = ReadPicture(folderFile(target));
        QCOMPARE(back.picture.format(), QImage::Format_RGBA8888);
        // lossy WebP keeps the alpha, and the colour as closely as its quality does
        if (QByteArray(kind) != "webp") QCOMPARE(back.picture, canvas);
        // Checked pixel by pixel for all three kinds, since the alpha has to be exact even in the
        // WebP, whose colours are not compared.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) QCOMPARE(qAlpha(back.picture.pixel(x, y)), qAlpha(canvas.pixel(x, y)));
    }
    // a JPEG holds none: composed over black, as the report says
    QString report;
    QCOMPARE(PictureSaver::save(canvas, folderFile("flat.jpg"), PictureFile::of(document.pictureFile()), &report),
             QString());
    QVERIFY2(report.contains("transparency composed over black"), qPrintable(report));
    const QImage flat = ReadPicture(folderFile("flat.jpg")).picture;
    // The colour 19 at alpha 77 over black is 19 * 77 / 255 = 5, give or take the JPEG's own loss.
    // The point (5, 5) is about 14 pixels from the stamp's centre, beyond its radius of 12, so no
    // glow enters the sum.
    QVERIFY(std::abs(qRed(flat.pixel(5, 5)) - 19 * 77 / 255) <= 3);
}

void tst_Photos::sixteenBitsArePaintedAndSavedWithEight() {
    // The largest values are 31 * 2000 = 62000 and 19 * 3000 = 57000, within the 65535 a channel
    // can hold. Most lie between two 8-bit levels, so the rounding matters: 2000 / 257 is 7.8, and
    // Qt's conversion is the reference for what that becomes.
    QImage deep(32, 20, QImage::Format_RGBX64);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 32; ++x) deep.setPixelColor(x, y, QColor::fromRgba64(x * 2000, y * 3000, 40000));
    writeFile("deep.png", WithQt(deep, "png"));
    const LoadedPicture loaded = ReadPicture(folderFile("deep.png"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    // Describes the file and not the picture in memory, which is down to eight bits by now; the
    // next line checks that.
    QCOMPARE(loaded.file.bitsPerChannel, 16);
    QCOMPARE(loaded.picture, deep.convertToFormat(QImage::Format_RGBX8888));
}

void tst_Photos::aJpegKeepsItsQualitySubsamplingAndProgression() {
    // None of the three values is the default that the save from another kind shows below, so each
    // has to come from the file.
    const JpegSettings progressive{85, JpegSettings::Chroma::Half422, true};
    writeFile("p.jpg", Jpeg(Photo(64, 48), progressive));
    const LoadedPicture loaded = ReadPicture(folderFile("p.jpg"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.jpeg, progressive);
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile("again.jpg"), loaded.file, &report), QString());
    QCOMPARE(report, QStringLiteral("JPEG, quality 85, 4:2:2, progressive"));
    QCOMPARE(ReadPicture(folderFile("again.jpg")).file.jpeg, progressive);
    // from another kind: quality 90, 4:2:0
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile("from.jpg"), PictureFile{}, &report), QString());
    QCOMPARE(report, QStringLiteral("JPEG, quality 90, 4:2:0"));
    // the estimate finds each quality the standard tables were scaled to
    for (int quality : {10, 50, 75, 90, 95, 100}) {
        // The size of the picture makes no difference to its quantiser tables, from which the
        // quality is found, so 16 by 16 pixels are enough.
        writeFile("q.jpg", Jpeg(Photo(16, 16), {quality, JpegSettings::Chroma::Quarter420, false}));
        QCOMPARE(ReadPicture(folderFile("q.jpg")).file.jpeg.quality, quality);
    }
}

void tst_Photos::heifAndAvifAreReadWhereTheirDecodersAre_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::newRow("heic") << int(heif_compression_HEVC) << QSize(64, 48);
    QTest::newRow("avif") << int(heif_compression_AV1) << QSize(64, 48);
    // coded at sides rounded up to whole coding blocks, beyond the sides the file declares
    QTest::newRow("heic of odd sides") << int(heif_compression_HEVC) << QSize(301, 203);
    QTest::newRow("avif of odd sides") << int(heif_compression_AV1) << QSize(301, 203);
}

// Needs an encoder to make its input and a decoder to read it, and libheif may have been built
// with either, both or neither. Without the encoder the test is skipped; without the decoder the
// read must fail and say why; with both the picture goes there and back.
void tst_Photos::heifAndAvifAreReadWhereTheirDecodersAre() {
    QFETCH(int, format);
    QFETCH(QSize, size);
    // smooth, as a photo is: the encoder's chroma subsampling blurs only sharp edges
    QImage photo(size, QImage::Format_RGBX8888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            photo.setPixel(
                x, y, qRgb(60 + x * 64 / size.width(), 80 + y * 48 / size.height(), 100 + x / 6 + y / 5));
    const QByteArray file = Heif(photo, heif_compression_format(format));
    if (file.isEmpty()) QSKIP("libheif has no encoder for this kind here to make a test file");
    // The AVIF rows use this name as well, so the reader has to tell the kind from the bytes and
    // not from the ending. The extension checked further down shows that it did.
    writeFile("phone.heic", file);
    const LoadedPicture loaded = ReadPicture(folderFile("phone.heic"));
    // A missing decoder is a normal state of an installation, so the user must be told that this
    // is the cause and not that the file is broken.
    if (!heif_have_decoder_for_format(heif_compression_format(format))) {
        QVERIFY(!loaded.ok());
        QVERIFY2(loaded.problem.contains("decoder"), qPrintable(loaded.problem));
        return;
    }
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.picture.size(), photo.size());
    // The fixture is lossy and has passed through YUV and back, so some levels of difference are
    // expected. A wrong matrix or range would shift the colours by far more than 8.
    QVERIFY2(MaxDifference(loaded.picture, photo) <= 8, qPrintable(QString::number(MaxDifference(loaded.picture, photo))));
    QVERIFY(LooksLikePicture(folderFile("phone.heic")));
    // and it comes back as what it was
    if (!CanEncodeHeif(format == heif_compression_AV1)) return;
    const QString again = "again." + PictureSaver::extensionFor(loaded.file.format);
    QVERIFY(again.endsWith(format == heif_compression_AV1 ? ".avif" : ".heic"));
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile(again), loaded.file, &report), QString());
    // The fixture was made at quality 95 and is saved at 80, so the quality is not one of the
    // things a HEIC or AVIF hands on.
    QVERIFY2(report.startsWith(format == heif_compression_AV1 ? "AVIF, quality 80" : "HEIC, quality 80"), qPrintable(report));
    const LoadedPicture back = ReadPicture(folderFile(again));
    QVERIFY2(back.ok(), qPrintable(back.problem));
    QCOMPARE(back.file.format, loaded.file.format);
    QVERIFY2(MaxDifference(back.picture, loaded.picture) <= 8,
             qPrintable(QString::number(MaxDifference(back.picture, loaded.picture))));
}

void tst_Photos::heifAndAvifAreWrittenAtEverySize_data() {
    QTest::addColumn<bool>("avif");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("alpha");
    // odd and tiny sizes too: the encoders work in blocks, and a picture must come back at its own size
    for (const bool avif : {false, true})
        for (const QSize size : {QSize(1, 1), QSize(2, 2), QSize(8, 8), QSize(3, 5), QSize(17, 16), QSize(64, 48),
                                 QSize(63, 47), QSize(1, 40)})
            for (const bool alpha : {false, true})
                QTest::addRow("%s %dx%d%s", avif ? "avif" : "heic", size.width(), size.height(), alpha ? " alpha" : "")
                    << avif << size << alpha;
}

// Saves a picture that has no original behind it, so everything but the pixels is left to the
// defaults, and then asks for the same size, the same presence of alpha and nearly the same
// colours.
void tst_Photos::heifAndAvifAreWrittenAtEverySize() {
    QFETCH(bool, avif);
    QFETCH(QSize, size);
    QFETCH(bool, alpha);
    if (!CanEncodeHeif(avif)) QSKIP("libheif has no encoder for this kind here");
    // The format alone says whether there is an alpha channel. The alpha rows also fill it with
    // 100 to 199, so that even the picture of one pixel, with alpha 100, is truly translucent.
    QImage picture(size, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixelColor(x, y, QColor(120 + x % 40, 90 + y % 50, 60, alpha ? 100 + (x + y) % 100 : 255));
    const QString name = QStringLiteral("small.") + (avif ? "avif" : "heic");
    QCOMPARE(PictureSaver::save(picture, folderFile(name)), QString());
    const LoadedPicture back = ReadPicture(folderFile(name));
    QVERIFY2(back.ok(), qPrintable(back.problem));
    QCOMPARE(back.picture.size(), size);
    // Holds in both directions: an opaque picture must not come back with an alpha channel it
    // never had.
    QCOMPARE(back.picture.hasAlphaChannel(), alpha);
    QVERIFY2(MaxDifference(back.picture, picture) <= 12, qPrintable(QString::number(MaxDifference(back.picture, picture))));
}

void tst_Photos::heifAndAvifSayWhatColoursTheyHold_data() {
    QTest::addColumn<bool>("avif");
    QTest::addColumn<bool>("profiled");
    for (const bool avif : {false, true})
        for (const bool profiled : {false, true})
            QTest::addRow("%s %s", avif ? "avif" : "heic", profiled ? "with a profile" : "in sRGB") << avif << profiled;
}

// A picture with a colour profile carries it; one without says it is sRGB in an AVIF's colour box (full
// range, and the matrix the colours were converted with), where it said "unspecified" and readers
// guessed. A HEIC without a profile has no colour box, as libheif's own encoder writes it: Apple's
// readers show a HEIC with one wrongly.
void tst_Photos::heifAndAvifSayWhatColoursTheyHold() {
    QFETCH(bool, avif);
    QFETCH(bool, profiled);
    if (!CanEncodeHeif(avif)) QSKIP("libheif has no encoder for this kind here");
    PictureFile source;
    if (profiled) source.iccProfile = WideGamutProfile();
    const QString name = QStringLiteral("photo.") + (avif ? "avif" : "heic");
    QCOMPARE(PictureSaver::save(Photo(64, 48), folderFile(name), source), QString());
    const QByteArray bytes = ReadAll(folderFile(name));
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    // libheif reads straight from `bytes` here and keeps no copy, so the array must stay alive and
    // unchanged until the context is freed.
    QCOMPARE(heif_context_read_from_memory_without_copy(context, bytes.constData(), size_t(bytes.size()), nullptr).code,
             heif_error_Ok);
    QCOMPARE(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    // The size is 0 when the file has no ICC profile; the array is then empty and the call that
    // fills it is left out.
    QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
    if (!icc.isEmpty()) heif_image_handle_get_raw_color_profile(handle, icc.data());
    heif_color_profile_nclx* nclx = nullptr;
    const bool hasNclx = heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx;
    // The four values are copied out now, because the structure they come from is freed before
    // anything is compared. The order is primaries, transfer curve, matrix, range, and the
    // expected list below has to follow it.
    const QList<int> described = hasNclx ? QList<int>{nclx->color_primaries, nclx->transfer_characteristics,
                                                      nclx->matrix_coefficients, nclx->full_range_flag}
                                         : QList<int>{};
    heif_nclx_color_profile_free(nclx);
    // Everything needed has been copied, so the libheif objects can go before the first check on
    // their contents. A failing QCOMPARE returns from the function at once and would otherwise
    // leave them behind.
    heif_image_handle_release(handle);
    heif_context_free(context);
    if (profiled) {
        QCOMPARE(int(type), int(heif_color_profile_type_prof));
        QCOMPARE(icc, source.iccProfile);
        // One description of the colours and not two: with a profile in the file, a second
        // statement beside it could contradict it.
        QVERIFY(!hasNclx);
    } else if (avif) {
        QCOMPARE(int(type), int(heif_color_profile_type_nclx));
        // BT.709 primaries, the sRGB curve, the BT.601 matrix, full range
        QCOMPARE(described, (QList<int>{1, 13, 6, 1}));
    } else {
        QCOMPARE(int(type), int(heif_color_profile_type_not_present));
    }
    const LoadedPicture back = ReadPicture(folderFile(name));
    QVERIFY2(back.ok(), qPrintable(back.problem));
    // Without a profile in the source this asks for an empty one, so the reader must not make up
    // an sRGB profile for such a file.
    QCOMPARE(back.file.iccProfile, source.iccProfile);
}

void tst_Photos::metadataGoesIntoEveryKindThatHoldsIt_data() {
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("iptc");
    QTest::newRow("jpeg") << QByteArray("jpeg") << true;
    QTest::newRow("png") << QByteArray("png") << true;
    QTest::newRow("tiff") << QByteArray("tiff") << true;
    QTest::newRow("webp") << QByteArray("webp") << false;
    // The rows for HEIC and AVIF exist only where libheif can write them, so they are missing from
    // the results rather than shown as skipped.
    if (CanEncodeHeif(false)) QTest::newRow("heic") << QByteArray("heif") << false;
    if (CanEncodeHeif(true)) QTest::newRow("avif") << QByteArray("avif") << false;
}

void tst_Photos::metadataGoesIntoEveryKindThatHoldsIt() {
    QFETCH(QByteArray, kind);
    QFETCH(bool, iptc);
    // Orientation 6 on a 48 by 32 JPEG makes the upright picture 32 by 48. That is where the width
    // of 32 below comes from, and it would be 48 if the tags had been copied unchanged.
    writeFile("photo.jpg", WithTags(Jpeg(Photo(48, 32), kFine), {6, true, {}}));
    const LoadedPicture loaded = ReadPicture(folderFile("photo.jpg"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.metadata.value("Exif.Image.Make"), kMake);
    const QString target = "saved." + PictureSaver::extensionFor(kind);
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile(target), loaded.file), QString());
    const QByteArray saved = ReadAll(folderFile(target));
    QCOMPARE(TagOf(saved, "Exif.Image.Make"), kMake);
    QCOMPARE(TagOf(saved, "Exif.Photo.DateTimeOriginal"), kTaken);
    QCOMPARE(TagOf(saved, "Exif.Image.Orientation"), QStringLiteral("1"));
    // In a TIFF the width is a tag of the image itself, so it is looked for there, and the EXIF
    // dimension that the other kinds carry must be absent.
    QCOMPARE(TagOf(saved, kind == "tiff" ? "Exif.Image.ImageWidth" : "Exif.Photo.PixelXDimension"), QStringLiteral("32"));
    if (kind == "tiff") QCOMPARE(TagOf(saved, "Exif.Photo.PixelXDimension"), QString());  // not for TIFF
    QVERIFY(TagOf(saved, "Xmp.dc.title").contains(kTitle));
    if (iptc) QCOMPARE(TagOf(saved, "Iptc.Application2.Caption"), kCaption);
    QVERIFY(!HasThumbnail(saved));
    // and it reads back upright, not turned again
    QCOMPARE(ReadPicture(folderFile(target)).picture.size(), QSize(32, 48));
}

void tst_Photos::tiffsOfEveryLayoutAreReadAndSavedWhole_data() {
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("photometric");
    QTest::addColumn<int>("extraSample");
    QTest::addColumn<int>("planar");
    QTest::addColumn<int>("tile");
    const int rgb = PHOTOMETRIC_RGB, grey = PHOTOMETRIC_MINISBLACK, contig = PLANARCONFIG_CONTIG;
    const int straight = EXTRASAMPLE_UNASSALPHA;
    // An extra sample of -1 means there is none, and a tile of 0 means the picture is stored in
    // strips. Other tile values are the side of a square tile, which TIFF requires to be a
    // multiple of 16.
    QTest::newRow("8-bit RGB") << 3 << 8 << rgb << -1 << contig << 0;
    QTest::newRow("16-bit RGB") << 3 << 16 << rgb << -1 << contig << 0;
    QTest::newRow("8-bit RGBA, straight") << 4 << 8 << rgb << straight << contig << 0;
    QTest::newRow("16-bit RGBA, straight") << 4 << 16 << rgb << straight << contig << 0;
    QTest::newRow("8-bit RGBA, premultiplied") << 4 << 8 << rgb << int(EXTRASAMPLE_ASSOCALPHA) << contig << 0;
    QTest::newRow("8-bit RGBA, alpha unsaid") << 4 << 8 << rgb << int(EXTRASAMPLE_UNSPECIFIED) << contig << 0;
    QTest::newRow("8-bit grey") << 1 << 8 << grey << -1 << contig << 0;
    QTest::newRow("16-bit grey") << 1 << 16 << grey << -1 << contig << 0;
    QTest::newRow("8-bit grey, white is zero") << 1 << 8 << int(PHOTOMETRIC_MINISWHITE) << -1 << contig << 0;
    QTest::newRow("8-bit grey and alpha") << 2 << 8 << grey << straight << contig << 0;
    QTest::newRow("8-bit RGB in planes") << 3 << 8 << rgb << -1 << int(PLANARCONFIG_SEPARATE) << 0;
    QTest::newRow("16-bit RGBA in planes") << 4 << 16 << rgb << straight << int(PLANARCONFIG_SEPARATE) << 0;
    QTest::newRow("8-bit RGB in tiles") << 3 << 8 << rgb << -1 << contig << 32;
    QTest::newRow("8-bit RGBA in tiles and planes") << 4 << 8 << rgb << straight << int(PLANARCONFIG_SEPARATE) << 16;
}

// Every layout is read into the canvas as Qt would convert the same values, the colour under transparent
// pixels included, and saved so that it reads back the same.
void tst_Photos::tiffsOfEveryLayoutAreReadAndSavedWhole() {
    QFETCH(int, samples);
    QFETCH(int, bits);
    QFETCH(int, photometric);
    QFETCH(int, extraSample);
    QFETCH(int, planar);
    QFETCH(int, tile);
    TiffFixture f;
    f.width = 70, f.height = 45;  // not whole tiles
    f.samples = samples, f.bits = bits, f.photometric = photometric, f.extraSample = extraSample;
    f.planar = planar, f.tile = tile;
    // With two or four samples the last one is alpha. `associated` means that the colours are
    // stored multiplied by it. Alpha of the unsaid kind is not counted as associated, so the test
    // expects it to be read as straight.
    const bool alpha = samples == 2 || samples == 4, associated = extraSample == EXTRASAMPLE_ASSOCALPHA;
    const int top = bits == 16 ? 65535 : 255;
    // alpha is 0 on every seventh column, the colour there as bright as anywhere
    f.sample = [&](int x, int y, int s) {
        // In columns 0, 7, 14 and so on nothing shows, and elsewhere the alpha runs through the
        // whole range of the sample.
        const int alphaValue = x % 7 == 0 ? 0 : (x * 37 + y * 11) % (top + 1);
        if (alpha && s == samples - 1) return alphaValue;
        // The third term sets the channels apart: with 8 bits 40000 % 256 is 64, so green is 64
        // above red before wrapping. A reader that mixed up planes or channels would be found out.
        const int value = (x * 997 + y * 611 + s * 40000) % (top + 1);
        // Multiplying keeps the colour at or below the alpha, as premultiplied pixels must be.
        // Only an 8-bit row uses this; with 16 bits the product could reach 65535 * 65535, too
        // much for an int.
        return associated ? value * alphaValue / top : value;
    };
    QVERIFY(tiff_fixtures::WriteTiff(folderFile("layout.tif"), f));
    // what Qt makes of the same values
    QImage expected(f.width, f.height, bits == 16 ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    if (associated) expected = QImage(f.width, f.height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            int c[3];
            // A grey picture has its one value in all three channels; sample 1, where there is
            // one, is its alpha and no colour.
            for (int s = 0; s < 3; ++s) c[s] = f.sample(x, y, samples >= 3 ? s : 0);
            // In this kind 0 is white, so the value is turned round: 0 becomes 255 and 255 becomes
            // 0.
            if (photometric == PHOTOMETRIC_MINISWHITE) c[0] = c[1] = c[2] = top - c[0];
            const int a = alpha ? f.sample(x, y, samples - 1) : top;
            // Eight-bit values are copied as raw bytes, since setPixelColor on the premultiplied
            // image would multiply them by the alpha a second time. The 16-bit image is straight
            // and can be set by colour.
            if (bits == 16)
                expected.setPixelColor(x, y, QColor::fromRgba64(quint16(c[0]), quint16(c[1]), quint16(c[2]), quint16(a)));
            else
                std::memcpy(expected.scanLine(y) + 4 * x, std::array<uchar, 4>{uchar(c[0]), uchar(c[1]), uchar(c[2]), uchar(a)}.data(), 4);
        }
    // Opaque layouts are expected without an alpha channel, and the comparison of formats below
    // checks that the reader chose the same.
    expected.convertTo(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    const LoadedPicture loaded = ReadPicture(folderFile("layout.tif"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.format, QByteArray("tiff"));
    QCOMPARE(loaded.file.bitsPerChannel, bits);
    QCOMPARE(loaded.picture.format(), expected.format());
    QCOMPARE(loaded.picture, expected);
    if (alpha && !associated) {
        // colour kept where nothing shows
        QCOMPARE(qAlpha(loaded.picture.pixel(14, 3)), 0);
        // Columns 14 and 21 both have alpha 0 but different colours: with 8 bits the first sample
        // is 15791 % 256 = 175 in one and 22770 % 256 = 242 in the other. Had the colour been
        // cleared under transparency, both would be equal.
        QVERIFY(loaded.picture.pixel(14, 3) != loaded.picture.pixel(21, 3));
    }
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile("saved.tif"), loaded.file, &report), QString());
    QCOMPARE(report.contains("transparency"), alpha);
    const tiff_fixtures::TiffTags tags = tiff_fixtures::ReadTags(folderFile("saved.tif"));
    // The canvas is always RGB, so a grey original is saved with three samples, or four with
    // alpha. The alpha is written as straight, whatever the original declared.
    QCOMPARE(tags.samples, alpha ? 4 : 3);
    QCOMPARE(tags.extraSample, alpha ? int(EXTRASAMPLE_UNASSALPHA) : -1);
    QCOMPARE(ReadPicture(folderFile("saved.tif")).picture, loaded.picture);
}

void tst_Photos::aTiffKeepsItsCompressionAndPredictor_data() {
    QTest::addColumn<QByteArray>("kind");  // of the original
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("predictor");
    QTest::addColumn<bool>("tagged");
    QTest::addColumn<QString>("saved");  // as the report says
    // Predictor 2 stores each sample as its difference from the one to its left, and 1 means no
    // predictor. The report names a predictor only where there is one.
    const QByteArray tiff("tiff");
    QTest::newRow("LZW, predictor 2") << tiff << int(COMPRESSION_LZW) << 2 << false << "LZW, predictor 2";
    QTest::newRow("LZW, predictor 2, with EXIF, XMP and IPTC") << tiff << int(COMPRESSION_LZW) << 2 << true
                                                               << "LZW, predictor 2";
    QTest::newRow("LZW") << tiff << int(COMPRESSION_LZW) << 1 << false << "LZW";
    QTest::newRow("Deflate, predictor 2") << tiff << int(COMPRESSION_ADOBE_DEFLATE) << 2 << false
                                          << "Deflate, predictor 2";
    QTest::newRow("Deflate") << tiff << int(COMPRESSION_ADOBE_DEFLATE) << 1 << false << "Deflate";
    QTest::newRow("PackBits") << tiff << int(COMPRESSION_PACKBITS) << 1 << false << "PackBits";
    QTest::newRow("uncompressed") << tiff << int(COMPRESSION_NONE) << 1 << false << "uncompressed";
    // a lossy TIFF, and a picture from another kind, are saved without loss by the default
    QTest::newRow("JPEG in TIFF") << tiff << int(COMPRESSION_JPEG) << 1 << false << "LZW, predictor 2";
    QTest::newRow("from a PNG") << QByteArray("png") << 0 << 1 << false << "LZW, predictor 2";
}

// A TIFF comes back compressed as it was, about as large (the predictor is what makes LZW small on a
// photo); a lossy or foreign original gets a lossless default.
void tst_Photos::aTiffKeepsItsCompressionAndPredictor() {
    QFETCH(QByteArray, kind);
    QFETCH(int, compression);
    QFETCH(int, predictor);
    QFETCH(bool, tagged);
    QFETCH(QString, saved);
    // a smooth photo with grain, as a scan or a camera gives
    TiffFixture f;
    f.width = 320, f.height = 200;
    f.compression = compression, f.predictor = predictor;
    f.sample = [](int x, int y, int s) {
        // The top three bits add a grain of 0 to 7, and `s` takes part so that each channel has
        // its own. Towards the lower right corner the sum passes 255 (red reaches 40 + 159 + 66 =
        // 265) and is held there.
        const quint32 grain = (quint32(x) * 2654435761u ^ quint32(y) * 40503u ^ quint32(s) * 97u) >> 29;
        return int(std::min<quint32>(255, quint32(40 + x / 2 + y / 3 + s * 20) + grain));
    };
    QString original = folderFile("original.tif");
    if (kind == "png") {
        QImage photo(f.width, f.height, QImage::Format_RGBX8888);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) photo.setPixel(x, y, qRgb(f.sample(x, y, 0), f.sample(x, y, 1), f.sample(x, y, 2)));
        original = folderFile("original.png");
        QString problem;
        writeFile("original.png", EncodePng(photo, {}, {}, &problem));
    } else {
        QVERIFY(tiff_fixtures::WriteTiff(original, f));
    }
    // Replaces the original by the same file with tags, before it is read and before its size is
    // taken, so the ratio below counts the metadata on both sides.
    if (tagged) writeFile("original.tif", WithTags(ReadAll(original), {0, false, {}}));
    const LoadedPicture loaded = ReadPicture(original);
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile("saved.tif"), loaded.file, &report), QString());
    QCOMPARE(report, "TIFF, " + saved);
    const tiff_fixtures::TiffTags tags = tiff_fixtures::ReadTags(folderFile("saved.tif"));
    // The two cases that do not keep the original's compression are the JPEG inside a TIFF, which
    // would lose quality again with every save, and the PNG, which has no TIFF settings to hand
    // on.
    const bool same = kind == "tiff" && compression != COMPRESSION_JPEG;
    QCOMPARE(tags.compression, same ? compression : int(COMPRESSION_LZW));
    QCOMPARE(tags.predictor, same ? predictor : 2);
    if (same) {
        const double ratio = double(QFileInfo(folderFile("saved.tif")).size()) / double(QFileInfo(original).size());
        // Five percent leaves room for small differences in how the file is laid out, but not for
        // a predictor that is named in the tags and was never applied.
        QVERIFY2(ratio <= 1.05, qPrintable(QString::number(ratio)));
    }
    if (tagged) {
        const QByteArray bytes = ReadAll(folderFile("saved.tif"));
        QCOMPARE(TagOf(bytes, "Exif.Image.Make"), kMake);
        QVERIFY(TagOf(bytes, "Xmp.dc.title").contains(kTitle));
        QCOMPARE(TagOf(bytes, "Iptc.Application2.Caption"), kCaption);
    }
    // Compared with what was loaded and not with the fixture's formula, because the JPEG row had
    // lost some of its values before the reader saw them.
    QCOMPARE(ReadPicture(folderFile("saved.tif")).picture, loaded.picture);
}

void tst_Photos::aLossyWebpComesBackAtItsQuality_data() {
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("preset");
    QTest::newRow("quality 80") << 80 << int(WEBP_PRESET_DEFAULT);
    QTest::newRow("quality 50") << 50 << int(WEBP_PRESET_DEFAULT);
    QTest::newRow("quality 95") << 95 << int(WEBP_PRESET_DEFAULT);
    QTest::newRow("quality 75, photo preset") << 75 << int(WEBP_PRESET_PHOTO);  // stronger noise shaping
    QTest::newRow("quality 85, text preset") << 85 << int(WEBP_PRESET_TEXT);    // none, one segment
}

// A lossy WebP is saved again at the quality it was made with, as its quantisers tell: about as large as
// a plain re-encode at that quality, not at a fixed one.
void tst_Photos::aLossyWebpComesBackAtItsQuality() {
    QFETCH(int, quality);
    QFETCH(int, preset);
    writeFile("photo.webp", Webp(GrainyPhoto(320, 240), quality, false, WebPPreset(preset)));
    const LoadedPicture loaded = ReadPicture(folderFile("photo.webp"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.format, QByteArray("webp"));
    QVERIFY(!loaded.file.webp.lossless);
    // A WebP does not record its quality; the number is worked out from the quantisers, so it may
    // be off by a step or two.
    QVERIFY2(std::abs(loaded.file.webp.quality - quality) <= 2, qPrintable(QString::number(loaded.file.webp.quality)));
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile("saved.webp"), loaded.file, &report), QString());
    QCOMPARE(report, QStringLiteral("WebP, quality %1").arg(loaded.file.webp.quality));
    // The yardstick encodes the same loaded pixels at the quality the original was really made
    // with, not at the estimate, so an estimate that is far off shows up in the size.
    const double plain = double(Webp(loaded.picture.convertToFormat(QImage::Format_RGBA8888), quality, false).size());
    const double ratio = double(QFileInfo(folderFile("saved.webp")).size()) / plain;
    // Bounded on both sides, from about 0.95 to 1.05: a larger file means the quality was raised
    // for nothing, a smaller one that it was lowered.
    QVERIFY2(ratio >= 1 / 1.05 && ratio <= 1.05, qPrintable(QString::number(ratio)));
    QCOMPARE(ReadPicture(folderFile("saved.webp")).file.webp.lossless, false);
}

// Transparent pixels keep their colour through a lossless WebP, read and written.
void tst_Photos::aLosslessWebpKeepsTheColourUnderTransparency() {
    QImage hidden = GrainyPhoto(64, 48);
    // Every third column gets a colour of its own, with alpha 0 where x is odd and 128 where it is
    // even. At (3, 5) that is the colour (197, 35, 99) with alpha 0, the pixel checked below.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; x += 3) hidden.setPixel(x, y, qRgba(200 - x, 30 + y, 99, x % 2 ? 0 : 128));
    // For a lossless WebP the quality of 75 is the effort spent on compression and takes nothing
    // from the pixels.
    writeFile("glass.webp", Webp(hidden, 75, true));
    const LoadedPicture loaded = ReadPicture(folderFile("glass.webp"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QVERIFY(loaded.file.webp.lossless);
    QCOMPARE(loaded.picture, hidden);
    QCOMPARE(qAlpha(loaded.picture.pixel(3, 5)), 0);
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile("saved.webp"), loaded.file, &report), QString());
    QCOMPARE(report, QStringLiteral("WebP, lossless, with transparency"));
    QCOMPARE(ReadPicture(folderFile("saved.webp")).picture, hidden);
}

// The profile, EXIF and XMP go into a WebP's own chunks, and come back from one WebP to the next.
void tst_Photos::aWebpKeepsItsProfileExifAndXmp() {
    const QByteArray icc = WideGamutProfile();
    // A JPEG is the start because the fixtures can give it a profile and tags in one go.
    // Orientation 6 makes the 48 by 32 pixels stand 32 by 48.
    writeFile("photo.jpg", WithTags(Jpeg(Photo(48, 32), kFine, icc), {6, true, {}}));
    LoadedPicture loaded = ReadPicture(folderFile("photo.jpg"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile("first.webp"), loaded.file, &report), QString());
    QVERIFY2(report.contains("its IPTC data is left out: WebP holds none"), qPrintable(report));
    loaded = ReadPicture(folderFile("first.webp"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QCOMPARE(loaded.file.iccProfile, icc);
    QCOMPARE(loaded.picture.size(), QSize(32, 48));
    // This second save starts from a WebP, so the profile and tags can only be there if the reader
    // took them out of the first file's chunks. The first save alone would test just the writer.
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile("second.webp"), loaded.file), QString());
    const QByteArray saved = ReadAll(folderFile("second.webp"));
    QCOMPARE(IccOf(saved), icc);
    QCOMPARE(TagOf(saved, "Exif.Image.Make"), kMake);
    QCOMPARE(TagOf(saved, "Exif.Image.Orientation"), QStringLiteral("1"));
    QVERIFY(TagOf(saved, "Xmp.dc.title").contains(kTitle));
    QVERIFY(!HasThumbnail(saved));
    // The size would be 48 by 32 if the orientation had been applied once more on the way.
    QCOMPARE(ReadPicture(folderFile("second.webp")).picture.size(), QSize(32, 48));
}

void tst_Photos::aJpegKeepsItsKindOfHuffmanTables_data() {
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("optimised");
    QTest::newRow("optimised tables") << QByteArray("jpeg") << true;
    QTest::newRow("standard tables") << QByteArray("jpeg") << false;
    QTest::newRow("from a PNG") << QByteArray("png") << false;
}

// Tables made for the picture where the original had them, and no larger than it unpainted; the standard
// ones, quicker to write, where it had those.
void tst_Photos::aJpegKeepsItsKindOfHuffmanTables() {
    QFETCH(QByteArray, kind);
    QFETCH(bool, optimised);
    const QString original = folderFile("original." + QString::fromLatin1(kind));
    const QImage photo = GrainyPhoto(320, 240).convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, kind);
    // Both settings have to be made before the write. The PNG row leaves the writer as it is,
    // since neither says anything about the JPEG that will be saved from it.
    if (kind == "jpeg") writer.setQuality(85), writer.setOptimizedWrite(optimised);
    QVERIFY(writer.write(photo));
    writeFile(QFileInfo(original).fileName(), bytes);
    const LoadedPicture loaded = ReadPicture(original);
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    if (kind == "jpeg") QCOMPARE(loaded.file.jpeg.optimizedHuffman, optimised);
    QString report;
    QCOMPARE(PictureSaver::save(loaded.picture, folderFile("saved.jpg"), loaded.file, &report), QString());
    // For the PNG row `optimised` is false, so this also pins down the default: standard tables
    // when there is no original JPEG to follow.
    QCOMPARE(report.contains("optimised Huffman tables"), optimised);
    QCOMPARE(ReadPicture(folderFile("saved.jpg")).file.jpeg.optimizedHuffman, optimised);
    if (optimised) {
        // The saved file may be at most 3 percent larger than the original, whose pixels it
        // encodes again with the same settings. Falling back to the standard tables would make it
        // larger.
        const double ratio = double(QFileInfo(folderFile("saved.jpg")).size()) / double(bytes.size());
        QVERIFY2(ratio <= 1.03, qPrintable(QString::number(ratio)));
    }
}

void tst_Photos::aJpegIsWrittenWholeAtEverySize_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<JpegSettings>("settings");
    using Chroma = JpegSettings::Chroma;
    QTest::newRow("one pixel") << QSize(1, 1) << JpegSettings{90, Chroma::Quarter420, false};
    // The pictures are noise, so the files grow with the number of pixels: 40 by 30 has 3600 bytes
    // of colour and 900 by 700 has 1890000. Changing a size here may move a row to the other side
    // of the buffer limit its name speaks of.
    QTest::newRow("within the first buffer") << QSize(40, 30) << JpegSettings{75, Chroma::Full444, false};
    QTest::newRow("just past it") << QSize(260, 260) << JpegSettings{95, Chroma::Quarter420, false};
    QTest::newRow("grown many times") << QSize(900, 700) << JpegSettings{100, Chroma::Full444, false};
    QTest::newRow("progressive") << QSize(400, 300) << JpegSettings{92, Chroma::Quarter420, true};
    // The braces fill the quality, the chroma and the progressive flag; the kind of Huffman tables
    // is a further field and is set by name.
    JpegSettings optimised{85, Chroma::Full444, false};
    optimised.optimizedHuffman = true;
    QTest::newRow("optimised tables") << QSize(500, 400) << optimised;
}

// The encoder writes into the array it returns, grown as it fills: the file is exactly libjpeg's own,
// nothing cut off at a growth or left over at the end.
void tst_Photos::aJpegIsWrittenWholeAtEverySize() {
    QFETCH(QSize, size);
    QFETCH(JpegSettings, settings);
    const QImage picture = Noise(size.width(), size.height());
    QString problem;
    // The profile is empty because the reference function writes no such marker; with one, the two
    // files could not be equal.
    const QByteArray written = EncodeJpeg(picture, settings, QByteArray(), &problem);
    QCOMPARE(problem, QString());
    const QByteArray expected = ByLibjpegAlone(picture, settings);
    // The lengths come first because a mismatch is then printed as two numbers, which tell a file
    // cut short from one with something left over.
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
    // FF D9 is the marker that ends every complete JPEG.
    QVERIFY(written.endsWith("\xff\xd9"));
}

TAVIK_TEST_CLASS(tst_Photos)
void tst_Photos::eachKindsReportSaysWhatItHasNoPlaceFor_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QStringList>("leftOut");
    const QString overBlack = QStringLiteral("transparency composed over black");
    // These phrases must match the report's wording to the letter, because the test both looks for
    // them and cuts them out. A change to the wording in the program has to be made here too.
    auto noComment = [](const char* kind) { return QStringLiteral("its comment is left out: %1 has no place for one").arg(kind); };
    auto noIptc = [](const char* kind) { return QStringLiteral("its IPTC data is left out: %1 holds none").arg(kind); };
    // An empty list is a claim as well: this kind must report no loss at all.
    QTest::newRow("png") << QByteArray("png") << QStringList();
    QTest::newRow("jpeg") << QByteArray("jpeg") << QStringList{overBlack};
    QTest::newRow("tiff") << QByteArray("tiff") << QStringList{noComment("TIFF")};
    QTest::newRow("webp") << QByteArray("webp") << QStringList{noIptc("WebP"), noComment("WebP")};
    QTest::newRow("bmp") << QByteArray("bmp")
                         << QStringList{overBlack, QStringLiteral("its EXIF, XMP and IPTC are left out: BMP holds none"),
                                        noComment("BMP")};
    if (CanEncodeHeif(false)) QTest::newRow("heic") << QByteArray("heif") << QStringList{noIptc("HEIC"), noComment("HEIC")};
    if (CanEncodeHeif(true)) QTest::newRow("avif") << QByteArray("avif") << QStringList{noIptc("AVIF"), noComment("AVIF")};
    QTest::newRow("ora") << QByteArray("ora") << QStringList();
}

// What a kind holds (its transparency, comments, EXIF, XMP and IPTC) is what its save's report leaves out
// where it cannot: a photo with all of them, saved as each kind.
void tst_Photos::eachKindsReportSaysWhatItHasNoPlaceFor() {
    QFETCH(QByteArray, format);
    QFETCH(QStringList, leftOut);
    writeFile("photo.jpg", WithTags(Jpeg(Photo(24, 16), kFine), {}));
    LoadedPicture loaded = ReadPicture(folderFile("photo.jpg"));
    // If the fixture had no IPTC data, a report that is silent about it would prove nothing, so
    // its presence is checked first.
    QVERIFY2(loaded.ok() && loaded.file.metadata.hasIptc(), qPrintable(loaded.problem));
    // The comment is put into the description by hand, and one translucent pixel is set below, so
    // that the photo has everything a kind might be unable to hold.
    loaded.file.comments = {QByteArray("A comment")};
    QImage picture = loaded.picture.convertToFormat(QImage::Format_RGBA8888);
    picture.setPixelColor(2, 3, QColor(200, 100, 50, 64));
    QString report, problem;
    // encode gives the file's bytes without writing them anywhere; an empty array means failure,
    // with the reason in `problem`.
    QVERIFY2(!PictureSaver::encode(picture, format, loaded.file, &report, &problem).isEmpty(), qPrintable(problem));
    // The two phrases by which a report tells of a loss. They are searched for after the expected
    // ones have been removed, so anything found then is a loss that the row does not list.
    const QStringList every = {QStringLiteral("transparency composed over black"), QStringLiteral("left out")};
    for (const QString& each : leftOut) QVERIFY2(report.contains(each), qPrintable(report));
    // nothing else is said to be lost
    QString rest = report;
    // For a BMP this takes out three phrases, on the transparency, the metadata and the comment.
    // Whatever else the report says, such as the name of the kind, may stay.
    for (const QString& each : leftOut) rest.remove(each);
    for (const QString& each : every) QVERIFY2(!rest.contains(each), qPrintable(report));
}

#include "tst_photos.moc"
