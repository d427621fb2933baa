#include "kind_reading.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cstring>

#include "canvas_format.h"
#include "glow_layer.h"
#include "heif_reader.h"
#include "jpeg_codec.h"
#include "open_raster.h"
#include "png_codec.h"
#include "regular_file.h"
#include "tiff_codec.h"
#include "webp_codec.h"

namespace kind_reading {

namespace {

const QString kDamaged = DamagedPictureMessage();

QString TooLarge(QSize size) { return TooLargePictureMessage(size.width(), size.height(), kMaxPixels); }


// A file's bytes as the decoders read them, noting what a whole file never causes: a read asked for
// when nothing is left. Decoding past the time limit is stopped by failing the reads.
class WatchedBytes : public QIODevice {
public:
    WatchedBytes(const QByteArray& bytes, int timeLimitMs) : m_bytes(bytes), m_limit(timeLimitMs) {
        m_clock.start();
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool readPastEnd() const { return m_readPastEnd; }
    bool timedOut() const { return m_timedOut; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_clock.hasExpired(m_limit)) {
            m_timedOut = true;
            return -1;
        }
        const qint64 at = pos();
        if (maxSize > 0 && at >= m_bytes.size()) m_readPastEnd = true;
        const qint64 n = std::max<qint64>(0, std::min(maxSize, m_bytes.size() - at));
        if (n > 0) std::memcpy(data, m_bytes.constData() + at, size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    const int m_limit;
    QElapsedTimer m_clock;
    bool m_readPastEnd = false;
    bool m_timedOut = false;
};

// A BMP's pixels per metre, from an info header that holds them (40 bytes or more); unknown for none.
PictureResolution BmpResolution(const QByteArray& bytes) {
    if (bytes.size() < 46 || !bytes.startsWith("BM")) return {};
    const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
    if (qFromLittleEndian<quint32>(h + 14) < 40) return {};
    const qint32 x = qFromLittleEndian<qint32>(h + 38), y = qFromLittleEndian<qint32>(h + 42);
    if (x <= 0 || y <= 0) return {};
    return {double(x), double(y), PictureResolution::Unit::Metre};
}

// Walks the chunks of a PNG, from the first, calling `visit(type, length)` for each whose header lies
// in the file until it returns false. Gives where the walk stopped: just past the last chunk visited.
template <class Visit>
qint64 WalkPngChunks(const QByteArray& bytes, Visit visit) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    qint64 at = 8;
    while (at + 12 <= bytes.size()) {
        const qint64 length = qFromBigEndian<quint32>(p + at);
        const bool more = visit(QByteArrayView(bytes).sliced(at + 4, 4), length);
        at += 12 + length;
        if (!more) break;
    }
    return at;
}

// The same for the chunks of a WebP's RIFF container (each padded to an even length).
template <class Visit>
void WalkWebpChunks(const QByteArray& bytes, Visit visit) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    for (qint64 at = 12; at + 8 <= bytes.size();) {
        const qint64 length = qFromLittleEndian<quint32>(p + at + 4);
        if (!visit(QByteArrayView(bytes).sliced(at, 4), length)) return;
        at += 8 + ((length + 1) & ~qint64(1));
    }
}

// The next whole number in a text header, after spaces and (for PNM) comments; -1 for none.
qint64 NextNumber(const QByteArray& bytes, qsizetype& at, bool comments) {
    while (at < bytes.size()) {
        const char c = bytes[at];
        if (comments && c == '#') {
            while (at < bytes.size() && bytes[at] != '\n') ++at;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
        } else {
            break;
        }
    }
    qint64 n = -1;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && n < (qint64(1) << 40))
        n = std::max<qint64>(n, 0) * 10 + (bytes[at++] - '0');
    return n;
}

QSize Clamped(qint64 width, qint64 height) {
    return QSize(int(std::clamp<qint64>(width, 0, INT_MAX)), int(std::clamp<qint64>(height, 0, INT_MAX)));
}

// A codec's result as the reader takes it: what went wrong, if anything, and the picture; the rest of
// what each codec says of its file is its adaptor's.
template <typename Decoded>
KindDecoded Taken(Decoded& codec) {
    KindDecoded decoded;
    decoded.loaded.problem = codec.problem;
    decoded.loaded.kind = codec.kind;
    decoded.loaded.picture = std::move(codec.picture);
    return decoded;
}

}  // namespace

