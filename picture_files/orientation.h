#pragma once

#include <QImage>

// A picture stored as the EXIF orientation `orientation` (1 to 8) says, turned upright: 2 mirrored, 3
// turned half round, 4 flipped, 5 mirrored across the main diagonal, 6 turned a quarter clockwise, 7
// mirrored across the other diagonal, 8 turned a quarter anticlockwise. Every pixel is kept.
QImage Upright(const QImage& stored, int orientation);
