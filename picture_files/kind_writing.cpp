#include "kind_writing.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <algorithm>

#include "canvas_format.h"
#include "glow_layer.h"
#include "heif_writer.h"
#include "jpeg_codec.h"
#include "open_raster.h"
#include "png_codec.h"
#include "tiff_codec.h"
#include "webp_codec.h"

namespace kind_writing {

namespace {

// JPEG from another kind, and WebP
constexpr int kDefaultQuality = 90;

// Straight alpha composed over black: the colour premultiplied by its alpha.
QImage OverBlack(const QImage& picture) {
    if (!picture.hasAlphaChannel()) return picture;
    QImage opaque = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    opaque.reinterpretAsFormat(kCanvasFormat);
    for (int y = 0; y < opaque.height(); ++y) {
        uchar* row = opaque.scanLine(y);
        for (int x = 0; x < opaque.width(); ++x) row[4 * x + 3] = 0xFF;
    }
    return opaque;
}

// BMP through Qt's writer.
QByteArray WithQt(const QImage& picture, const char* format, int quality, const QByteArray& iccProfile,
                  bool* profileWritten, QString* problem) {
    // straight alpha goes in as ARGB32
    QImage rows = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QColorSpace space = iccProfile.isEmpty() ? QColorSpace() : QColorSpace::fromIccProfile(iccProfile);
    if (space.isValid()) rows.setColorSpace(space);
    if (profileWritten) *profileWritten = space.isValid();
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality > 0) writer.setQuality(quality);
    if (!writer.write(rows)) {
        if (problem) *problem = writer.errorString();
        return {};
    }
    return encoded;
}

// The picture with its print resolution, where Qt's writer takes it (BMP): whole dots per metre.
QImage WithDensity(const QImage& picture, const PictureResolution& resolution) {
    if (!resolution.isKnown()) return picture;
    QImage out = picture;  // the pixels stay shared
    out.setDotsPerMeterX(int(std::lround(resolution.xPerMetre())));
    out.setDotsPerMeterY(int(std::lround(resolution.yPerMetre())));
    return out;
}

QString WithTransparency(const QImage& picture) {
    return picture.hasAlphaChannel() ? QStringLiteral(", with transparency") : QString();
}

// For the kinds whose encoder writes the XMP packet it is given
void NoteUnparsedXmp(const PictureFile& source, QStringList& notes) {
    if (!source.metadata.unparsedXmp().isEmpty())
        notes << QStringLiteral("its XMP, which exiv2 cannot parse, is carried as it was but for its orientation and "
                                "pixel size");
}

KindEncoded EncodeHeif(const KindPicture& in, bool avif) {
    // the encoder takes the profile and metadata itself: exiv2 does not write into these kinds
    KindEncoded out;
    HeifSettings settings;
    settings.avif = avif;
    out.bytes = ::EncodeHeif(in.picture, settings, in.source.iccProfile, in.source.metadata.exifBlock(in.target),
                             in.source.metadata.xmpPacket(in.target), &out.problem);
    out.profileWritten = out.metadataWritten = true;
    out.what = QStringLiteral("%1, quality %2").arg(settings.avif ? QStringLiteral("AVIF") : QStringLiteral("HEIC"))
                   .arg(settings.quality) +
               WithTransparency(in.picture);
    NoteUnparsedXmp(in.source, out.notes);
    return out;
}

}  // namespace

KindEncoded EncodePng(const KindPicture& in) {
    KindEncoded out;
    const PictureFile& source = in.source;
    const bool alpha = in.picture.hasAlphaChannel();
    // a PNG's own texts, its comments among them, go in as they were once exiv2 has written the metadata
    // (which rewrites a "Description" text as its own); comments from another kind as comments
    PngChunks chunks;
    chunks.resolution = source.resolution;
    if (source.pngTexts.isEmpty()) chunks.comments = source.comments;
    out.bytes = in.deep.isNull() ? ::EncodePng(in.picture, source.iccProfile, PngSettings{}, chunks, &out.problem)
                                 : ::EncodePng(in.deep, source.iccProfile, PngSettings{}, chunks, &out.problem);
    out.profileWritten = true;
    out.what = in.deep.isNull() ? (alpha ? QStringLiteral("PNG with transparency") : QStringLiteral("PNG"))
                                : QStringLiteral("PNG, 16 bits a channel") + WithTransparency(in.picture);
    if (std::any_of(chunks.comments.begin(), chunks.comments.end(),
                    [](const QByteArray& c) { return c.contains('\0'); }))
        out.notes << QStringLiteral("a comment holding a zero byte is left out: PNG text holds none");
    if (out.bytes.isEmpty()) return out;
    // exiv2 writes the rest of the metadata; the EXIF goes whole into a chunk of its own, as exiv2 writes a
    // PNG's EXIF only as far as a JPEG segment holds it
    out.bytes = source.metadata.writeInto(out.bytes, in.target, QByteArray(), &out.notes);
    if (const QByteArray exif = source.metadata.exif(in.target); !exif.isEmpty()) out.bytes = PngWithExif(out.bytes, exif);
    out.bytes = PngWithTexts(out.bytes, source.pngTexts, &out.notes);
    out.metadataWritten = true;
    return out;
}

