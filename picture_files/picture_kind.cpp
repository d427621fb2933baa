/*
 * Keeps one table of picture kinds and the lookups that search it. Each row ties a kind's names to
 * its reading and writing functions, mostly adaptors from kind_reading and kind_writing, and to
 * what a save of it keeps. The reader picks a row by a file's first bytes, calls the functions
 * that row has, and looks up a row again by the format the decoder reported. The lookups scan the
 * same constant list from the top and give a pointer into it, or null when no row matches.
 */
#include "picture_kind.h"

#include "heif_reader.h"
#include "kind_reading.h"
#include "kind_writing.h"
#include "open_raster.h"
#include "tiff_codec.h"
#include "webp_codec.h"

using namespace kind_reading;
using namespace kind_writing;
using Metadata = PictureKind::Keeps::Metadata;

const QList<PictureKind>& PictureKind::all() {
    // Built on the first call and unchanged after, so pointers to its rows stay valid while the
    // program runs. The initialisers must follow the order in which PictureKind declares its
    // members. A member left out keeps its default, which callers test for: GIF has no `sniff` or
    // `decode`, so it goes to Qt's readers, and no `savedAs`, so saved() is false.
    static const QList<PictureKind> kinds = {
        {.format = "png", .name = QStringLiteral("PNG"), .suffixes = {QStringLiteral("png")},
         .savedAs = QStringLiteral("png"), .sniff = IsPng, .declaredSize = PngSize,
         .ancillaryBytes = PngAncillaryBytes, .isWhole = PngIsWhole, .decode = DecodePng,
         .readBesides = ReadPngBesides, .encode = EncodePng,
         .keeps = {.bits = 16, .comments = true, .pngTexts = true}},
        {.format = "jpeg", .name = QStringLiteral("JPEG"), .suffixes = {QStringLiteral("jpg"), QStringLiteral("jpeg")},
         .savedAs = QStringLiteral("jpg"), .sniff = IsJpeg, .ancillaryBytes = JpegAncillaryBytes, .decode = DecodeJpeg,
         .encode = EncodeJpeg, .keeps = {.transparency = false, .comments = true}},
        {.format = "tiff", .name = QStringLiteral("TIFF"), .suffixes = {QStringLiteral("tif"), QStringLiteral("tiff")},
         .savedAs = QStringLiteral("tiff"), .sniff = IsTiff, .ancillaryBytes = TiffAncillaryBytes,
         .pixelData = TiffPixelData, .decode = DecodeTiff, .encode = EncodeTiff, .keeps = {.bits = 16}},
        {.format = "webp", .name = QStringLiteral("WebP"), .suffixes = {QStringLiteral("webp")},
         .savedAs = QStringLiteral("webp"), .sniff = IsWebp, .ancillaryBytes = WebpAncillaryBytes, .decode = DecodeWebp,
         .encode = EncodeWebp, .keeps = {.metadata = Metadata::AllButIptc}},
        {.format = "bmp", .name = QStringLiteral("BMP"), .suffixes = {QStringLiteral("bmp")},
         .savedAs = QStringLiteral("bmp"), .declaredSize = BmpSize, .isWhole = BmpIsWhole,
         .readBesides = ReadBmpBesides, .encode = EncodeBmp,
         .keeps = {.transparency = false, .metadata = Metadata::None}},
        // an AVIF file is a HEIF container too: the one sniff reads both, the decoder telling which
        {.format = "heif", .name = QStringLiteral("HEIC"), .suffixes = {QStringLiteral("heic"), QStringLiteral("heif")},
         .savedAs = QStringLiteral("heic"), .sniff = IsHeif, .decode = DecodeHeif,
         .encode = EncodeHeic, .keeps = {.deeperKind = true, .metadata = Metadata::AllButIptc}},
        {.format = "avif", .name = QStringLiteral("AVIF"), .suffixes = {QStringLiteral("avif")},
         .savedAs = QStringLiteral("avif"), .encode = EncodeAvif,
         .keeps = {.deeperKind = true, .metadata = Metadata::AllButIptc}},
        {.format = "gif", .name = QStringLiteral("GIF"), .suffixes = {QStringLiteral("gif")}, .isWhole = GifIsWhole},
        {.format = "ico", .name = QStringLiteral("ICO"), .suffixes = {QStringLiteral("ico")}, .declaredSize = IconSize},
        {.format = "cur", .name = QStringLiteral("CUR"), .suffixes = {QStringLiteral("cur")}, .declaredSize = IconSize},
        {.format = "pbm", .name = QStringLiteral("PBM"), .suffixes = {QStringLiteral("pbm")}, .declaredSize = PnmSize},
        {.format = "pgm", .name = QStringLiteral("PGM"), .suffixes = {QStringLiteral("pgm")}, .declaredSize = PnmSize},
        {.format = "ppm", .name = QStringLiteral("PPM"), .suffixes = {QStringLiteral("ppm")}, .declaredSize = PnmSize},
        {.format = "xbm", .name = QStringLiteral("XBM"), .suffixes = {QStringLiteral("xbm")}, .declaredSize = XbmSize},
        {.format = "xpm", .name = QStringLiteral("XPM"), .suffixes = {QStringLiteral("xpm")}, .declaredSize = XpmSize},
        {.format = "ora", .name = QStringLiteral("OpenRaster"), .suffixes = {QStringLiteral("ora")},
         .savedAs = QStringLiteral("ora"), .sniff = OpenRaster::looksLikeOne, .decode = DecodeOpenRaster,
         .layered = true, .encode = EncodeOpenRaster, .keeps = {.bits = 16, .comments = true, .pngTexts = true}},
    };
    return kinds;
}

const PictureKind* PictureKind::forSuffix(const QString& suffix) {
    // The table's suffixes must be in lower case and have no dot for this to match: "JPG" finds
    // the JPEG row, ".jpg" finds none.
    const QString lower = suffix.toLower();
    for (const PictureKind& kind : all())
        if (kind.suffixes.contains(lower)) return &kind;
    return nullptr;
}

// Compares the format exactly, not a suffix: "jpeg" is found, "jpg" is not. "gif" gives null here,
// though forFormat() finds its row.
const PictureKind* PictureKind::savedFormat(const QByteArray& format) {
    for (const PictureKind& kind : all())
        if (kind.saved() && kind.format == format) return &kind;
    return nullptr;
}

// DecodeWhole needs this after decoding, as the sniffed row may not be the final one: an AVIF file
// sniffs as "heif", and BMP has no `sniff`, so its `readBesides` is reached only this way.
const PictureKind* PictureKind::forFormat(const QByteArray& format) {
    for (const PictureKind& kind : all())
        if (kind.format == format) return &kind;
    return nullptr;
}

const PictureKind* PictureKind::sniffed(const QByteArray& bytes) {
    // The first pass tries only layered kinds, so OpenRaster is tested first although its row is
    // last. ReadPicture passes no more than 4 bytes, so a `sniff` must cope with input that short.
    for (const bool layered : {true, false})
        for (const PictureKind& kind : all())
            if (kind.layered == layered && kind.sniff && kind.sniff(bytes)) return &kind;
    return nullptr;
}

QString PictureKind::filter(bool savedOnly) {
    QStringList patterns;
    // All suffixes of a kind are listed, not just the one in `savedAs`: JPEG adds "*.jpg *.jpeg".
    // With `savedOnly`, kinds such as GIF are skipped.
    for (const PictureKind& kind : all())
        if (kind.saved() || !savedOnly)
            for (const QString& suffix : kind.suffixes) patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("Pictures (%1)").arg(patterns.join(QLatin1Char(' ')));
}
