#include "picture_saver.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFileInfo>
#include <QImageWriter>

#include "canvas_format.h"
#include "glow_layer.h"
#include "heif_writer.h"
#include "open_raster.h"
#include "picture_kind.h"
#include "color_management.h"
#include "deep_picture.h"
#include "png_codec.h"
#include "tiff_codec.h"
#include "webp_codec.h"

namespace {

QString Failed(const QString& why) { return QStringLiteral("The picture could not be saved: %1").arg(why); }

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

}  // namespace

QByteArray PictureSaver::formatFor(const QString& name) {
    const QString suffix = QFileInfo(name).suffix();
    if (suffix.isEmpty()) return "png";
    const PictureKind* kind = PictureKind::forSuffix(suffix);
    return kind && kind->saved() ? kind->format : QByteArray();
}

QString PictureSaver::extensionFor(const QByteArray& format) {
    const PictureKind* kind = PictureKind::savedFormat(format);
    return kind ? kind->savedAs : QStringLiteral("png");
}

namespace {

// "A, B or C"
QString InWords(const QStringList& items) {
    if (items.size() < 2) return items.join(QString());
    return items.first(items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + items.last();
}

}  // namespace

QString PictureSaver::refusal(const QString& name) {
    if (name.trimmed().isEmpty()) return Failed(QStringLiteral("no file name was given."));
    const QFileInfo info(name);
    if (name.endsWith(QLatin1Char('/')) || info.isDir())
        return Failed(QStringLiteral("%1 is a folder; choose a file name in it.").arg(name));
    if (info.fileName().endsWith(QLatin1Char('.')))
        return Failed(QStringLiteral("a file name cannot end in a dot; add png, jpg or bmp after it."));
    if (info.exists() && !info.isFile())
        return Failed(QStringLiteral("%1 is not a regular file (a device, pipe or socket).").arg(name));
    if (formatFor(name).isEmpty()) {
        QStringList names, endings;
        for (const PictureKind& kind : PictureKind::all())
            if (kind.saved()) names << kind.name, endings << QStringLiteral(".") + kind.suffixes.first();
        return QStringLiteral("Pictures are saved as %1: the picture could not be saved; choose a name ending in %2.")
            .arg(InWords(names), InWords(endings));
    }
    return {};
}

namespace {

// The picture with its print resolution, where Qt's writer takes it (BMP): whole dots per metre.
QImage WithDensity(const QImage& picture, const PictureResolution& resolution) {
    if (!resolution.isKnown()) return picture;
    QImage out = picture;  // the pixels stay shared
    out.setDotsPerMeterX(int(std::lround(resolution.xPerMetre())));
    out.setDotsPerMeterY(int(std::lround(resolution.yPerMetre())));
    return out;
}

}  // namespace

int PictureSaver::bitsWritten(const QByteArray& format, const PictureFile& source) {
    return (format == "png" || format == "tiff" || format == "ora") && !source.deep.isNull() ? 16 : 8;
}

QString PictureSaver::reduction(const QByteArray& format, const PictureFile& source) {
    if (source.bitsPerChannel <= 8 || bitsWritten(format, source) > 8) return {};
    const QString bits = QString::number(source.bitsPerChannel);
    const QString kind = format == "webp" ? QStringLiteral("WebP")
                         : format == "heif" ? QStringLiteral("HEIC")
                                            : QString::fromLatin1(format.toUpper());
    if (format == "jpeg" || format == "webp" || format == "bmp")
        return QStringLiteral("its %1 bits a channel are reduced to 8: %2 holds 8").arg(bits, kind);
    if (format == "heif" || format == "avif")
        return QStringLiteral("its %1 bits a channel are reduced to 8: %2 is written with 8").arg(bits, kind);
    return QStringLiteral("its %1 bits a channel were reduced to 8 when it was read").arg(bits);
}

QByteArray PictureSaver::encode(const QImage& picture, const QByteArray& format, const PictureFile& source,
                                QString* report, QString* problem, const Layers& layers) {
    const bool alpha = picture.hasAlphaChannel();
    // a 16-bit picture's own values with the glows added, where the kind keeps them: never reduced for
    // want of memory, which the user can free before saving again
    // made a row at a time as the encoder writes, so no second 16-bit picture is held
    deep_picture::Rows deep;
    if (bitsWritten(format, source) == 16 && format != "ora") {
        QString why;
        deep = layers.glowLayer ? deep_picture::Painted(source.deep, *layers.glowLayer, picture, &why)
                                : deep_picture::Painted(source.deep, layers.glows, picture, &why);
        if (deep.isNull()) {
            if (problem) *problem = QStringLiteral("its 16 bits a channel could not be kept: %1.").arg(why);
            return {};
        }
    }
    const QString reduced = reduction(format, source);
    const QString depth = deep.isNull() ? QString() : QStringLiteral(", 16 bits a channel");
    if (format == "ora") {
        // a 16-bit photo's layer holds its own values, and the merged image is its PNG save, at 16 bits too
        OpenRaster::Layers stack;
        stack.mergedPng = encode(picture, "png", source, nullptr, problem, layers);
        if (stack.mergedPng.isEmpty()) return {};
        stack.merged = picture;
        stack.picture = !source.deep.isNull() ? source.deep : layers.picture.isNull() ? picture : layers.picture;
        if (layers.glows.isNull()) {
            stack.glows = QImage(picture.size(), GlowLayer::kFormat);
            stack.glows.fill(Qt::black);
        } else {
            stack.glows = layers.glows;
        }
        stack.iccProfile = source.iccProfile;
        stack.extras = layers.programData;
        const QByteArray encoded = OpenRaster::encode(stack, problem);
        if (!encoded.isEmpty() && report) {
            *report = QStringLiteral("OpenRaster, glows over the picture") +
                      (source.deep.isNull() ? QString() : QStringLiteral(", 16 bits a channel")) +
                      (alpha ? QStringLiteral(", with transparency") : QString());
            if (!reduced.isEmpty()) *report += QStringLiteral("; ") + reduced;
        }
        return encoded;
    }
    QString what;
    QByteArray encoded;
    QStringList notes;  // what of the source could not be kept, and why
    bool profileWritten = false;  // by the encoder itself; exiv2 writes it otherwise
    bool metadataWritten = false;  // by the encoder itself, in segments or chunks of its own
    const PictureResolution& resolution = source.resolution;
    const PhotoMetadata::Target target{format, picture.size(), resolution,
                                       source.iccProfile.isEmpty() || source.iccProfile == color_management::SrgbProfile()};
    if (format == "png") {
        const PngChunks chunks{resolution, source.comments};
        encoded = deep.isNull() ? EncodePng(picture, source.iccProfile, PngSettings{}, chunks, problem)
                                : EncodePng(deep, source.iccProfile, PngSettings{}, chunks, problem);
        profileWritten = true;
        what = depth.isEmpty() ? (alpha ? QStringLiteral("PNG with transparency") : QStringLiteral("PNG"))
                               : QStringLiteral("PNG") + depth + (alpha ? QStringLiteral(", with transparency") : QString());
        if (std::any_of(source.comments.begin(), source.comments.end(), [](const QByteArray& c) { return c.contains('\0'); }))
            notes << QStringLiteral("a comment holding a zero byte is left out: PNG text holds none");
    } else if (format == "jpeg") {
        JpegSettings settings;
        settings.quality = kDefaultQuality;
        if (source.format == "jpeg") settings = source.jpeg;
        JpegSegments segments = source.metadata.jpegSegments(target, &notes);
        segments.resolution = resolution;
        for (const QByteArray& comment : source.comments)
            if (comment.size() <= 65533) segments.comments.append(comment);
        if (segments.comments.size() < source.comments.size())
            notes << QStringLiteral("a comment over 64 KB is left out: a JPEG comment holds at most that");
        encoded = EncodeJpeg(OverBlack(picture), settings, source.iccProfile, segments, problem);
        profileWritten = metadataWritten = true;
        what = QStringLiteral("JPEG, ") + settings.describe();
    } else if (format == "tiff") {
        // a TIFF keeps its own compression and predictor; a picture from another kind gets the default
        const TiffSettings settings = (source.format == "tiff" ? source.tiff : TiffSettings{}).written();
        const QSizeF dotsPerInch =
            resolution.isKnown() ? QSizeF(resolution.xInches(), resolution.yInches()) : QSizeF();
        encoded = deep.isNull() ? EncodeTiff(picture, settings, source.iccProfile, dotsPerInch, problem)
                                : EncodeTiff(deep, settings, source.iccProfile, dotsPerInch, problem);
        profileWritten = true;
        what = QStringLiteral("TIFF, ") + settings.describe() + depth +
               (alpha ? QStringLiteral(", with transparency") : QString());
    } else if (format == "webp") {
        // a WebP keeps how it was encoded (its quality estimated); a picture from another kind is lossy at 90.
        // The profile, the EXIF whole (with the resolution, which WebP keeps nowhere else) and the XMP go
        // into chunks of their own.
        WebpSettings settings;
        settings.quality = kDefaultQuality;
        if (source.format == "webp") settings = source.webp;
        encoded = EncodeWebp(picture, settings, source.iccProfile, source.metadata.exif(target),
                             source.metadata.xmpPacket(target), problem);
        profileWritten = metadataWritten = true;
        what = QStringLiteral("WebP, ") + settings.describe() + (alpha ? QStringLiteral(", with transparency") : QString());
        if (!source.metadata.unparsedXmp().isEmpty())
            notes << QStringLiteral("its XMP, which exiv2 cannot parse, is carried as it was but for its orientation and "
                                    "pixel size");
        if (source.metadata.hasIptc()) notes << QStringLiteral("its IPTC data is left out: WebP holds none");
    } else if (format == "bmp") {
        encoded = WithQt(OverBlack(WithDensity(picture, resolution)), "bmp", 0, QByteArray(), nullptr, problem);
        what = QStringLiteral("BMP");
        metadataWritten = true;  // BMP holds none
        if (!source.metadata.isEmpty()) notes << QStringLiteral("its EXIF, XMP and IPTC are left out: BMP holds none");
    } else if (format == "heif" || format == "avif") {
        // the encoder takes the profile and metadata itself: exiv2 does not write into these kinds
        HeifSettings settings;
        settings.avif = format == "avif";
        encoded = EncodeHeif(picture, settings, source.iccProfile, source.metadata.exifBlock(target),
                             source.metadata.xmpPacket(target), problem);
        profileWritten = metadataWritten = true;
        what = QStringLiteral("%1, quality %2").arg(settings.avif ? QStringLiteral("AVIF") : QStringLiteral("HEIC"))
                   .arg(settings.quality) +
               (alpha ? QStringLiteral(", with transparency") : QString());
        if (!source.metadata.unparsedXmp().isEmpty())
            notes << QStringLiteral("its XMP, which exiv2 cannot parse, is carried as it was but for its orientation and "
                                    "pixel size");
        if (source.metadata.hasIptc())
            notes << QStringLiteral("its IPTC data is left out: %1 holds none").arg(settings.avif ? "AVIF" : "HEIC");
    }
    if (encoded.isEmpty()) return {};
    if (alpha && (format == "jpeg" || format == "bmp")) what += QStringLiteral("; transparency composed over black");
    if (!reduced.isEmpty()) notes.prepend(reduced);
    if (!source.comments.isEmpty() && format != "jpeg" && format != "png")
        notes << QStringLiteral("its comment is left out: %1 has no place for one")
                     .arg(QString::fromLatin1(format == "webp"   ? QByteArray("WebP")
                                              : format == "heif" ? QByteArray("HEIC")
                                                                 : format.toUpper()));
    if (!metadataWritten) {
        encoded = source.metadata.writeInto(encoded, target, profileWritten ? QByteArray() : source.iccProfile, &notes);
        // PNG's EXIF goes whole into a chunk of its own
        if (format == "png")
            if (const QByteArray exif = source.metadata.exif(target); !exif.isEmpty())
                encoded = PngWithExif(encoded, exif);
    }
    if (report) *report = notes.isEmpty() ? what : what + QStringLiteral("; ") + notes.join(QStringLiteral("; "));
    return encoded;
}

namespace {

// Encoded in memory first, then written unbuffered, so a failing write reports the system's own reason
// (a full disk) rather than a buffer's.
QString Write(const QImage& picture, const OutputFolder& folder, const QString& fileName, const PictureFile& source,
              const KeptFiles& kept, QString* report, const PictureSaver::Layers& layers) {
    QString problem;
    const QByteArray encoded =
        PictureSaver::encode(picture, PictureSaver::formatFor(fileName), source, report, &problem, layers);
    if (encoded.isEmpty()) return Failed(problem.isEmpty() ? QStringLiteral("it could not be encoded.") : problem);
    if (const QString why = folder.write(fileName, encoded, kept); !why.isEmpty()) return Failed(why);
    return {};
}

}  // namespace

QString PictureSaver::save(const QImage& picture, const QString& name, const PictureFile& source,
                           QString* report, const Layers& layers) {
    if (const QString refused = refusal(name); !refused.isEmpty()) return refused;
    QString fileName, problem;
    const OutputFolder folder = OutputFolder::openFor(name, fileName, problem);
    if (!folder.isOpen()) return Failed(problem);
    return Write(picture, folder, fileName, source, {}, report, layers);
}

QString PictureSaver::save(const QImage& picture, const OutputFolder& folder, const QString& fileName,
                           const PictureFile& source, const KeptFiles& kept, QString* report, const Layers& layers) {
    if (const QString refused = refusal(folder.filePath(fileName)); !refused.isEmpty()) return refused;
    return Write(picture, folder, fileName, source, kept, report, layers);
}