bool IsJpeg(const QByteArray& bytes) { return bytes.startsWith("\xFF\xD8\xFF"); }
bool IsPng(const QByteArray& bytes) { return bytes.startsWith("\x89PNG\r\n\x1a\n"); }

// The sizes are read by hand where a reader gives up on sizes it will not hold without saying that this
// is why.
QSize BmpSize(const QByteArray& bytes) {
    const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
    if (!bytes.startsWith("BM") || bytes.size() < 26) return {};
    if (qFromLittleEndian<quint32>(h + 14) == 12)
        return QSize(qFromLittleEndian<quint16>(h + 18), qFromLittleEndian<quint16>(h + 20));
    return Clamped(std::abs(qint64(qFromLittleEndian<qint32>(h + 18))),
                   std::abs(qint64(qFromLittleEndian<qint32>(h + 22))));
}

QSize PngSize(const QByteArray& bytes) {
    const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
    if (!IsPng(bytes) || bytes.size() < 24) return {};
    return Clamped(qFromBigEndian<quint32>(h + 16), qFromBigEndian<quint32>(h + 20));
}

QSize PnmSize(const QByteArray& bytes) {
    if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7') return {};
    qsizetype at = 2;
    const qint64 width = NextNumber(bytes, at, true), height = NextNumber(bytes, at, true);
    return width >= 0 && height >= 0 ? Clamped(width, height) : QSize();
}

QSize XpmSize(const QByteArray& bytes) {
    if (!bytes.startsWith("/* XPM */")) return {};
    // the first string holds "width height colours characters-per-pixel"
    const qsizetype quote = bytes.indexOf('"');
    qsizetype at = quote + 1;
    const qint64 width = quote < 0 ? -1 : NextNumber(bytes, at, false);
    const qint64 height = width < 0 ? -1 : NextNumber(bytes, at, false);
    return height >= 0 ? Clamped(width, height) : QSize();
}

QSize XbmSize(const QByteArray& bytes) {
    if (!bytes.startsWith("#define")) return {};
    qint64 width = -1, height = -1;
    for (const QByteArray& line : bytes.left(4096).split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 3 || words[0] != "#define") continue;
        qsizetype at = 0;
        if (words[1].endsWith("_width")) width = NextNumber(words[2], at, false);
        if (words[1].endsWith("_height")) height = NextNumber(words[2], at, false);
    }
    return width >= 0 && height >= 0 ? Clamped(width, height) : QSize();
}

QSize IconSize(const QByteArray& bytes) {
    const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
    if ((!bytes.startsWith(QByteArray("\0\0\1\0", 4)) && !bytes.startsWith(QByteArray("\0\0\2\0", 4))) ||
        bytes.size() < 6)
        return {};
    // each entry's own size, or that of the PNG it holds
    QSize largest;
    const int count = qFromLittleEndian<quint16>(h + 4);
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= bytes.size(); ++i) {
        const uchar* e = h + 6 + 16 * i;
        QSize size(e[0] ? e[0] : 256, e[1] ? e[1] : 256);
        const qint64 offset = qFromLittleEndian<quint32>(e + 12);
        if (offset >= 0 && offset + 24 <= bytes.size() && std::memcmp(h + offset, "\x89PNG", 4) == 0)
            size = Clamped(qFromBigEndian<quint32>(h + offset + 16), qFromBigEndian<quint32>(h + offset + 20));
        if (qint64(size.width()) * size.height() > qint64(largest.width()) * largest.height()) largest = size;
    }
    return largest;
}

// Readers inflate and copy what a file holds besides its pictures' data whole, so it is bounded before
// any runs.
qint64 PngAncillaryBytes(const QByteArray& bytes) {
    qint64 total = 0;
    if (IsPng(bytes))
        WalkPngChunks(bytes, [&](QByteArrayView type, qint64 length) {
            if (type != "IDAT" && type != "IHDR") total += length;
            return true;
        });
    return total;
}

