// The round glows a run of clicks should have painted, stamped the literal reference way, for the
// end-to-end scripts to compare a saved file with; or masked glows, in the shape of a mask file.
// Usage: reference_stamps IN.png OUT.png RED GREEN BLUE RADIUS STEPS X,Y [X,Y ...]
//        reference_stamps IN.png OUT.png --mask MASK.png RED GREEN BLUE RADIUS X,Y [X,Y ...]
#include <QImage>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#include "image_surface.h"
#include "reference_glow.h"

int main(int argc, char** argv) {
    const bool masked = argc > 3 && QByteArray(argv[3]) == "--mask";
    if (argc < 9) {
        std::fprintf(stderr, "usage: %s IN OUT [--mask MASK] RED GREEN BLUE RADIUS [STEPS] X,Y...\n", argv[0]);
        return 2;
    }
    QImage image = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGBX8888);
    if (image.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    // the mask and the settings after it, as many arguments on as the mask takes
    QImage mask;
    if (masked) {
        mask = QImage(QString::fromLocal8Bit(argv[4])).convertToFormat(QImage::Format_RGBX8888);
        if (mask.isNull()) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[4]);
            return 1;
        }
    }
    char** settings = argv + (masked ? 5 : 3);
    const int red = std::atoi(settings[0]), green = std::atoi(settings[1]), blue = std::atoi(settings[2]);
    const int radius = std::atoi(settings[3]);
    mdlTavik::Surface surface = SurfaceOf(image);
    const mdlTavik::Surface maskSurface = ReadOnlySurfaceOf(mask);
    for (char** arg = settings + (masked ? 4 : 5); arg < argv + argc; ++arg) {
        const QStringList at = QString::fromLocal8Bit(*arg).split(u',');
        if (at.size() != 2) return 2;
        if (masked)
            reference::MaskedGlow(surface, maskSurface, mask.width(), mask.height(), at[0].toFloat(),
                                  at[1].toFloat(), std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue),
                                  std::int16_t(radius));
        else
            reference::RadialGlow(surface, at[0].toFloat(), at[1].toFloat(), std::uint8_t(red), std::uint8_t(green),
                                  std::uint8_t(blue), radius, std::atoi(settings[4]));
    }
    return image.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
