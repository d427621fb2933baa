/*
 * Builds picture files in memory and reads back what a finished one holds. Metadata functions
 * parse a file's bytes through one shared opener, then either query the parsed image or change it,
 * write it and return its whole stream. The JPEG functions drive libjpeg step by step, where the
 * order of calls decides what lands in the file. The colour functions give reference pixels from
 * LittleCMS. Ink uses one convention throughout, so what the CMYK decoder returns can go straight
 * into the CMYK conversion.
 */
#include "photo_fixtures.h"

#include <lcms2.h>

#include <QBuffer>
#include <QImageWriter>
#include <csetjmp>
#include <cstdlib>
#include <exiv2/exiv2.hpp>

extern "C" {
#include <jpeglib.h>
}

namespace photo_fixtures {
namespace {

Exiv2::Image::AutoPtr Open(const QByteArray& file) {
    // A function-local static, so exiv2's XMP parser is set up and its log muted once, before the
    // first image is opened.
    static const bool ready = [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)ready;
    // Throws an exiv2 error when the bytes are of no image type it knows. TagOf and XmpPacketOf
    // turn that into an empty result; the other callers let it through.
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
    image->readMetadata();
    return image;
}

QByteArray Bytes(Exiv2::Image& image) {
    Exiv2::BasicIo& io = image.io();
    // Writing metadata can leave the stream position anywhere, so it is rewound; otherwise the
    // read could miss the start of the file.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf data = io.read(long(io.size()));
    return QByteArray(reinterpret_cast<const char*>(data.pData_), qsizetype(data.size_));
}

QByteArray SmallJpeg() {
    QImage thumb(16, 12, QImage::Format_RGB32);
    thumb.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    thumb.save(&buffer, "jpeg");
    return bytes;
}

// Takes over the profile: the handle is closed here and must not be used afterwards. The first
// save, with no buffer, only asks for the size; the second fills the bytes.
QByteArray Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    cmsSaveProfileToMem(profile, out.data(), &size);
    cmsCloseProfile(profile);
    return out;
}

// The caller owns the handle and must close it.
cmsHPROFILE OpenProfile(const QByteArray& icc) { return cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())); }

}  // namespace

// Metadata already in the file was read by Open, so keys not set here are kept when it is written
// back.
QByteArray WithTags(const QByteArray& file, const Tags& tags) {
    auto image = Open(file);
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = kMake.toStdString();
    exif["Exif.Image.Model"] = "Model 1";
    exif["Exif.Photo.DateTimeOriginal"] = kTaken.toStdString();
    // The cast picks the tag's stored type: exiv2 writes a uint16_t as an unsigned short, the type
    // EXIF gives orientation, but a plain int as a signed long.
    if (tags.orientation) exif["Exif.Image.Orientation"] = uint16_t(tags.orientation);
    if (tags.thumbnail) {
        const QByteArray thumb = SmallJpeg();
        Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.constData()), long(thumb.size()));
    }
    // This is a language-alternative property, so the text is stored under the default language
    // and TagOf gives it back as lang="x-default" Geyser at dawn, not as the bare title.
    image->xmpData()["Xmp.dc.title"] = kTitle.toStdString();
    image->iptcData()["Iptc.Application2.Caption"] = kCaption.toStdString();
    if (!tags.icc.isEmpty()) {
        Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(tags.icc.constData()), long(tags.icc.size()));
        // False skips exiv2's check of the profile, so a test can embed bytes that are not a
        // well-formed one.
        image->setIccProfile(profile, false);
    }
    image->writeMetadata();
    return Bytes(*image);
}

// The key's prefix picks the metadata block. An unreadable file or a malformed key also gives an
// empty string, so empty alone does not prove that the tag is absent.
QString TagOf(const QByteArray& file, const QString& key) {
    try {
        auto image = Open(file);
        const std::string k = key.toStdString();
        if (key.startsWith("Exif.")) {
            const auto it = image->exifData().findKey(Exiv2::ExifKey(k));
            return it == image->exifData().end() ? QString() : QString::fromStdString(it->toString());
        }
        if (key.startsWith("Xmp.")) {
            const auto it = image->xmpData().findKey(Exiv2::XmpKey(k));
            return it == image->xmpData().end() ? QString() : QString::fromStdString(it->toString());
        }
        // Keys with neither prefix are taken as IPTC.
        const auto it = image->iptcData().findKey(Exiv2::IptcKey(k));
        return it == image->iptcData().end() ? QString() : QString::fromStdString(it->toString());
    } catch (const std::exception&) {
        return {};
    }
}

bool HasThumbnail(const QByteArray& file) {
    auto image = Open(file);
    return Exiv2::ExifThumbC(image->exifData()).copy().size_ > 0;
}

// Returns a copy, as the profile buffer belongs to the image, which is gone on return.
QByteArray IccOf(const QByteArray& file) {
    auto image = Open(file);
    if (!image->iccProfileDefined()) return {};
    return QByteArray(reinterpret_cast<const char*>(image->iccProfile()->pData_), qsizetype(image->iccProfile()->size_));
}

