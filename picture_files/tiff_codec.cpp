#include "tiff_codec.h"

#include <tiffio.h>

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "canvas_format.h"
#include "thread_count.h"

namespace {

// The widest row an image can hold: QImage keeps a row's size in bits in an int.
constexpr qint64 kMaxRowPixels = INT_MAX / 32;

// libtiff's own reports. Each TIFF opened here has its handlers, which keep the first error for the
// refusal; the process-wide ones, which some of libtiff's codecs call without a TIFF, say nothing.
struct Messages {
    QString firstError;
    bool failed = false;
};

int KeepError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* messages = static_cast<Messages*>(user);
    if (!messages->failed) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        messages->firstError = QString::fromLocal8Bit(text);
        if (module && *module) messages->firstError = QString::fromLocal8Bit(module) + QStringLiteral(": ") + messages->firstError;
    }
    messages->failed = true;
    return 1;  // handled: the process-wide handler is not called
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void Quietly(const char*, const char*, va_list) {}

// A TIFF read through libtiff's client interface, from memory (mapped, so strips are read in place) or
// from a file opened already (read in parts, into libtiff's own strip buffers), or written into a
// growing buffer.
struct ClientFile {
    const QByteArray* in = nullptr;
    const RegularFile* from = nullptr;
    QByteArray* out = nullptr;
    toff_t at = 0;
    toff_t size() const { return toff_t(from ? from->size() : in ? in->size() : out->size()); }
};

tmsize_t ReadBytes(thandle_t handle, void* data, tmsize_t n) {
    auto* file = static_cast<ClientFile*>(handle);
    if (file->at >= file->size() || n <= 0) return 0;
    if (file->from) {
        // never past the end the file had when it was opened; a file that has shrunk since is damaged
        const qint64 count = std::min<qint64>(n, qint64(file->size() - file->at));
        QString problem;
        if (file->from->read(qint64(file->at), static_cast<char*>(data), count, problem) != ReadProblem::None) return -1;
        file->at += toff_t(count);
        return tmsize_t(count);
    }
    const char* bytes = file->in ? file->in->constData() : file->out->constData();
    const tmsize_t count = tmsize_t(std::min<toff_t>(toff_t(n), file->size() - file->at));
    std::memcpy(data, bytes + file->at, size_t(count));
    file->at += toff_t(count);
    return count;
}

tmsize_t WriteBytes(thandle_t handle, void* data, tmsize_t n) {
    auto* file = static_cast<ClientFile*>(handle);
    if (!file->out || n < 0) return -1;
    const qint64 end = qint64(file->at) + n;
    if (end > file->out->size()) file->out->resize(end);
    std::memcpy(file->out->data() + file->at, data, size_t(n));
    file->at = toff_t(end);
    return n;
}

toff_t SeekTo(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<ClientFile*>(handle);
    const toff_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->size() : 0;
    if (offset > toff_t(LLONG_MAX) - base) return toff_t(-1);
    file->at = base + offset;
    return file->at;
}

int CloseNothing(thandle_t) { return 0; }
toff_t SizeOf(thandle_t handle) { return static_cast<ClientFile*>(handle)->size(); }

int MapBytes(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<ClientFile*>(handle);
    if (!file->in) return 0;
    *base = const_cast<char*>(file->in->constData());
    *size = toff_t(file->in->size());
    return 1;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

struct Opened {
    TIFF* tiff = nullptr;
    ~Opened() {
        if (tiff) TIFFClose(tiff);
    }
};

TIFF* Open(ClientFile& file, const char* mode, Messages& messages) {
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(Quietly);
        TIFFSetWarningHandler(Quietly);
    });
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
    TIFF* tiff = TIFFClientOpenExt("picture", mode, &file, ReadBytes, WriteBytes, SeekTo, CloseNothing, SizeOf,
                                   MapBytes, UnmapNothing, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

bool Lossless(int compression) {
    switch (compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_PACKBITS:
        case COMPRESSION_ZSTD:
        case COMPRESSION_LZMA:
            return TIFFIsCODECConfigured(uint16_t(compression));
        default:
            return false;
    }
}

bool TakesPredictor(int compression) {
    return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
           compression == COMPRESSION_ZSTD || compression == COMPRESSION_LZMA;
}

}  // namespace

