#include "deep_picture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace deep_picture {

namespace {

// v / 257 rounded, exactly as Qt reduces 16 bits to 8
inline quint16 Reduced(quint32 v) { return quint16((v + 128 - ((v + 128) >> 8)) >> 8); }

const QString& Unlike() {
    static const QString unlike = QStringLiteral("the glows painted are not those of its picture");
    return unlike;
}

}  // namespace

namespace {

// Whether `deep` can be the picture under the canvas `shown`: else null, `problem` saying why.
bool Fits(const QImage& deep, const QImage& shown, QString* problem) {
    const QImage::Format format = deep.format();
    if ((format != QImage::Format_RGBX64 && format != QImage::Format_RGBA64) || deep.size() != shown.size() ||
        shown.depth() != 32 || shown.hasAlphaChannel() != deep.hasAlphaChannel()) {
        if (problem) *problem = Unlike();
        return false;
    }
    return true;
}

// The rows of `deep` under the glows `glowRow(y)` gives (GlowLayer::kFormat, or null for none in that row).
template <typename GlowRow>
Rows Made(const QImage& deep, const QImage& shown, GlowRow glowRow) {
    Rows rows;
    rows.width = deep.width();
    rows.height = deep.height();
    rows.alpha = deep.format() == QImage::Format_RGBA64;
    rows.refusal = QStringLiteral("its 16 bits a channel could not be kept: %1.").arg(Unlike());
    // the fourth sample of an opaque picture is no alpha: only the colour is compared there
    const quint32 alphaCompared = rows.alpha ? 0xFFFFu : 0u;
    rows.row = [deep, shown, glowRow, alphaCompared](int y, quint16* to) {
        const auto* from = reinterpret_cast<const quint16*>(deep.constScanLine(y));
        const uchar* glow = glowRow(y);
        const uchar* seen = shown.constScanLine(y);
        quint32 differs = 0;  // any channel whose reduction is not the canvas's
        for (int i = 0; i < 4 * deep.width(); i += 4) {
            for (int c = 0; c < 3; ++c) {
                const quint32 v = std::min<quint32>(65535u, from[i + c] + (glow ? 257u * glow[i + c] : 0u));
                to[i + c] = quint16(v);
                differs |= Reduced(v) ^ seen[i + c];
            }
            to[i + 3] = from[i + 3];
            differs |= (Reduced(from[i + 3]) ^ seen[i + 3]) & alphaCompared;
        }
        return differs == 0;
    };
    return rows;
}

}  // namespace

Rows Painted(const QImage& deep, const QImage& glows, const QImage& shown, QString* problem) {
    if (!Fits(deep, shown, problem)) return {};
    if (!glows.isNull() && glows.size() != deep.size()) {
        if (problem) *problem = Unlike();
        return {};
    }
    const QImage layer = glows.isNull() || glows.format() == GlowLayer::kFormat
                             ? glows
                             : glows.convertToFormat(GlowLayer::kFormat);
    if (!glows.isNull() && layer.isNull()) {
        if (problem) *problem = QStringLiteral("there is not enough memory to add the glows to them");
        return {};
    }
    return Made(deep, shown, [layer](int y) { return layer.isNull() ? nullptr : layer.constScanLine(y); });
}

Rows Painted(const QImage& deep, const GlowLayer& layer, const QImage& shown, QString* problem) {
    if (!Fits(deep, shown, problem)) return {};
    if (layer.size().width() < deep.width() || layer.size().height() < deep.height()) {
        if (problem) *problem = Unlike();
        return {};
    }
    const int width = deep.width();
    return Made(deep, shown, [layer, width](int y) {
        // each thread's own row, as the layer's tiles hold it
        thread_local std::vector<std::uint32_t> row;
        row.resize(size_t(width));
        layer.readRow(y, 0, width, row.data());
        return reinterpret_cast<const uchar*>(row.data());
    });
}

}  // namespace deep_picture