qint64 WebpAncillaryBytes(const QByteArray& bytes) {
    qint64 total = 0;
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        WalkWebpChunks(bytes, [&](QByteArrayView kind, qint64 length) {
            if (kind == "EXIF" || kind == "XMP " || kind == "ICCP") total += length;
            return true;
        });
    return total;
}

qint64 JpegAncillaryBytes(const QByteArray& bytes) {
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 end = bytes.size();
    qint64 total = 0;
    if (!bytes.startsWith("\xFF\xD8")) return total;
    // the segments before the first scan: application data, comments, tables
    for (qint64 at = 2; at + 4 <= end && b[at] == 0xFF && b[at + 1] != 0xDA;) {
        const qint64 length = qFromBigEndian<quint16>(b + at + 2);
        if (b[at + 1] >= 0xE0 || b[at + 1] == 0xFE) total += length;
        at += 2 + length;
    }
    return total;
}

// A PNG is whole when its chunks run on to a complete end chunk. Its compressed pixel data can be only
// so much larger than the pixels it holds; a file whose data would inflate far beyond them (a
// decompression bomb) is refused before it is inflated.
bool PngIsWhole(const QByteArray& bytes, QSize size) {
    qint64 compressed = 0;
    bool ended = false;
    const qint64 at = WalkPngChunks(bytes, [&](QByteArrayView type, qint64 length) {
        if (type == "IDAT") compressed += length;
        ended = type == "IEND";
        return !ended;
    });
    if (!ended || at > bytes.size()) return false;
    // up to 8 bytes a pixel and a filter byte a row, stored without compression, with room to spare
    const qint64 raw = qint64(size.width()) * size.height() * 8 + size.height();
    return compressed <= 2 * raw + 65536;
}