TiffSettings TiffSettings::written() const {
    // Chosen by SaveTiff in bench/file_bench.cpp on a 6000 x 4000 photo: LZW with horizontal differencing
    // writes it in 0.77 s at 32.7 MB, where Deflate with it takes 3.7 s for 26.5 MB and Zstandard 1.2 s for
    // 24.8 MB; LZW is the one every TIFF reader knows (exiftool calls Deflate's number invalid).
    TiffSettings chosen{COMPRESSION_LZW, PREDICTOR_HORIZONTAL};
    if (!Lossless(compression)) return chosen;
    chosen.compression = compression == COMPRESSION_DEFLATE ? COMPRESSION_ADOBE_DEFLATE : compression;
    // the floating-point predictor is for floating-point samples; the canvas's are whole bytes
    chosen.predictor = !TakesPredictor(chosen.compression) ? PREDICTOR_NONE
                       : predictor == PREDICTOR_NONE       ? PREDICTOR_NONE
                                                           : PREDICTOR_HORIZONTAL;
    return chosen;
}

QString TiffSettings::describe() const {
    QString name;
    switch (compression) {
        case COMPRESSION_NONE: return QStringLiteral("uncompressed");
        case COMPRESSION_LZW: name = QStringLiteral("LZW"); break;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: name = QStringLiteral("Deflate"); break;
        case COMPRESSION_PACKBITS: name = QStringLiteral("PackBits"); break;
        case COMPRESSION_ZSTD: name = QStringLiteral("Zstandard"); break;
        case COMPRESSION_LZMA: name = QStringLiteral("LZMA"); break;
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG: name = QStringLiteral("JPEG"); break;
        default: name = QStringLiteral("compression %1").arg(compression);
    }
    return predictor > PREDICTOR_NONE ? name + QStringLiteral(", predictor %1").arg(predictor) : name;
}

bool IsTiff(const QByteArray& bytes) {
    return bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)) ||
           bytes.startsWith(QByteArray("II+\0", 4)) || bytes.startsWith(QByteArray("MM\0+", 4));
}

qint64 TiffAncillaryBytes(const QByteArray& bytes) {
    if (!IsTiff(bytes) || bytes.size() < 16) return 0;
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 end = bytes.size();
    const bool little = b[0] == 'I', big = b[2] == '+' || b[3] == '+';
    auto number = [&](qint64 at, int size) -> quint64 {
        if (at < 0 || at + size > end) return 0;
        quint64 v = 0;
        for (int i = 0; i < size; ++i) v |= quint64(b[at + (little ? i : size - 1 - i)]) << (8 * i);
        return v;
    };
    const int entrySize = big ? 20 : 12, countSize = big ? 8 : 2, offsetSize = big ? 8 : 4;
    // the pixels' own arrays, and the directories walked into
    constexpr quint16 kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325;
    constexpr quint16 kExifIfd = 34665, kGpsIfd = 34853, kInteroperabilityIfd = 40965, kSubIfds = 330;
    QList<quint64> directories{number(big ? 8 : 4, offsetSize)};
    QSet<quint64> seen;
    qint64 total = 0;
    while (!directories.isEmpty() && seen.size() < 256) {
        const quint64 at = directories.takeFirst();
        if (at == 0 || at >= quint64(end) || seen.contains(at)) continue;
        seen.insert(at);
        const quint64 count = std::min<quint64>(number(qint64(at), countSize), quint64(end) / entrySize);
        for (quint64 i = 0; i < count; ++i) {
            const qint64 entry = qint64(at) + countSize + qint64(i) * entrySize;
            const quint16 tag = quint16(number(entry, 2)), type = quint16(number(entry + 2, 2));
            const quint64 values = number(entry + 4, offsetSize);
            static const int kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
            const int unit = type < std::size(kTypeBytes) ? kTypeBytes[type] : 0;
            if (tag == kExifIfd || tag == kGpsIfd || tag == kInteroperabilityIfd)
                directories << number(entry + 4 + offsetSize, offsetSize);
            if (tag == kStripOffsets || tag == kStripByteCounts || tag == kTileOffsets || tag == kTileByteCounts ||
                tag == kSubIfds)
                continue;
            // no tag holds more than the file does
            total += qint64(std::min<quint64>(std::min<quint64>(values, quint64(end)) * quint64(unit), quint64(end)));
        }
        directories << number(qint64(at) + countSize + qint64(count) * entrySize, offsetSize);
    }
    return total;
}

