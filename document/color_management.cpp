/*
 * Converts 8-bit pixels between colour profiles through LittleCMS. Empty profile bytes stand for
 * sRGB in ColorTransform::between, which checks both profiles and builds a transform that apply
 * later runs over part of an image in place. CmykToSrgb instead makes, uses and deletes its own
 * transform in one call. Profile handles live only while a transform is created, which LittleCMS
 * allows.
 */
#include "color_management.h"

#include <lcms2.h>

#include <QFile>

namespace color_management {
namespace {

const QByteArray& SrgbBytes();

// A profile opened from its bytes; sRGB (none given, or the program's own) is LittleCMS's built-in one,
// whose curves are exact rather than read back from a file.
struct Profile {
    // Null when the bytes do not open as a profile, so it is tested before its colour space is
    // read.
    cmsHPROFILE handle;
    explicit Profile(const QByteArray& icc)
        : handle(icc.isEmpty() || icc == SrgbBytes() ? cmsCreate_sRGBProfile()
                                                      : cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()))) {}
    ~Profile() {
        if (handle) cmsCloseProfile(handle);
    }
    // A copy would close the same handle twice.
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
};

// Pictures are shown and converted as photo tools do by default.
constexpr cmsUInt32Number kIntent = INTENT_PERCEPTUAL;

const QByteArray& SrgbBytes() {
    static const QByteArray bytes = [] {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        // With no buffer this call only reports the size needed; the second one writes the bytes.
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
    // Empty bytes would otherwise open as the built-in sRGB and pass as an RGB profile.
    if (icc.isEmpty()) return false;
    const Profile profile(icc);
    return profile.handle && cmsGetColorSpace(profile.handle) == cmsSigRgbData;
}

std::shared_ptr<const ColorTransform> ColorTransform::between(const QByteArray& from, const QByteArray& to) {
    const QByteArray& source = from.isEmpty() ? SrgbProfile() : from;
    const QByteArray& target = to.isEmpty() ? SrgbProfile() : to;
    // Null covers both nothing to convert (byte-identical profiles) and a profile that is
    // unreadable or not RGB; the caller cannot tell which.
    if (source == target || !IsRgbProfile(source) || !IsRgbProfile(target)) return nullptr;
    const Profile in(source), out(target);
    cmsHTRANSFORM transform =
        cmsCreateTransform(in.handle, TYPE_RGBA_8, out.handle, TYPE_RGBA_8, kIntent, cmsFLAGS_COPY_ALPHA);
    if (!transform) return nullptr;
    return std::shared_ptr<const ColorTransform>(new ColorTransform(transform));
}

ColorTransform::~ColorTransform() { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_transform)); }

void ColorTransform::apply(QImage& image, const QRect& area) const {
    // An area outside the image leaves an empty rectangle, whose bottom lies above its top, so no
    // row is visited.
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uchar* row = image.scanLine(y) + 4 * r.left();
        cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), row, row, cmsUInt32Number(r.width()));
    }
}

QImage CmykToSrgb(const uchar* cmyk, int width, int height, qsizetype stride, bool inverted,
                  const QByteArray& profile) {
    QByteArray icc = profile;
    if (const Profile given(icc); icc.isEmpty() || !given.handle || cmsGetColorSpace(given.handle) != cmsSigCmykData) {
        QFile standard(QString::fromLatin1(kStandardCmykProfile));
        icc = standard.open(QIODevice::ReadOnly) ? standard.readAll() : QByteArray();
    }
    // If the standard file could not be opened, icc is empty and this opens sRGB; the colour space
    // check below then returns a null image.
    const Profile in(icc), out(SrgbProfile());
    if (!in.handle || cmsGetColorSpace(in.handle) != cmsSigCmykData) return {};
    cmsHTRANSFORM transform = cmsCreateTransform(in.handle, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out.handle,
                                                 TYPE_RGBA_8, kIntent, cmsFLAGS_NOCACHE);
    if (!transform) return {};
    QImage rgb(width, height, QImage::Format_RGBX8888);
    if (!rgb.isNull()) {
        rgb.fill(Qt::black);  // the X bytes, which the transform leaves alone
        // Source rows are found by stride, which may be longer than width * 4.
        for (int y = 0; y < height; ++y)
            cmsDoTransform(transform, cmyk + y * stride, rgb.scanLine(y), cmsUInt32Number(width));
    }
    cmsDeleteTransform(transform);
    return rgb;
}

}  // namespace color_management
