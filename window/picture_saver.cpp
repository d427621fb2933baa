/*
 * Writes a picture to disk in the format its name's extension selects. save() first settles the
 * name through targetName(), then encodes into a QSaveFile, whose commit() puts the new file in
 * place.
 */
#include "picture_saver.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace {

// Empty for any other extension; targetName() relies on that to refuse the name.
QByteArray FormatFor(const QString& name) {
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == "png") return "png";
    if (suffix == "jpg" || suffix == "jpeg") return "jpeg";
    if (suffix == "bmp") return "bmp";
    return {};
}

}  // namespace

QString PictureSaver::targetName(const QString& chosen) {
    if (chosen.isEmpty()) return {};
    // "portrait" becomes "portrait.png", while "portrait.gif" gives an empty string, which save()
    // turns into its message about extensions.
    if (QFileInfo(chosen).suffix().isEmpty()) return chosen + QStringLiteral(".png");
    return FormatFor(chosen).isEmpty() ? QString() : chosen;
}

QString PictureSaver::save(const QImage& picture, const QString& chosen) {
    const QString name = targetName(chosen);
    if (name.isEmpty())
        return QStringLiteral(
            "Pictures are saved as PNG, JPEG or BMP: choose a name ending in .png, .jpg or .bmp.");
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("The picture could not be saved: %1").arg(file.errorString());
    QImageWriter writer(&file, FormatFor(name));
    if (writer.format() == "jpeg") writer.setQuality(95);
    // JPEG and BMP hold no alpha; the canvas is opaque anyway
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB32))) {
        file.cancelWriting();
        return QStringLiteral("The picture could not be saved: %1").arg(writer.errorString());
    }
    // A write error held back by buffering can surface only here, so success is reported after the
    // commit.
    if (!file.commit()) return QStringLiteral("The picture could not be saved: %1").arg(file.errorString());
    return {};
}