namespace {

// The nearest 8-bit value, v / 257 rounded, as Qt reduces a 16-bit PNG.
inline uchar To8(quint16 v) { return uchar((v + 128 - ((v + 128) >> 8)) >> 8); }

// How the samples of a picture read row by row map onto the canvas.
struct Layout {
    int bits = 8;            // 8 or 16
    int samples = 3;         // samples a pixel as stored
    int colours = 3;         // 3 for RGB, 1 for grey
    int alpha = -1;          // the sample holding alpha, or -1
    bool associated = false; // alpha premultiplied into the colour
    bool whiteIsZero = false;
};

// `n` pixels of `layout.samples` samples each (or, for one plane of a separated picture, of the one
// sample `plane`) into the canvas row `to` from its pixel `x`.
void PutPixels(const Layout& layout, const uchar* from, int plane, uchar* to, int x, int n) {
    const bool planar = plane >= 0;
    const int stride = planar ? 1 : layout.samples;
    auto sample = [&](int i, int s) -> uchar {
        return layout.bits == 16 ? To8(reinterpret_cast<const quint16*>(from)[i * stride + s])
                                 : from[i * stride + s];
    };
    uchar* p = to + 4 * qsizetype(x);
    if (planar) {
        const int channel = plane == layout.alpha ? 3 : plane < layout.colours ? plane : -1;
        if (channel < 0) return;
        for (int i = 0; i < n; ++i) {
            uchar v = sample(i, 0);
            if (layout.whiteIsZero && channel < 3) v = uchar(255 - v);
            if (channel == 3 || layout.colours == 3) {
                p[4 * i + channel] = v;
            } else {
                p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = v;
            }
        }
        return;
    }
    if (layout.bits == 8 && layout.colours == 3 && layout.samples == 3 && n > 0) {
        // four bytes at a time, the fourth (the next pixel's red, or the last's own) made opaque
        for (int i = 0; i < n - 1; ++i, p += 4, from += 3) {
            quint32 v;
            std::memcpy(&v, from, 4);
            v |= qToLittleEndian(0xFF000000u);
            std::memcpy(p, &v, 4);
        }
        p[0] = from[0], p[1] = from[1], p[2] = from[2], p[3] = 0xFF;
        return;
    }
    for (int i = 0; i < n; ++i, p += 4) {
        if (layout.colours == 3) {
            p[0] = sample(i, 0), p[1] = sample(i, 1), p[2] = sample(i, 2);
        } else {
            const uchar v = layout.whiteIsZero ? uchar(255 - sample(i, 0)) : sample(i, 0);
            p[0] = p[1] = p[2] = v;
        }
        p[3] = layout.alpha >= 0 ? sample(i, layout.alpha) : 0xFF;
    }
}

// The same for a picture kept at 16 bits: into the row `to` of an RGBX64 or RGBA64 picture, each sample
// as it is stored.
void PutDeepPixels(const Layout& layout, const uchar* bytes, int plane, uchar* row, int x, int n) {
    const auto* from = reinterpret_cast<const quint16*>(bytes);
    quint16* p = reinterpret_cast<quint16*>(row) + 4 * qsizetype(x);
    auto grey = [&](quint16 v) { return layout.whiteIsZero ? quint16(65535 - v) : v; };
    if (plane >= 0) {
        const int channel = plane == layout.alpha ? 3 : plane < layout.colours ? plane : -1;
        if (channel < 0) return;
        for (int i = 0; i < n; ++i) {
            if (channel == 3 || layout.colours == 3) {
                p[4 * i + channel] = channel < 3 ? grey(from[i]) : from[i];
            } else {
                p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = grey(from[i]);
            }
        }
        return;
    }
    for (int i = 0; i < n; ++i, p += 4, from += layout.samples) {
        if (layout.colours == 3) {
            p[0] = from[0], p[1] = from[1], p[2] = from[2];
        } else {
            p[0] = p[1] = p[2] = grey(from[0]);
        }
        p[3] = layout.alpha >= 0 ? from[layout.alpha] : 0xFFFF;
    }
}

// How many threads a picture's strips (or rows of tiles) are decoded on, each through a TIFF handle of
// its own and each taking at least `fewestEach` of the `pieces`: none besides the caller's for a small
// picture, where waking them costs more than they win, nor for pieces so large that each thread's buffer
// would be a good part of the picture.
int StripThreads(qint64 pixels, qint64 pieces, uint64_t bufferBytes, int fewestEach = 4) {
    constexpr qint64 kFewestPixels = 1 << 20;
    constexpr uint64_t kLargestStrip = 16 << 20;
    constexpr int kMostThreads = 8;
    if (pixels < kFewestPixels || bufferBytes > kLargestStrip) return 1;
    return int(std::clamp<qint64>(std::min<qint64>(mdlTavik::ThreadCount(), pieces / fewestEach), 1, kMostThreads));
}

// Runs `decode(tiff, messages, piece, buffer)` for every piece of [0, count) side by side on `threads`
// threads, each through a TIFF handle of its own on the same file (`file` read from its start) and with
// a buffer of `bufferBytes` of its own; `decode` says false where the piece is damaged. The first failure
// stops the rest: its kind (Damaged, or TooSlow once `tooSlow` says so) and libtiff's first error then.
template <typename TooSlow, typename DecodePiece>
std::pair<ReadProblem, QString> SideBySide(const ClientFile& file, int threads, qint64 count, size_t bufferBytes,
                                           const TooSlow& tooSlow, const DecodePiece& decode) {
    std::atomic<int> failure{int(ReadProblem::None)};
    std::mutex failing;
    QString firstError;
#pragma omp parallel num_threads(threads)
    {
        ClientFile own = file;
        own.at = 0;
        Messages said;
        const Opened mine{Open(own, "r", said)};
        std::vector<uchar> buffer(bufferBytes);
        auto fail = [&](ReadProblem kind) {
            const std::lock_guard<std::mutex> lock(failing);
            if (failure.load() == int(ReadProblem::None)) {
                failure = int(kind);
                firstError = said.firstError;
            }
        };
#pragma omp for schedule(dynamic, 1)
        for (qint64 piece = 0; piece < count; ++piece) {
            if (failure.load(std::memory_order_relaxed) != int(ReadProblem::None)) continue;
            if (tooSlow()) {
                fail(ReadProblem::TooSlow);
                continue;
            }
            if (!mine.tiff || !decode(mine.tiff, said, piece, buffer.data()) || said.failed) fail(ReadProblem::Damaged);
        }
    }
    return {ReadProblem(failure.load()), firstError};
}

QString Damaged(const Messages& messages) {
    return messages.firstError.isEmpty()
               ? DamagedPictureMessage()
               : DamagedPictureMessage() + QStringLiteral(" (%1)").arg(messages.firstError.trimmed());
}

DecodedTiff Decode(ClientFile& file, qint64 maxPixels, int timeLimitMs) {
    DecodedTiff result;
    QElapsedTimer clock;
    clock.start();
    Messages messages;
    Opened opened{Open(file, "r", messages)};
    TIFF* tiff = opened.tiff;
    auto refuse = [&](ReadProblem kind, const QString& why) {
        result.kind = kind;
        result.problem = why;
        return result;
    };
    if (!tiff) return refuse(ReadProblem::Damaged, Damaged(messages));
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) return refuse(ReadProblem::Damaged, Damaged(messages));
    if (qint64(width) * height > maxPixels)
        return refuse(ReadProblem::TooLarge, TooLargePictureMessage(width, height, maxPixels));
    if (width > kMaxRowPixels)
        return refuse(ReadProblem::TooLarge,
                      QStringLiteral("The picture is too wide: %1 pixels a row; the widest accepted is %2 pixels.")
                          .arg(width)
                          .arg(kMaxRowPixels));
    uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, photometric = 0;
    uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (TakesPredictor(compression)) TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &predictor);
    result.settings = {compression, predictor};
    result.bitsPerChannel = bits == 16 ? 16 : 8;
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0)
        result.iccProfile = QByteArray(static_cast<const char*>(icc), qsizetype(iccSize));

    Layout layout;
    layout.bits = bits;
    layout.samples = samples;
    layout.colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    layout.whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    // the first sample past the colour is alpha, as most readers take it, even when its kind is unsaid
    if (samples > layout.colours) {
        layout.alpha = layout.colours;
        layout.associated = extraCount > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    const bool rowByRow = format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16) &&
                          (photometric == PHOTOMETRIC_RGB ? samples >= 3
                                                          : (photometric == PHOTOMETRIC_MINISBLACK ||
                                                             photometric == PHOTOMETRIC_MINISWHITE)) &&
                          (compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG);

    // 16-bit samples read row by row are kept as they are; the 8-bit picture is made from them after
    const bool deep = rowByRow && bits == 16;
    const auto put = deep ? PutDeepPixels : PutPixels;
    QImage picture(int(width), int(height),
                   deep ? (layout.alpha >= 0 ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                        : CanvasFormat(layout.alpha >= 0));
    if (picture.isNull())
        return refuse(ReadProblem::TooLarge,
                      QStringLiteral("There is not enough memory for a picture of %1 x %2 pixels.").arg(width).arg(height));
    auto tooSlow = [&] { return clock.hasExpired(timeLimitMs); };

    if (rowByRow) {
        const int planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
        if (planes > 1) picture.fill(layout.alpha >= 0 ? Qt::transparent : Qt::black);
        if (TIFFIsTiled(tiff)) {
            uint32_t tileWidth = 0, tileHeight = 0;
            TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
            TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
            const uint64_t tileBytes = TIFFTileSize64(tiff);
            // a tile is never more than a few times the picture's own rows
            if (tileWidth == 0 || tileHeight == 0 || tileBytes == 0 ||
                tileBytes > uint64_t(tileWidth) * tileHeight * samples * (bits / 8) ||
                tileBytes > uint64_t(width + tileWidth) * (height + tileHeight) * 8 + (1 << 20))
                return refuse(ReadProblem::Damaged, Damaged(messages));
            const qsizetype pixelBytes = qsizetype(planes > 1 ? 1 : samples) * (bits / 8);
            const uint32_t tileRowsPerPlane = (height - 1) / tileHeight + 1, across = (width - 1) / tileWidth + 1;
            const qint64 tileRows = qint64(tileRowsPerPlane) * planes;
            uchar* const rows = picture.bits();
            const qsizetype bytesPerLine = picture.bytesPerLine();
            // one row of tiles, the tiles read through `from` into `tile` and put into the picture's rows
            auto putRow = [&](TIFF* from, const Messages& said, qint64 r, uchar* tile) {
                const int plane = int(r / tileRowsPerPlane);
                const uint32_t y = uint32_t(r % tileRowsPerPlane) * tileHeight;
                for (uint32_t x = 0; x < width; x += tileWidth) {
                    if (TIFFReadTile(from, tile, x, y, 0, uint16_t(plane)) < 0 || said.failed) return false;
                    const int n = int(std::min(tileWidth, width - x));
                    for (uint32_t row = 0; row < tileHeight && y + row < height; ++row)
                        put(layout, tile + qsizetype(row) * tileWidth * pixelBytes, planes > 1 ? plane : -1,
                            rows + qsizetype(y + row) * bytesPerLine, int(x), n);
                }
                return true;
            };
            // rows of tiles side by side, as strips are: a row of tiles is a strip cut across
            const int threads = StripThreads(qint64(width) * height, tileRows, tileBytes, 1);
            if (threads > 1 && TIFFNumberOfTiles(tiff) == uint64_t(tileRows) * across) {
                const auto [failure, firstError] = SideBySide(file, threads, tileRows, size_t(tileBytes), tooSlow, putRow);
                if (failure == ReadProblem::TooSlow) return refuse(ReadProblem::TooSlow, TooSlowPictureMessage(timeLimitMs));
                if (failure != ReadProblem::None) {
                    messages.firstError = firstError;
                    return refuse(ReadProblem::Damaged, Damaged(messages));
                }
            } else {
                std::vector<uchar> tile(tileBytes);
                for (qint64 r = 0; r < tileRows; ++r) {
                    if (tooSlow()) return refuse(ReadProblem::TooSlow, TooSlowPictureMessage(timeLimitMs));
                    if (!putRow(tiff, messages, r, tile.data())) return refuse(ReadProblem::Damaged, Damaged(messages));
                }
            }
        } else {
            const uint64_t rowBytes = TIFFScanlineSize64(tiff);
            if (rowBytes == 0 || rowBytes > uint64_t(width) * samples * 2)
                return refuse(ReadProblem::Damaged, Damaged(messages));
            uint32_t rowsPerStrip = height;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
            const uint32_t stripsPerPlane = (height - 1) / rowsPerStrip + 1;
            const qint64 strips = qint64(stripsPerPlane) * planes;
            const int threads = StripThreads(qint64(width) * height, strips, rowBytes * rowsPerStrip);
            const bool sideBySide = threads > 1 && TIFFNumberOfStrips(tiff) == strips;
            if (sideBySide) {
                // strips decoded side by side, each thread through its own handle on the same bytes
                uchar* const rows = picture.bits();
                const qsizetype bytesPerLine = picture.bytesPerLine();
                auto putStrip = [&](TIFF* from, const Messages&, qint64 s, uchar* strip) {
                    const int plane = int(s / stripsPerPlane);
                    const uint32_t top = uint32_t(s % stripsPerPlane) * rowsPerStrip;
                    const uint32_t count = std::min(rowsPerStrip, height - top);
                    const tmsize_t want = tmsize_t(count * rowBytes);
                    if (TIFFReadEncodedStrip(from, uint32_t(s), strip, want) != want) return false;
                    for (uint32_t r = 0; r < count; ++r)
                        put(layout, strip + qsizetype(r) * qsizetype(rowBytes), planes > 1 ? plane : -1,
                            rows + qsizetype(top + r) * bytesPerLine, 0, int(width));
                    return true;
                };
                const auto [failure, firstError] =
                    SideBySide(file, threads, strips, size_t(rowBytes * rowsPerStrip), tooSlow, putStrip);
                if (failure == ReadProblem::TooSlow) return refuse(ReadProblem::TooSlow, TooSlowPictureMessage(timeLimitMs));
                if (failure != ReadProblem::None) {
                    messages.firstError = firstError;
                    return refuse(ReadProblem::Damaged, Damaged(messages));
                }
            }
            std::vector<uchar> row(rowBytes);
            const bool inPlace = planes == 1 && layout.bits == 8 && samples == 4 && layout.colours == 3;
            for (int plane = 0; plane < planes && !sideBySide; ++plane)
                for (uint32_t y = 0; y < height; ++y) {
                    if ((y & 63) == 0 && tooSlow())
                        return refuse(ReadProblem::TooSlow, TooSlowPictureMessage(timeLimitMs));
                    // RGBA rows are the canvas's rows as they are
                    uchar* to = inPlace ? picture.scanLine(int(y)) : row.data();
                    if (TIFFReadScanline(tiff, to, y, uint16_t(plane)) < 0 || messages.failed)
                        return refuse(ReadProblem::Damaged, Damaged(messages));
                    if (!inPlace) put(layout, to, planes > 1 ? plane : -1, picture.scanLine(int(y)), 0, int(width));
                }
        }
        if (layout.associated) {
            picture.reinterpretAsFormat(deep ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA8888_Premultiplied);
            picture.convertTo(deep ? QImage::Format_RGBA64 : kCanvasFormatWithAlpha);
        }
        if (deep) {
            // v / 257 rounded, as Qt reduces 16 bits to 8
            result.deep = std::move(picture);
            picture = result.deep.convertToFormat(CanvasFormat(layout.alpha >= 0));
            if (picture.isNull()) return refuse(ReadProblem::TooLarge, NotEnoughMemoryMessage(width, height));
        }
    } else {
        // palette, CMYK, YCbCr, CIE Lab, bilevel, floating point...: libtiff's own conversion to RGBA
        // (premultiplied where there is alpha), the file's orientation left for the caller
        char why[1024] = {};
        TIFFRGBAImage rgba{};
        if (!TIFFRGBAImageOK(tiff, why) || !TIFFRGBAImageBegin(&rgba, tiff, 1, why))
            return refuse(ReadProblem::NotAPicture,
                          QStringLiteral("It is a kind of TIFF this program does not read (%1).").arg(QString::fromLocal8Bit(why)));
        rgba.req_orientation = ORIENTATION_TOPLEFT;
        rgba.orientation = ORIENTATION_TOPLEFT;
        // libtiff fills from the bottom row up, its rows one uint32 a pixel: R, G, B, A in memory order
        const bool got = TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t*>(picture.bits()), width, height);
        const bool withAlpha = rgba.alpha != 0;
        TIFFRGBAImageEnd(&rgba);
        if (!got || messages.failed) return refuse(ReadProblem::Damaged, Damaged(messages));
        if (tooSlow()) return refuse(ReadProblem::TooSlow, TooSlowPictureMessage(timeLimitMs));
        if (withAlpha) {
            picture.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
            picture.convertTo(kCanvasFormatWithAlpha);
        } else {
            picture.reinterpretAsFormat(kCanvasFormat);
        }
    }
    if (messages.failed) return refuse(ReadProblem::Damaged, Damaged(messages));
    result.picture = std::move(picture);
    return result;
}

}  // namespace

