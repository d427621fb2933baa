#include "picture_kind.h"

const QList<PictureKind>& PictureKind::all() {
    static const QList<PictureKind> kinds = {
        {"png", QStringLiteral("PNG"), {QStringLiteral("png")}, QStringLiteral("png")},
        {"jpeg", QStringLiteral("JPEG"), {QStringLiteral("jpg"), QStringLiteral("jpeg")}, QStringLiteral("jpg")},
        {"tiff", QStringLiteral("TIFF"), {QStringLiteral("tif"), QStringLiteral("tiff")}, QStringLiteral("tiff")},
        {"webp", QStringLiteral("WebP"), {QStringLiteral("webp")}, QStringLiteral("webp")},
        {"bmp", QStringLiteral("BMP"), {QStringLiteral("bmp")}, QStringLiteral("bmp")},
        {"heif", QStringLiteral("HEIC"), {QStringLiteral("heic"), QStringLiteral("heif")}, QStringLiteral("heic")},
        {"avif", QStringLiteral("AVIF"), {QStringLiteral("avif")}, QStringLiteral("avif")},
        {"gif", QStringLiteral("GIF"), {QStringLiteral("gif")}, {}},
        {"ico", QStringLiteral("ICO"), {QStringLiteral("ico")}, {}},
        {"cur", QStringLiteral("CUR"), {QStringLiteral("cur")}, {}},
        {"pbm", QStringLiteral("PBM"), {QStringLiteral("pbm")}, {}},
        {"pgm", QStringLiteral("PGM"), {QStringLiteral("pgm")}, {}},
        {"ppm", QStringLiteral("PPM"), {QStringLiteral("ppm")}, {}},
        {"xbm", QStringLiteral("XBM"), {QStringLiteral("xbm")}, {}},
        {"xpm", QStringLiteral("XPM"), {QStringLiteral("xpm")}, {}},
        {"ora", QStringLiteral("OpenRaster"), {QStringLiteral("ora")}, QStringLiteral("ora")},
    };
    return kinds;
}

const PictureKind* PictureKind::forSuffix(const QString& suffix) {
    const QString lower = suffix.toLower();
    for (const PictureKind& kind : all())
        if (kind.suffixes.contains(lower)) return &kind;
    return nullptr;
}

const PictureKind* PictureKind::savedFormat(const QByteArray& format) {
    for (const PictureKind& kind : all())
        if (kind.saved() && kind.format == format) return &kind;
    return nullptr;
}

QString PictureKind::filter(bool savedOnly) {
    QStringList patterns;
    for (const PictureKind& kind : all())
        if (kind.saved() || !savedOnly)
            for (const QString& suffix : kind.suffixes) patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("Pictures (%1)").arg(patterns.join(QLatin1Char(' ')));
}
