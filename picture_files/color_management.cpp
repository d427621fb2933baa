#include "color_management.h"

#include <lcms2.h>

#include <QFile>
#include <QtEndian>
#include <algorithm>

#include "canvas_format.h"
#include "thread_count.h"

namespace color_management {
namespace {

const QByteArray& SrgbBytes();

// A profile opened from its bytes; sRGB (none given, or the program's own) is LittleCMS's built-in one,
// whose curves are exact rather than read back from a file.
struct Profile {
    cmsHPROFILE handle;
    explicit Profile(const QByteArray& icc, cmsContext context = nullptr)
        : handle(icc.isEmpty() || icc == SrgbBytes()
                     ? cmsCreate_sRGBProfileTHR(context)
                     : cmsOpenProfileFromMemTHR(context, icc.constData(), cmsUInt32Number(icc.size()))) {}
    ~Profile() {
        if (handle) cmsCloseProfile(handle);
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
};

// A profile's fixed header, its first field the profile's length in bytes.
constexpr qsizetype kHeaderBytes = 128;

// Pictures are shown and converted as photo tools do by default.
constexpr cmsUInt32Number kIntent = INTENT_PERCEPTUAL;

const QByteArray& SrgbBytes() {
    static const QByteArray bytes = [] {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(srgb, nullptr, &size);
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        cmsSaveProfileToMem(srgb, out.data(), &size);
        cmsCloseProfile(srgb);
        return out;
    }();
    return bytes;
}

}  // namespace

const QByteArray& SrgbProfile() { return SrgbBytes(); }

bool IsRgbProfile(const QByteArray& icc) {
    if (!IsWholeProfile(icc)) return false;
    const Profile profile(icc);
    return cmsGetColorSpace(profile.handle) == cmsSigRgbData;
}

bool IsWholeProfile(const QByteArray& icc) {
    if (icc.size() < kHeaderBytes + 4 || qFromBigEndian<quint32>(icc.constData()) != quint32(icc.size()))
        return false;
    const Profile profile(icc);
    if (!profile.handle) return false;
    // every tag lies inside the profile: LittleCMS leaves out the entries that do not, and reads a tag
    // only when it is asked for
    const cmsInt32Number count = cmsGetTagCount(profile.handle);
    if (count < 0 || qFromBigEndian<quint32>(icc.constData() + kHeaderBytes) != quint32(count)) return false;
    for (cmsInt32Number i = 0; i < count; ++i) {
        const cmsTagSignature tag = cmsGetTagSignature(profile.handle, cmsUInt32Number(i));
        const cmsUInt32Number size = cmsReadRawTag(profile.handle, tag, nullptr, 0);
        if (size > cmsUInt32Number(icc.size())) return false;
        QByteArray raw(qsizetype(size), Qt::Uninitialized);
        if (cmsReadRawTag(profile.handle, tag, raw.data(), size) != size) return false;
    }
    if (icc == SrgbBytes() || cmsGetColorSpace(profile.handle) != cmsSigRgbData) return true;
    // the tags a conversion reads are read now, not first at a save or a redraw
    const Profile srgb{QByteArray()};
    cmsHTRANSFORM transform = cmsCreateTransform(profile.handle, TYPE_RGBA_8, srgb.handle, TYPE_RGBA_8,
                                                 kIntent, cmsFLAGS_COPY_ALPHA);
    if (!transform) return false;
    cmsDeleteTransform(transform);
    return true;
}

std::shared_ptr<const ColorTransform> ColorTransform::between(const QByteArray& from, const QByteArray& to) {
    const QByteArray& source = from.isEmpty() ? SrgbProfile() : from;
    const QByteArray& target = to.isEmpty() ? SrgbProfile() : to;
    if (source == target || !IsRgbProfile(source) || !IsRgbProfile(target)) return nullptr;
    std::shared_ptr<ColorTransform> made(new ColorTransform);
    made->m_context = std::make_unique<MatrixShaper::Context>();
    const auto context = static_cast<cmsContext>(made->m_context->handle());
    if (!context) return nullptr;
    const Profile in(source, context), out(target, context);
    // Without a cache one transform can run on several threads at once. Applied in place, it never
    // writes the fourth byte, so alpha (or X) stays as it was without being copied, which costs 11 %.
    made->m_transform = cmsCreateTransformTHR(context, in.handle, TYPE_RGBA_8, out.handle, TYPE_RGBA_8, kIntent,
                                              cmsFLAGS_NOCACHE);
    if (!made->m_transform) return nullptr;
    std::unique_ptr<MatrixShaper> shaper = made->m_context->take();
    if (shaper && shaper->agreesWith(made->m_transform)) made->m_shaper = std::move(shaper);
    return made;
}

ColorTransform::~ColorTransform() {
    if (m_transform) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_transform));
}

void ColorTransform::apply(QImage& image, const QRect& area) const {
    const QRect r = area & image.rect();
    if (r.isEmpty()) return;
    uchar* const first = image.scanLine(r.top()) + 4 * r.left();  // detaches once, before any thread runs
    const qsizetype stride = image.bytesPerLine();
    const auto transform = static_cast<cmsHTRANSFORM>(m_transform);
    const int threads = qint64(r.width()) * r.height() >= (m_shaper ? kParallelShaperPixels : kParallelPixels)
                            ? std::clamp(r.height() / kBandRows, 1, mdlTavik::ThreadCount())
                            : 1;
    auto convert = [&](int y) {
        uchar* row = first + y * stride;
        if (m_shaper)
            m_shaper->apply(row, r.width());
        else
            cmsDoTransform(transform, row, row, cmsUInt32Number(r.width()));
    };
    // a small area without the threads' bookkeeping, which a team of one still costs
    if (threads <= 1) {
        for (int y = 0; y < r.height(); ++y) convert(y);
        return;
    }
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = 0; y < r.height(); ++y) convert(y);
}

QImage CmykToSrgb(const uchar* cmyk, int width, int height, qsizetype stride, bool inverted,
                  const QByteArray& profile) {
    QByteArray icc = profile;
    if (const Profile given(icc); icc.isEmpty() || !given.handle || cmsGetColorSpace(given.handle) != cmsSigCmykData) {
        QFile standard(QString::fromLatin1(kStandardCmykProfile));
        icc = standard.open(QIODevice::ReadOnly) ? standard.readAll() : QByteArray();
    }
    const Profile in(icc), out(SrgbProfile());
    if (!in.handle || cmsGetColorSpace(in.handle) != cmsSigCmykData) return {};
    cmsHTRANSFORM transform = cmsCreateTransform(in.handle, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out.handle,
                                                 TYPE_RGBA_8, kIntent, cmsFLAGS_NOCACHE);
    if (!transform) return {};
    QImage rgb(width, height, kCanvasFormat);
    if (!rgb.isNull()) {
        rgb.fill(Qt::black);  // the X bytes, which the transform leaves alone
        for (int y = 0; y < height; ++y)
            cmsDoTransform(transform, cmyk + y * stride, rgb.scanLine(y), cmsUInt32Number(width));
    }
    cmsDeleteTransform(transform);
    return rgb;
}

}  // namespace color_management