DecodedTiff DecodeTiff(const QByteArray& bytes, qint64 maxPixels, int timeLimitMs) {
    ClientFile file;
    file.in = &bytes;
    return Decode(file, maxPixels, timeLimitMs);
}

DecodedTiff DecodeTiff(const RegularFile& from, qint64 maxPixels, int timeLimitMs) {
    ClientFile file;
    file.from = &from;
    return Decode(file, maxPixels, timeLimitMs);
}

QList<std::pair<qint64, qint64>> TiffPixelData(const RegularFile& from) {
    ClientFile file;
    file.from = &from;
    Messages messages;
    Opened opened{Open(file, "r", messages)};
    if (!opened.tiff) return {};
    QList<std::pair<qint64, qint64>> pieces;
    const uint32_t count = TIFFIsTiled(opened.tiff) ? TIFFNumberOfTiles(opened.tiff) : TIFFNumberOfStrips(opened.tiff);
    const qint64 size = from.size();
    for (uint32_t i = 0; i < count; ++i) {
        const quint64 offset = TIFFGetStrileOffset(opened.tiff, i), length = TIFFGetStrileByteCount(opened.tiff, i);
        if (offset == 0 || offset >= quint64(size) || length == 0) continue;
        pieces.append({qint64(offset), qint64(std::min<quint64>(length, quint64(size) - offset))});
    }
    std::sort(pieces.begin(), pieces.end());
    // overlapping or adjoining pieces as one
    QList<std::pair<qint64, qint64>> merged;
    for (const auto& [offset, length] : pieces) {
        if (!merged.isEmpty() && offset <= merged.last().first + merged.last().second)
            merged.last().second = std::max(merged.last().second, offset + length - merged.last().first);
        else
            merged.append({offset, length});
    }
    return merged;
}

