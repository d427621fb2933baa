#pragma once

#include <QImage>
#include <QString>

// Writes a picture as PNG, JPEG or BMP, chosen by the name's extension (.png, .jpg or .jpeg, .bmp; a
// name without one is written as PNG under that very name). The name is never changed: a name ending in
// a dot, a folder, a device or a missing name is refused. The file is written beside its final name and
// renamed into place only when complete, so a failed save never leaves a partial file where an existing
// one stood.
class PictureSaver {
public:
    // Why a picture cannot be saved under `name`, or an empty string when it can be tried.
    static QString refusal(const QString& name);
    // Returns an empty string on success, else why it failed, in words for the user.
    static QString save(const QImage& picture, const QString& name);
};