KindEncoded EncodeJpeg(const KindPicture& in) {
    KindEncoded out;
    const PictureFile& source = in.source;
    JpegSettings settings;
    settings.quality = kDefaultQuality;
    if (source.format == "jpeg") settings = source.jpeg;
    JpegSegments segments = source.metadata.jpegSegments(in.target, &out.notes);
    segments.resolution = source.resolution;
    for (const QByteArray& comment : source.comments)
        if (comment.size() <= 65533) segments.comments.append(comment);
    if (segments.comments.size() < source.comments.size())
        out.notes << QStringLiteral("a comment over 64 KB is left out: a JPEG comment holds at most that");
    out.bytes = ::EncodeJpeg(OverBlack(in.picture), settings, source.iccProfile, segments, &out.problem);
    out.profileWritten = out.metadataWritten = true;
    out.what = QStringLiteral("JPEG, ") + settings.describe();
    return out;
}

KindEncoded EncodeTiff(const KindPicture& in) {
    KindEncoded out;
    const PictureFile& source = in.source;
    const PictureResolution& resolution = source.resolution;
    // a TIFF keeps its own compression and predictor; a picture from another kind gets the default
    const TiffSettings settings = (source.format == "tiff" ? source.tiff : TiffSettings{}).written();
    const QSizeF dotsPerInch = resolution.isKnown() ? QSizeF(resolution.xInches(), resolution.yInches()) : QSizeF();
    out.bytes = in.deep.isNull() ? ::EncodeTiff(in.picture, settings, source.iccProfile, dotsPerInch, &out.problem)
                                 : ::EncodeTiff(in.deep, settings, source.iccProfile, dotsPerInch, &out.problem);
    out.profileWritten = true;
    out.what = QStringLiteral("TIFF, ") + settings.describe() +
               (in.deep.isNull() ? QString() : QStringLiteral(", 16 bits a channel")) + WithTransparency(in.picture);
    return out;
}

KindEncoded EncodeWebp(const KindPicture& in) {
    // a WebP keeps how it was encoded (its quality estimated); a picture from another kind is lossy at 90.
    // The profile, the EXIF whole (with the resolution, which WebP keeps nowhere else) and the XMP go
    // into chunks of their own.
    KindEncoded out;
    const PictureFile& source = in.source;
    WebpSettings settings;
    settings.quality = kDefaultQuality;
    if (source.format == "webp") settings = source.webp;
    out.bytes = ::EncodeWebp(in.picture, settings, source.iccProfile, source.metadata.exif(in.target),
                             source.metadata.xmpPacket(in.target), &out.problem);
    out.profileWritten = out.metadataWritten = true;
    out.what = QStringLiteral("WebP, ") + settings.describe() + WithTransparency(in.picture);
    NoteUnparsedXmp(source, out.notes);
    return out;
}

KindEncoded EncodeBmp(const KindPicture& in) {
    KindEncoded out;
    out.bytes = WithQt(OverBlack(WithDensity(in.picture, in.source.resolution)), "bmp", 0, QByteArray(), nullptr,
                       &out.problem);
    out.what = QStringLiteral("BMP");
    out.metadataWritten = true;  // BMP holds none
    return out;
}

KindEncoded EncodeHeic(const KindPicture& in) { return EncodeHeif(in, false); }
KindEncoded EncodeAvif(const KindPicture& in) { return EncodeHeif(in, true); }

KindEncoded EncodeOpenRaster(const KindPicture& in) {
    // a 16-bit photo's layer holds its own values, and the merged image is its PNG save, at 16 bits too
    KindEncoded out;
    const PictureFile& source = in.source;
    const PictureSaver::Layers& layers = in.layers;
    OpenRaster::Layers stack;
    stack.mergedPng = PictureSaver::encode(in.picture, "png", source, nullptr, &out.problem, layers);
    if (stack.mergedPng.isEmpty()) return out;
    stack.merged = in.picture;
    stack.picture = !source.deep.isNull() ? source.deep : layers.picture.isNull() ? in.picture : layers.picture;
    if (layers.glows.isNull()) {
        stack.glows = QImage(in.picture.size(), GlowLayer::kFormat);
        stack.glows.fill(Qt::black);
    } else {
        stack.glows = layers.glows;
    }
    stack.iccProfile = source.iccProfile;
    stack.extras = layers.programData;
    out.bytes = OpenRaster::encode(stack, &out.problem);
    // what the source held goes into the merged image, as its PNG save writes it
    out.profileWritten = out.metadataWritten = true;
    out.what = QStringLiteral("OpenRaster, glows over the picture") +
               (source.deep.isNull() ? QString() : QStringLiteral(", 16 bits a channel")) + WithTransparency(in.picture);
    return out;
}

}  // namespace kind_writing
