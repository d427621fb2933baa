// The round glows a run of clicks should have painted, stamped the literal reference way, for the
// end-to-end scripts to compare a saved file with.
// Usage: reference_stamps IN.png OUT.png RED GREEN BLUE RADIUS STEPS X,Y [X,Y ...]
#include <QImage>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#include "image_surface.h"
#include "reference_glow.h"

int main(int argc, char** argv) {
    if (argc < 9) {
        std::fprintf(stderr, "usage: %s IN OUT RED GREEN BLUE RADIUS STEPS X,Y...\n", argv[0]);
        return 2;
    }
    QImage image = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGBX8888);
    if (image.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const int red = std::atoi(argv[3]), green = std::atoi(argv[4]), blue = std::atoi(argv[5]);
    mdlTavik::Surface surface = SurfaceOf(image);
    for (int i = 8; i < argc; ++i) {
        const QStringList at = QString::fromLocal8Bit(argv[i]).split(u',');
        if (at.size() != 2) return 2;
        reference::RadialGlow(surface, at[0].toFloat(), at[1].toFloat(), std::uint8_t(red), std::uint8_t(green),
                              std::uint8_t(blue), std::atoi(argv[6]), std::atoi(argv[7]));
    }
    return image.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
