/*
 * Words the refusals of a picture, its limits turned into megapixels or seconds by whole division.
 */
#include "read_problem.h"

QString DamagedPictureMessage() { return QStringLiteral("The picture is damaged or incomplete."); }

// A megapixel here is 1024 x 1024 pixels: a limit of 268435456 reads as 256.
QString TooLargePictureMessage(qint64 width, qint64 height, qint64 maxPixels) {
    return QStringLiteral("The picture is too large: %1 x %2 pixels; the largest accepted is %3 megapixels.")
        .arg(width)
        .arg(height)
        .arg(maxPixels / (1024 * 1024));
}

QString TooSlowPictureMessage(int timeLimitMs) {
    return QStringLiteral("Reading the picture took too long (more than %1 seconds); it is refused as damaged.")
        .arg(timeLimitMs / 1000);
}