namespace {

// A TIFF of `width` x `height` RGB or RGBA pixels of 8 or 16 bits, each row made by `row(y, out)` as the
// file holds it (samples a pixel, no filler); false refuses the row and so the encoding, `refusal` its
// reason.
QByteArray Encode(int width, int height, bool alpha, bool deep, const std::function<bool(int, uchar*)>& row,
                  const TiffSettings& settings, const QByteArray& iccProfile, QSizeF dotsPerInch, QString* problem,
                  const QString& refusal = {}) {
    const int sampleBytes = deep ? 2 : 1;
    const TiffSettings chosen = settings.written();
    QByteArray out;
    ClientFile file;
    file.out = &out;
    Messages messages;
    auto failed = [&] {
        if (problem)
            *problem = messages.firstError.isEmpty() ? QStringLiteral("it could not be encoded as TIFF.")
                                                     : QStringLiteral("it could not be encoded as TIFF (%1).").arg(messages.firstError);
        return QByteArray();
    };
    // BigTIFF only where the classic 32-bit offsets could not reach past the pixels
    const bool big = qint64(width) * height * 4 * sampleBytes > qint64(3) * 1024 * 1024 * 1024;
    Opened opened{Open(file, big ? "w8" : "w", messages)};
    TIFF* tiff = opened.tiff;
    if (!tiff) return failed();
    const int samples = alpha ? 4 : 3;
    const qsizetype rowBytes = qsizetype(width) * samples * sampleBytes;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8 * sampleBytes));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    if (alpha) {
        const uint16_t straight = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &straight);
    }
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(chosen.compression));
    if (chosen.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, uint16_t(chosen.predictor));
    // strips of about 256 KiB: large enough that each compresses as well as the whole would
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(std::max<qsizetype>(1, (256 * 1024) / rowBytes)));
    if (!iccProfile.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(iccProfile.size()), iccProfile.constData());
    // a TIFF must say its resolution: where none is known, the 72 dpi readers assume
    const QSizeF resolution = dotsPerInch.isEmpty() ? QSizeF(72, 72) : dotsPerInch;
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(resolution.width()));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(resolution.height()));
    if (messages.failed) return failed();
    // libtiff's predictor works on the row it is given: each goes through a copy of its own
    std::vector<uchar> made = std::vector<uchar>(size_t(rowBytes));
    for (int y = 0; y < height; ++y) {
        if (!row(y, made.data())) {
            if (problem) *problem = refusal;
            return {};
        }
        if (TIFFWriteScanline(tiff, made.data(), uint32_t(y), 0) < 0) return failed();
    }
    if (!TIFFWriteDirectory(tiff) || messages.failed) return failed();
    TIFFClose(tiff);
    opened.tiff = nullptr;
    return out;
}

