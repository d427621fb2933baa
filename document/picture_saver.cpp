#include "picture_saver.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace {

QByteArray FormatFor(const QString& name) {
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix.isEmpty() || suffix == "png") return "png";
    if (suffix == "jpg" || suffix == "jpeg") return "jpeg";
    if (suffix == "bmp") return "bmp";
    return {};
}

QString Failed(const QString& why) { return QStringLiteral("The picture could not be saved: %1").arg(why); }

}  // namespace

QString PictureSaver::refusal(const QString& name) {
    if (name.trimmed().isEmpty()) return Failed(QStringLiteral("no file name was given."));
    const QFileInfo info(name);
    if (name.endsWith(QLatin1Char('/')) || info.isDir())
        return Failed(QStringLiteral("%1 is a folder; choose a file name in it.").arg(name));
    if (info.fileName().endsWith(QLatin1Char('.')))
        return Failed(QStringLiteral("a file name cannot end in a dot; add png, jpg or bmp after it."));
    if (info.exists() && !info.isFile())
        return Failed(QStringLiteral("%1 is not a regular file (a device, pipe or socket).").arg(name));
    if (FormatFor(name).isEmpty())
        return QStringLiteral(
            "Pictures are saved as PNG, JPEG or BMP: the picture could not be saved; choose a name ending in "
            ".png, .jpg or .bmp.");
    return {};
}

QString PictureSaver::save(const QImage& picture, const QString& name) {
    if (const QString refused = refusal(name); !refused.isEmpty()) return refused;
    // Encoded in memory first, then written unbuffered, so a failing write reports the system's own
    // reason (a full disk) rather than a buffer's.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, FormatFor(name));
    if (writer.format() == "jpeg") writer.setQuality(95);
    // JPEG and BMP hold no alpha; the canvas is opaque anyway
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB32))) return Failed(writer.errorString());
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return Failed(file.errorString());
    // a short write is not an error by itself: the next one says why (a full disk)
    qint64 written = 0;
    while (written < encoded.size()) {
        const qint64 n = file.write(encoded.constData() + written, encoded.size() - written);
        if (n <= 0) break;
        written += n;
    }
    if (written != encoded.size()) {
        const QString why = file.error() != QFileDevice::NoError
                                ? file.errorString()
                                : QStringLiteral("the file could not be written whole.");
        file.cancelWriting();
        return Failed(why);
    }
    if (!file.commit()) return Failed(file.errorString());
    return {};
}
