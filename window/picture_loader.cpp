#include "picture_loader.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>
#include <cstdlib>

namespace {

// Decoders report damage they can read past (a JPEG cut short, say) only as warnings; while a picture
// is read, any warning from them marks it damaged.
bool g_decoderWarned = false;
QtMessageHandler g_previousHandler = nullptr;

void WatchDecoderWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && context.category &&
        QByteArray(context.category).startsWith("qt.gui.imageio"))
        g_decoderWarned = true;
    if (g_previousHandler) g_previousHandler(type, context, message);
}

class DecoderWatch {
public:
    DecoderWatch() {
        g_decoderWarned = false;
        g_previousHandler = qInstallMessageHandler(WatchDecoderWarnings);
    }
    ~DecoderWatch() { qInstallMessageHandler(g_previousHandler); }
    bool warned() const { return g_decoderWarned; }
};

// An uncompressed BMP must hold every row its header declares; the reader would fill missing rows.
bool BmpIsComplete(QFile& file) {
    const QByteArray head = file.peek(54);
    if (head.size() < 54) return false;
    const auto* h = reinterpret_cast<const uchar*>(head.constData());
    const quint32 pixelOffset = qFromLittleEndian<quint32>(h + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(h + 14);
    if (infoSize < 40) return true;  // the old core header: leave it to the reader
    const qint64 width = qFromLittleEndian<qint32>(h + 18);
    const qint64 height = std::llabs(qFromLittleEndian<qint32>(h + 22));
    const quint16 bitsPerPixel = qFromLittleEndian<quint16>(h + 28);
    const quint32 compression = qFromLittleEndian<quint32>(h + 30);
    if (compression != 0 && compression != 3) return true;  // run-length data has no fixed size
    const qint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    return file.size() >= qint64(pixelOffset) + rowBytes * height;
}

}  // namespace

QImage LoadPicture(const QString& path) {
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) return {};
    QImageReader reader(&file);
    if (reader.format() == "bmp" && !BmpIsComplete(file)) return {};
    const DecoderWatch watch;
    QImage picture = reader.read();  // null for any failure, within the reader's allocation limit
    if (watch.warned()) return {};
    return picture;
}
