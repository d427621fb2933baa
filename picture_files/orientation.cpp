/*
 * Turns or mirrors a stored picture so that it reads upright, by quarter turns and flips alone.
 */
#include "orientation.h"

#include <QTransform>

QImage Upright(const QImage& stored, int orientation) {
    // a quarter turn of a pixel grid is exact: no pixel is blended
    auto turned = [&stored](int degrees) { return stored.transformed(QTransform().rotate(degrees)); };
    switch (orientation) {
        case 2:
            return stored.mirrored(true, false);
        case 3:
            return stored.mirrored(true, true);
        case 4:
            return stored.mirrored(false, true);
        case 5:
            // The turn takes the top left corner to the top right and the mirroring takes it back,
            // so that corner stays put.
            return turned(90).mirrored(true, false);
        case 6:
            return turned(90);
        case 7:
            return turned(270).mirrored(true, false);
        case 8:
            return turned(270);
        default:
            return stored;
    }
}