// An uncompressed BMP must hold every row its header declares; the reader would fill missing rows.
bool BmpIsWhole(const QByteArray& bytes, QSize) {
    if (bytes.size() < 26) return false;
    const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 pixelOffset = qFromLittleEndian<quint32>(h + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(h + 14);
    qint64 width, height, bitsPerPixel;
    quint32 compression = 0;
    if (infoSize == 12) {  // the old core header: 16-bit sizes
        width = qFromLittleEndian<quint16>(h + 18);
        height = qFromLittleEndian<quint16>(h + 20);
        bitsPerPixel = qFromLittleEndian<quint16>(h + 24);
    } else {
        if (bytes.size() < 54) return false;
        width = std::abs(qint64(qFromLittleEndian<qint32>(h + 18)));
        height = std::abs(qint64(qFromLittleEndian<qint32>(h + 22)));
        bitsPerPixel = qFromLittleEndian<quint16>(h + 28);
        compression = qFromLittleEndian<quint32>(h + 30);
    }
    // run-length data has no fixed size: the reading device notices when it is cut short
    if (compression != 0 && compression != 3 && compression != 6) return true;
    const qint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;  // below 2^32 * 2^16 / 8
    if (height != 0 && rowBytes > (bytes.size() - pixelOffset) / height + 1) return false;
    return qint64(bytes.size()) >= pixelOffset + rowBytes * height;
}

// A GIF is whole when its blocks run on to the trailer. (Its decoder reads until the file ends, so a
// read at the end says nothing here.)
bool GifIsWhole(const QByteArray& bytes, QSize) {
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 end = bytes.size();
    if (end < 13) return false;
    qint64 at = 13;
    if (b[10] & 0x80) at += qint64(3) << ((b[10] & 7) + 1);  // the global colour table
    auto skipSubBlocks = [&] {
        while (at < end) {
            const int n = b[at++];
            if (n == 0) return true;
            at += n;
        }
        return false;
    };
    while (at < end) {
        const uchar block = b[at++];
        if (block == 0x3B) return true;  // the trailer
        if (block == 0x21) {             // an extension: its label, then data
            ++at;
            if (!skipSubBlocks()) return false;
        } else if (block == 0x2C) {  // an image: its descriptor, colour table, code size, data
            if (at + 9 > end) return false;
            const uchar flags = b[at + 8];
            at += 9;
            if (flags & 0x80) at += qint64(3) << ((flags & 7) + 1);
            ++at;
            if (!skipSubBlocks()) return false;
        } else {
            return false;
        }
    }
    return false;
}

KindDecoded DecodeJpeg(const KindSource& source) {
    DecodedJpeg jpeg = ::DecodeJpeg(source.bytes, kMaxPixels, source.timeLimitMs);
    KindDecoded decoded = Taken(jpeg);
    LoadedPicture& result = decoded.loaded;
    result.file.format = "jpeg";
    result.file.iccProfile = jpeg.iccProfile;
    result.file.jpeg = jpeg.settings;
    result.file.fromCmyk = jpeg.fromCmyk;
    result.file.resolution = jpeg.resolution;
    result.file.comments = jpeg.comments;
    decoded.extendedXmp = jpeg.extendedXmp;
    return decoded;
}

KindDecoded DecodeHeif(const KindSource& source) {
    DecodedHeif heif = ::DecodeHeif(source.bytes, kMaxPixels);
    KindDecoded decoded = Taken(heif);
    LoadedPicture& result = decoded.loaded;
    result.file.format = heif.format;
    result.file.iccProfile = heif.iccProfile;
    result.file.bitsPerChannel = heif.bitsPerChannel;
    decoded.upright = true;  // HEIF stores its rotation in the container, which the decoder applies
    return decoded;
}

// libpng's own, for what it says of a damaged file: Qt's reader lets it print to standard error
KindDecoded DecodePng(const KindSource& source) {
    DecodedPng png = ::DecodePng(source.bytes, kMaxPixels, source.timeLimitMs);
    KindDecoded decoded = Taken(png);
    LoadedPicture& result = decoded.loaded;
    result.file.format = "png";
    result.file.bitsPerChannel = png.bitsPerChannel;
    if (png.bitsPerChannel == 16) result.file.deep = result.picture;
    return decoded;
}

KindDecoded DecodeTiff(const KindSource& source) {
    DecodedTiff tiff = source.file ? ::DecodeTiff(*source.file, kMaxPixels, source.timeLimitMs)
                                   : ::DecodeTiff(source.bytes, kMaxPixels, source.timeLimitMs);
    KindDecoded decoded = Taken(tiff);
    LoadedPicture& result = decoded.loaded;
    result.file.format = "tiff";
    result.file.iccProfile = tiff.iccProfile;
    result.file.tiff = tiff.settings;
    result.file.bitsPerChannel = tiff.bitsPerChannel;
    result.file.deep = std::move(tiff.deep);
    return decoded;
}

KindDecoded DecodeWebp(const KindSource& source) {
    DecodedWebp webp = ::DecodeWebp(source.bytes, kMaxPixels);
    KindDecoded decoded = Taken(webp);
    LoadedPicture& result = decoded.loaded;
    result.file.format = "webp";
    result.file.iccProfile = webp.iccProfile;
    result.file.webp = webp.settings;
    return decoded;
}

// The kinds Qt's readers decode, with what they say of the file's profile and depth.
KindDecoded DecodeWithQt(const KindSource& source) {
    const QByteArray& bytes = source.bytes;
    const int timeLimitMs = source.timeLimitMs;
    KindDecoded decoded;
    LoadedPicture& result = decoded.loaded;
    WatchedBytes device(bytes, timeLimitMs);
    QImageReader reader(&device);
    reader.setAllocationLimit(int(kMaxPixels * 8 / (1024 * 1024)));
    reader.setAutoTransform(false);  // the EXIF orientation is applied once, for every kind alike
    const QByteArray format = reader.format();
    if (format.isEmpty() || !reader.canRead()) {
        result.kind = ReadProblem::NotAPicture;
        result.problem = QStringLiteral("It is not a picture, or not a kind of picture this program reads.");
        return decoded;
    }
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels) {
        result.kind = ReadProblem::TooLarge;
        result.problem = TooLarge(size);
        return decoded;
    }
    const PictureKind* kind = PictureKind::forFormat(format);
    if (kind && kind->isWhole && !kind->isWhole(bytes, size)) {
        result.kind = ReadProblem::Damaged;
        result.problem = kDamaged;
        return decoded;
    }
    // Decoders that fill the image they are given then leave nothing uninitialised where data is missing.
    QImage picture;
    const QImage::Format stored = reader.imageFormat();
    if (size.isValid() && stored != QImage::Format_Invalid) {
        picture = QImage(size, stored);
        if (!picture.isNull()) picture.fill(0);
    }
    const bool read = reader.read(&picture);
    if (device.timedOut()) {
        result.kind = ReadProblem::TooSlow;
        result.problem = TooSlowPictureMessage(timeLimitMs);
        return decoded;
    }
    if (!read || picture.isNull() || (device.readPastEnd() && format != "gif")) {
        result.kind = ReadProblem::Damaged;
        result.problem = read && !picture.isNull() ? kDamaged : reader.errorString() + QLatin1Char('.');
        if (reader.error() == QImageReader::UnknownError || reader.error() == QImageReader::InvalidDataError)
            result.problem = kDamaged;
        return decoded;
    }
    result.file.format = format == "tif" ? QByteArray("tiff") : format;
    // The profile is the one the file embeds, which exiv2 reads below: Qt also makes colour spaces of a
    // PNG's gamma and chromaticities, which mean sRGB in what most tools write.
    const QImage::Format deep[] = {QImage::Format_RGBA64, QImage::Format_RGBX64,
                                   QImage::Format_RGBA64_Premultiplied, QImage::Format_Grayscale16};
    if (std::find(std::begin(deep), std::end(deep), picture.format()) != std::end(deep))
        result.file.bitsPerChannel = 16;
    result.picture = std::move(picture);
    return decoded;
}

