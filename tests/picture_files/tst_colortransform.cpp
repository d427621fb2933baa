// The display's colour transform against LittleCMS as the program called it before it ran the
// matrix-shaper tables itself: every one of the 2^24 8-bit colours, for each kind of profile it is used
// with, and the profiles it leaves to LittleCMS.
#include <lcms2.h>

#include <QColorSpace>
#include <QTest>
#include <QtConcurrent>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "color_management.h"
#include "layer_tests.h"
#include "photo_fixtures.h"
#include "thread_count.h"

namespace {

QByteArray Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    cmsSaveProfileToMem(profile, out.data(), &size);
    cmsCloseProfile(profile);
    return out;
}

QByteArray Named(QColorSpace::NamedColorSpace name) { return QColorSpace(name).iccProfile(); }

// A matrix-shaper profile of version 2 whose curves are tables of 4096 entries (as scanners and
// older editors write them), with wide primaries and a D65 white.
QByteArray TabulatedProfile() {
    std::vector<cmsUInt16Number> table(4096);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = cmsUInt16Number(std::lround(65535.0 * std::pow(double(i) / 4095.0, 2.4)));
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsSetProfileVersion(profile, 2.1);
    return Saved(profile);
}

// A matrix-shaper profile whose three curves differ (a parametric curve with an offset and two
// gammas), so that no output table is shared when it is the target.
QByteArray UnevenProfile() {
    const cmsFloat64Number srgbLike[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curves[3] = {cmsBuildParametricToneCurve(nullptr, 4, srgbLike), cmsBuildGamma(nullptr, 2.2),
                               cmsBuildGamma(nullptr, 1.6)};
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.32, 1.0}, {0.265, 0.69, 1.0}, {0.15, 0.06, 1.0}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    for (cmsToneCurve* curve : curves) cmsFreeToneCurve(curve);
    return Saved(profile);
}

// An RGB profile that converts through a lookup table (as printers' and some cameras' do): no matrix.
QByteArray LookupTableProfile() {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr), srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0);
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(
        grid,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) -> cmsInt32Number {
            // a little warmer than sRGB, so that it is not sRGB's own
            const cmsUInt16Number warmer[3] = {in[0], cmsUInt16Number(in[1] * 0.97), cmsUInt16Number(in[2] * 0.9)};
            cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), warmer, out, 1);
            return TRUE;
        },
        toLab, 0);
    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 3, 3);  // curves, table, curves: what the tag can hold
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(a2b, cmsAT_END, grid);
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsWriteTag(profile, cmsSigAToB0Tag, a2b);
    cmsPipelineFree(a2b);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return Saved(profile);
}

// All 2^24 colours, one a pixel, in a 4096 x 4096 picture; the fourth byte a pattern of its own.
QImage EveryColour() {
    QImage all(4096, 4096, QImage::Format_RGBA8888);
    for (int y = 0; y < all.height(); ++y) {
        uchar* p = all.scanLine(y);
        for (int x = 0; x < all.width(); ++x, p += 4) {
            const int colour = y * 4096 + x;
            p[0] = uchar(colour >> 16), p[1] = uchar(colour >> 8), p[2] = uchar(colour), p[3] = uchar(x * 7 + y);
        }
    }
    return all;
}

// `picture` converted by LittleCMS as the program called it: RGBA in place, no cache, the fourth byte
// left as it is.
QImage ByLittleCms(QImage picture, const QByteArray& from, const QByteArray& to) {
    auto open = [](const QByteArray& icc) {
        return icc.isEmpty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    };
    cmsHPROFILE in = open(from), out = open(to);
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGBA_8, out, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    std::vector<int> rows(size_t(picture.height()));
    std::iota(rows.begin(), rows.end(), 0);
    uchar* const bits = picture.bits();
    QtConcurrent::blockingMap(rows, [&](int y) {
        uchar* row = bits + qsizetype(y) * picture.bytesPerLine();
        cmsDoTransform(t, row, row, cmsUInt32Number(picture.width()));
    });
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return picture;
}

}  // namespace

class tst_ColorTransform : public QObject {
    Q_OBJECT
private slots:
    void everyColourIsWhatLittleCmsGives_data();
    void everyColourIsWhatLittleCmsGives();
};

void tst_ColorTransform::everyColourIsWhatLittleCmsGives_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");  // empty: sRGB, the screen's
    QTest::addColumn<bool>("matrixShaper");
    QTest::newRow("ProPhoto") << Named(QColorSpace::ProPhotoRgb) << QByteArray() << true;
    QTest::newRow("Adobe RGB") << Named(QColorSpace::AdobeRgb) << QByteArray() << true;
    QTest::newRow("Display P3") << Named(QColorSpace::DisplayP3) << QByteArray() << true;
    QTest::newRow("sRGB in a file") << Named(QColorSpace::SRgb) << QByteArray() << true;
    QTest::newRow("linear sRGB") << Named(QColorSpace::SRgbLinear) << QByteArray() << true;
    QTest::newRow("gamma 1.8, D50") << photo_fixtures::WideGamutProfile() << QByteArray() << true;
    QTest::newRow("tabulated curves, version 2") << TabulatedProfile() << QByteArray() << true;
    QTest::newRow("three different curves") << UnevenProfile() << QByteArray() << true;
    QTest::newRow("Adobe RGB to three different curves") << Named(QColorSpace::AdobeRgb) << UnevenProfile() << true;
    QTest::newRow("a lookup table: LittleCMS alone") << LookupTableProfile() << QByteArray() << false;
}

void tst_ColorTransform::everyColourIsWhatLittleCmsGives() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, matrixShaper);
    const auto transform = color_management::ColorTransform::between(from, to);
    QVERIFY(transform);
    QCOMPARE(transform->runsMatrixShaper(), matrixShaper);
    const QImage all = EveryColour();
    const QImage expected = ByLittleCms(all, from, to);
    QImage converted = all;
    mdlTavik::SetThreadCount(4);
    // rows of an odd width, and a last column alone: pixels in pairs and one at a time
    transform->apply(converted, QRect(0, 0, 4095, 4096));
    transform->apply(converted, QRect(4095, 0, 1, 4096));
    mdlTavik::SetThreadCount(0);
    for (int y = 0; y < all.height(); ++y) {
        if (std::memcmp(converted.constScanLine(y), expected.constScanLine(y), size_t(all.width()) * 4) == 0) continue;
        const auto* got = reinterpret_cast<const quint32*>(converted.constScanLine(y));
        const auto* want = reinterpret_cast<const quint32*>(expected.constScanLine(y));
        int x = 0;
        while (got[x] == want[x]) ++x;
        QFAIL(qPrintable(QStringLiteral("colour %1: %2, LittleCMS %3")
                             .arg(y * 4096 + x, 6, 16, QLatin1Char('0'))
                             .arg(got[x], 8, 16, QLatin1Char('0'))
                             .arg(want[x], 8, 16, QLatin1Char('0'))));
    }
}

TAVIK_TEST_CLASS(tst_ColorTransform)
#include "tst_colortransform.moc"