// Four samples a pixel to three, the fourth (a filler) dropped.
template <typename Sample>
void DropFiller(const Sample* from, int width, Sample* to) {
    for (int x = 0; x < width; ++x, from += 4, to += 3) to[0] = from[0], to[1] = from[1], to[2] = from[2];
}

}  // namespace

QByteArray EncodeTiff(const QImage& source, const TiffSettings& settings, const QByteArray& iccProfile,
                      QSizeF dotsPerInch, QString* problem) {
    const bool alpha = source.hasAlphaChannel();
    const bool deep = source.format() == QImage::Format_RGBA64 || source.format() == QImage::Format_RGBX64;
    const QImage::Format rowFormat = deep ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                          : CanvasFormat(alpha);
    const QImage picture = source.format() == rowFormat ? source : source.convertToFormat(rowFormat);
    const qsizetype rowBytes = qsizetype(picture.width()) * (alpha ? 4 : 3) * (deep ? 2 : 1);
    const auto row = [&](int y, uchar* to) {
        const uchar* from = picture.constScanLine(y);
        if (alpha)
            std::memcpy(to, from, size_t(rowBytes));
        else if (deep)
            DropFiller(reinterpret_cast<const quint16*>(from), picture.width(), reinterpret_cast<quint16*>(to));
        else
            DropFiller(from, picture.width(), to);
        return true;
    };
    return Encode(picture.width(), picture.height(), alpha, deep, row, settings, iccProfile, dotsPerInch, problem);
}

QByteArray EncodeTiff(const deep_picture::Rows& rows, const TiffSettings& settings, const QByteArray& iccProfile,
                      QSizeF dotsPerInch, QString* problem) {
    if (rows.isNull()) {
        if (problem) *problem = QStringLiteral("there is no picture to write.");
        return {};
    }
    std::vector<quint16> made(size_t(rows.width) * 4);
    const auto row = [&](int y, uchar* to) {
        // an RGBA row is the file's as it is made
        quint16* into = rows.alpha ? reinterpret_cast<quint16*>(to) : made.data();
        if (!rows.row(y, into)) return false;
        if (!rows.alpha) DropFiller(made.data(), rows.width, reinterpret_cast<quint16*>(to));
        return true;
    };
    return Encode(rows.width, rows.height, rows.alpha, true, row, settings, iccProfile, dotsPerInch, problem,
                  rows.refusal);
}