// An OpenRaster file: its merged image, read as any picture, and for Tavik's own, its two layers too.
KindDecoded DecodeOpenRaster(const KindSource& source) {
    const int timeLimitMs = source.timeLimitMs;
    KindDecoded decoded;
    LoadedPicture& result = decoded.loaded;
    QElapsedTimer clock;
    clock.start();
    auto refuse = [&result](ReadProblem kind, const QString& why) {
        result = LoadedPicture();
        result.kind = kind;
        result.problem = why;
    };
    OpenRaster::Entries entries = OpenRaster::read(source.bytes, kMaxFileBytes);
    if (!entries.ok()) return refuse(entries.kind, entries.problem), decoded;
    // what each holds is a picture file of its own, read by the same rules in the time left; never
    // another Zip
    auto decode = [&](const QByteArray& file, LoadedPicture& out) {
        if (OpenRaster::looksLikeOne(file)) return refuse(ReadProblem::Damaged, kDamaged), false;
        out = DecodePicture(file, std::max(1, timeLimitMs - int(clock.elapsed())));
        if (!out.ok()) return refuse(out.kind, out.problem), false;
        if (out.picture.size() != entries.size) return refuse(ReadProblem::Damaged, kDamaged), false;
        return true;
    };
    if (!decode(entries.mergedPng, result)) return decoded;
    if (!entries.picturePng.isEmpty()) {
        LoadedPicture picture, glows;
        if (!decode(entries.picturePng, picture) || !decode(entries.glowsPng, glows)) return decoded;
        result.layerPicture = std::move(picture.picture);
        // the photo's own depth is its layer's, whatever the merged image's
        result.file.deep = std::move(picture.file.deep);
        result.file.bitsPerChannel = picture.file.bitsPerChannel;
        result.layerGlows = glows.picture.convertToFormat(GlowLayer::kFormat);
        result.programData = std::move(entries.extras);
    }
    result.file.format = "ora";
    return decoded;
}

void ReadPngBesides(const QByteArray& bytes, PictureFile& file) {
    const PngChunks chunks = ReadPngChunks(bytes);
    file.resolution = chunks.resolution;
    file.comments = chunks.comments;
    file.pngTexts = chunks.texts;
    file.pngTextsLeftOut = chunks.leftOut;
}

void ReadBmpBesides(const QByteArray& bytes, PictureFile& file) { file.resolution = BmpResolution(bytes); }

}  // namespace kind_reading
