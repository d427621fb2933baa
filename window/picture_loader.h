#pragma once

#include <QImage>
#include <QString>

// Reads a picture file (BMP, JPEG, PNG, GIF, ...). Returns a null image when the file is missing,
// empty, not a picture, larger than the reader will allocate, or damaged: a picture that decodes only
// in part (a truncated file, corrupt data) is refused rather than shown half grey.
QImage LoadPicture(const QString& path);