// Text is parsed into the type exiv2 has for the key, so a rational such as XResolution takes
// "300/1". Keys without the Exif prefix go to XMP, so IPTC keys cannot be set here.
QByteArray WithValues(const QByteArray& file, const QList<QPair<QString, QString>>& values) {
    auto image = Open(file);
    for (const auto& [key, value] : values) {
        if (key.startsWith("Exif."))
            image->exifData()[key.toStdString()] = value.toStdString();
        else
            image->xmpData()[key.toStdString()] = value.toStdString();
    }
    image->writeMetadata();
    return Bytes(*image);
}

QByteArray XmpPacketOf(const QByteArray& file) {
    try {
        auto image = Open(file);
        const std::string& packet = image->xmpPacket();
        return QByteArray(packet.data(), qsizetype(packet.size()));
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray JpegWith(const QImage& rgb, int densityUnit, int xDensity, int yDensity,
                    const QList<QPair<int, QByteArray>>& segments) {
    // Gives the three bytes a pixel declared to libjpeg below. QImage pads rows to four bytes (5
    // pixels take 16 bytes, not 15), so rows are fetched by scan line.
    const QImage rows = rgb.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates its own, growing it as needed. Pointer and size are
    // final only after jpeg_finish_compress, and the caller frees the buffer.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rows.width()), info.image_height = JDIMENSION(rows.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    // Set after jpeg_set_defaults, which resets the density fields.
    info.density_unit = UINT8(densityUnit);
    info.X_density = UINT16(xDensity), info.Y_density = UINT16(yDensity);
    jpeg_start_compress(&info, TRUE);
    // Markers are accepted only between jpeg_start_compress, which writes the JFIF header, and the
    // first scan line.
    for (const auto& [marker, data] : segments)
        jpeg_write_marker(&info, marker, reinterpret_cast<const JOCTET*>(data.constData()), unsigned(data.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

QByteArray WideGamutProfile() {
    const cmsCIExyY white = {0.3457, 0.3585, 1.0};  // D50
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    // One curve serves all three channels, so it is freed once, after the profile has been made
    // from it.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return Saved(profile);
}

QImage ToSrgb(const QImage& rgbx, const QByteArray& from) {
    QImage out = rgbx.convertToFormat(QImage::Format_RGBX8888);
    cmsHPROFILE in = OpenProfile(from), srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    // Converts each row in place; the fourth byte is copied, not colour converted.
    for (int y = 0; y < out.height(); ++y) cmsDoTransform(t, out.scanLine(y), out.scanLine(y), cmsUInt32Number(out.width()));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(srgb);
    return out;
}

// Expects width * height * 4 bytes of ink with no row padding. Even quality 100 is lossy, so
// decoded ink may differ slightly from what was given.
QByteArray CmykJpeg(const QByteArray& ink, int width, int height, const QByteArray& profile) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width), info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);  // writes the Adobe marker that says the values are inverted
    // The profile's markers, too, must come before the first scan line.
    if (!profile.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(profile.constData()), unsigned(profile.size()));
    QByteArray stored = ink;
    // Full ink, 255, is stored as 0, and no ink as 255. The loop works on its own copy, leaving
    // the caller's ink alone.
    for (char& c : stored) c = char(255 - uchar(c));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(stored.data()) + size_t(info.next_scanline) * size_t(width) * 4;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

QByteArray DecodedCmyk(const QByteArray& jpeg) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size());
    jpeg_read_header(&info, TRUE);
    // Set after the header is read, because reading it fills in the default output settings.
    info.out_color_space = JCS_CMYK;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    // The output size is known only once decompression has started.
    QByteArray ink(qsizetype(info.output_width) * info.output_height * 4, Qt::Uninitialized);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(ink.data()) + size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Done without looking for the marker, so the input must be a file stored inverted, as
    // CmykJpeg writes it.
    for (char& c : ink) c = char(255 - uchar(c));  // stored inverted, as the Adobe marker says
    return ink;
}

QImage CmykToSrgb(const QByteArray& ink, int width, int height, const QByteArray& profile) {
    QImage out(width, height, QImage::Format_RGBX8888);
    // Sets the fourth byte of every pixel to 255. The transform has no alpha-copy flag and leaves
    // that byte untouched, so it would otherwise stay uninitialised.
    out.fill(Qt::black);
    cmsHPROFILE in = OpenProfile(profile), srgb = cmsCreate_sRGBProfile();
    // TYPE_CMYK_8 takes 255 as full ink, matching DecodedCmyk's result, so nothing is inverted
    // here.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
    for (int y = 0; y < height; ++y)
        cmsDoTransform(t, ink.constData() + qsizetype(y) * width * 4, out.scanLine(y), cmsUInt32Number(width));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(srgb);
    return out;
}

}  // namespace photo_fixtures
