#include "deep_picture.h"

#include <algorithm>

#include "glow_layer.h"

namespace deep_picture {

namespace {

// v / 257 rounded, exactly as Qt reduces 16 bits to 8
inline quint16 Reduced(quint32 v) { return quint16((v + 128 - ((v + 128) >> 8)) >> 8); }

}  // namespace

QImage Painted(const QImage& deep, const QImage& glows, const QImage& shown, QString* problem) {
    const QImage::Format format = deep.format();
    const QString unlike = QStringLiteral("the glows painted are not those of its picture");
    auto fail = [problem](const QString& why) {
        if (problem) *problem = why;
        return QImage();
    };
    if ((format != QImage::Format_RGBX64 && format != QImage::Format_RGBA64) || deep.size() != shown.size() ||
        (!glows.isNull() && glows.size() != deep.size()) || shown.depth() != 32 ||
        shown.hasAlphaChannel() != deep.hasAlphaChannel())
        return fail(unlike);
    const QImage layer = glows.isNull() || glows.format() == GlowLayer::kFormat
                             ? glows
                             : glows.convertToFormat(GlowLayer::kFormat);
    QImage painted(deep.size(), format);
    if (painted.isNull() || (!glows.isNull() && layer.isNull()))
        return fail(QStringLiteral("there is not enough memory to add the glows to them"));
    const int width = deep.width();
    // the fourth sample of an opaque picture is no alpha: only the colour is compared there
    const quint32 alphaCompared = format == QImage::Format_RGBA64 ? 0xFFFFu : 0u;
    bool same = true;
    for (int y = 0; y < deep.height() && same; ++y) {
        const auto* from = reinterpret_cast<const quint16*>(deep.constScanLine(y));
        const uchar* glow = layer.isNull() ? nullptr : layer.constScanLine(y);
        const uchar* seen = shown.constScanLine(y);
        auto* to = reinterpret_cast<quint16*>(painted.scanLine(y));
        quint32 differs = 0;  // any channel whose reduction is not the canvas's
        for (int i = 0; i < 4 * width; i += 4) {
            for (int c = 0; c < 3; ++c) {
                const quint32 v = std::min<quint32>(65535u, from[i + c] + (glow ? 257u * glow[i + c] : 0u));
                to[i + c] = quint16(v);
                differs |= Reduced(v) ^ seen[i + c];
            }
            to[i + 3] = from[i + 3];
            differs |= (Reduced(from[i + 3]) ^ seen[i + 3]) & alphaCompared;
        }
        same = differs == 0;
    }
    return same ? painted : fail(unlike);
}

}  // namespace deep_picture
