#pragma once

#include <QImage>
#include <QString>

// Writes a picture as PNG, JPEG or BMP, chosen by the name's extension (.png, .jpg or .jpeg, .bmp); a
// name without one gets ".png". The file is written beside its final name and renamed into place only
// when complete, so a failed save never leaves a partial file where an existing one stood.
class PictureSaver {
public:
    // The name the picture will be written under, or an empty string for an extension it cannot write.
    static QString targetName(const QString& chosen);
    // Returns an empty string on success, else why it failed, in words for the user.
    static QString save(const QImage& picture, const QString& chosen);
};
