#include "png_codec.h"

#include <png.h>
#include <zlib.h>

#include <QElapsedTimer>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "canvas_format.h"

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void NoFlush(png_structp) {}

void Failed(png_structp png, png_const_charp message) {
    *static_cast<QString*>(png_get_error_ptr(png)) = QString::fromUtf8(message);
    png_longjmp(png, 1);
}

// libpng's warnings (a profile it finds odd, say) are not the user's business
void Quiet(png_structp, png_const_charp) {}

// The comments as libpng takes them, made before it can jump. Text holds no zero byte, so a comment
// with one is not written (the saver says so); Latin-1 goes in tEXt, UTF-8 beyond ASCII in iTXt.
struct Texts {
    explicit Texts(const QList<QByteArray>& all) {
        for (const QByteArray& comment : all)
            if (!comment.contains('\0')) comments.append(comment);
        texts.resize(size_t(comments.size()));
        for (qsizetype i = 0; i < comments.size(); ++i) {
            const QByteArray& c = comments[i];
            const bool ascii = std::all_of(c.begin(), c.end(), [](char b) { return uchar(b) < 0x80; });
            const bool latin1 = ascii || QString::fromUtf8(c).toUtf8() != c;
            png_text& text = texts[size_t(i)];
            text.compression = latin1 ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
            text.key = const_cast<char*>("Comment");
            text.text = const_cast<char*>(c.constData());
            text.text_length = size_t(c.size());
            text.itxt_length = text.text_length;
        }
    }
    QList<QByteArray> comments;
    std::vector<png_text> texts;
};

}  // namespace

namespace {

// How the picture's rows become the PNG's: its colour type, depth and the packing of one row.
struct PngLayout {
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    PngRows rows;
};

// The samples of `row`, `skip` of every `keep + skip` dropped: 8 bits as they are, 16 bits big-endian.
template <typename Sample, int keep, int skip>
void PackRow(const uchar* row, int width, uchar* out) {
    const Sample* in = reinterpret_cast<const Sample*>(row);
    for (int x = 0; x < width; ++x, in += keep + skip)
        for (int c = 0; c < keep; ++c) {
            if constexpr (sizeof(Sample) == 1) {
                *out++ = in[c];
            } else {
                *out++ = uchar(in[c] >> 8);
                *out++ = uchar(in[c]);
            }
        }
}

PngLayout LayoutOf(const QImage& picture) {
    PngLayout layout;
    layout.rows.width = picture.width();
    layout.rows.height = picture.height();
    auto rowsOf = [&](int colorType, int bitDepth, int bytesPerPixel, void (*pack)(const uchar*, int, uchar*)) {
        layout.colorType = colorType;
        layout.bitDepth = bitDepth;
        layout.rows.bytesPerPixel = bytesPerPixel;
        // the image is shared, not copied: the rows stay as long as the layout
        layout.rows.pack = [picture, pack](int y, uchar* out) { pack(picture.constScanLine(y), picture.width(), out); };
    };
    switch (picture.format()) {
        case kCanvasFormat:
            rowsOf(PNG_COLOR_TYPE_RGB, 8, 3, PackRow<uchar, 3, 1>);
            break;
        case kCanvasFormatWithAlpha:
            rowsOf(PNG_COLOR_TYPE_RGB_ALPHA, 8, 4, PackRow<uchar, 4, 0>);
            break;
        case QImage::Format_RGBX64:
            rowsOf(PNG_COLOR_TYPE_RGB, 16, 6, PackRow<quint16, 3, 1>);
            break;
        case QImage::Format_RGBA64:
            rowsOf(PNG_COLOR_TYPE_RGB_ALPHA, 16, 8, PackRow<quint16, 4, 0>);
            break;
        case QImage::Format_Grayscale8:
            rowsOf(PNG_COLOR_TYPE_GRAY, 8, 1, PackRow<uchar, 1, 0>);
            break;
        case QImage::Format_Grayscale16:
            rowsOf(PNG_COLOR_TYPE_GRAY, 16, 2, PackRow<quint16, 1, 0>);
            break;
        default:
            return LayoutOf(picture.convertToFormat(
                picture.depth() > 32 ? (picture.hasAlphaChannel() ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                     : CanvasFormat(picture.hasAlphaChannel())));
    }
    return layout;
}

// The same for a 16-bit picture made a row at a time: each row made into a scratch row of the thread's
// own, then packed; a row refused stops nothing at once but fails the encoding after.
PngLayout LayoutOf(const deep_picture::Rows& rows, std::shared_ptr<std::atomic<bool>> refused) {
    PngLayout layout;
    layout.colorType = rows.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    layout.bitDepth = 16;
    layout.rows.width = rows.width;
    layout.rows.height = rows.height;
    layout.rows.bytesPerPixel = rows.alpha ? 8 : 6;
    const auto pack = rows.alpha ? PackRow<quint16, 4, 0> : PackRow<quint16, 3, 1>;
    layout.rows.pack = [rows, refused, pack](int y, uchar* out) {
        thread_local std::vector<quint16> made;
        made.resize(size_t(rows.width) * 4);
        if (!rows.row(y, made.data())) refused->store(true, std::memory_order_relaxed);
        pack(reinterpret_cast<const uchar*>(made.data()), rows.width, out);
    };
    return layout;
}

// libpng refuses more than a million rows or columns unless told otherwise, but a thin picture (a 1 x
// 4,000,000 scan, say) is a picture like any other: the program's own limit is on its pixels
void AllowEverySize(png_structp png) { png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX); }

// IDAT chunks hold at most this many bytes each
constexpr qsizetype kIdatBytes = qsizetype(1) << 20;

}  // namespace

namespace {

QByteArray Encode(const PngLayout& layout, const QByteArray& iccProfile, const PngSettings& settings,
                  const PngChunks& chunks, QString* problem, const std::atomic<bool>* refused = nullptr,
                  const QString& refusal = {}) {
    const QString noMemory = QStringLiteral("there is not enough memory to write it.");
    // the pixels first, on the program's threads; libpng writes the chunks around them
    QList<QByteArray> imageData = PngDeflate(layout.rows, settings);
    if (refused && refused->load()) {
        if (problem) *problem = refusal;
        return {};
    }
    if (imageData.isEmpty()) {
        if (problem) *problem = noMemory;
        return {};
    }
    const Texts texts(chunks.comments);
    QByteArray out;
    QString message;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, Failed, Quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        if (problem) *problem = noMemory;
        return {};
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (problem) *problem = message;
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    AllowEverySize(png);
    png_set_IHDR(png, info, png_uint_32(layout.rows.width), png_uint_32(layout.rows.height), layout.bitDepth,
                 layout.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (!iccProfile.isEmpty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(iccProfile.constData()), png_uint_32(iccProfile.size()));
    if (const PictureResolution& r = chunks.resolution; r.isKnown())
        png_set_pHYs(png, info, png_uint_32(std::lround(r.xPerMetre())), png_uint_32(std::lround(r.yPerMetre())),
                     PNG_RESOLUTION_METER);
    if (!texts.texts.empty()) png_set_text(png, info, texts.texts.data(), int(texts.texts.size()));
    png_write_info(png, info);
    for (QByteArray& piece : imageData) {
        for (qsizetype at = 0; at < piece.size(); at += kIdatBytes)
            png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"),
                            reinterpret_cast<png_const_bytep>(piece.constData() + at),
                            size_t(std::min(kIdatBytes, piece.size() - at)));
        piece = QByteArray();
    }
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

QByteArray EncodePng(const QImage& picture, const QByteArray& iccProfile, const PngSettings& settings,
                     const PngChunks& chunks, QString* problem) {
    if (picture.isNull()) {
        if (problem) *problem = QStringLiteral("there is no picture to write.");
        return {};
    }
    return Encode(LayoutOf(picture), iccProfile, settings, chunks, problem);
}

QByteArray EncodePng(const deep_picture::Rows& rows, const QByteArray& iccProfile, const PngSettings& settings,
                     const PngChunks& chunks, QString* problem) {
    if (rows.isNull()) {
        if (problem) *problem = QStringLiteral("there is no picture to write.");
        return {};
    }
    const auto refused = std::make_shared<std::atomic<bool>>(false);
    return Encode(LayoutOf(rows, refused), iccProfile, settings, chunks, problem, refused.get(), rows.refusal);
}

namespace {

// The file's bytes as libpng reads them, with the clock that stops it.
struct Source {
    const QByteArray* bytes = nullptr;
    qsizetype at = 0;
    QElapsedTimer clock;
    int limitMs = 0;
    bool timedOut = false;
};

void ReadBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->clock.hasExpired(source->limitMs)) {
        source->timedOut = true;
        png_error(png, "took too long");
    }
    if (qsizetype(length) > source->bytes->size() - source->at) png_error(png, "cut short");
    std::memcpy(data, source->bytes->constData() + source->at, length);
    source->at += qsizetype(length);
}

// What one decoding gives: kept outside the function that sets the jump, so nothing of it is lost by it.
struct PngDecoding {
    uchar* pixels = nullptr;  // malloc'd: 4 or 8 bytes a pixel
    int width = 0, height = 0, bits = 8;
    bool alpha = false;
    qint64 declaredWidth = 0, declaredHeight = 0;
    bool tooLarge = false;
};

// The chunks left to exiv2 (profile, text, EXIF) and those no part of the program reads.
constexpr png_byte kSkipped[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0"
    "sPLT\0sRGB\0tEXt\0tIME\0zTXt";

bool Decode(const QByteArray& bytes, qint64 maxPixels, Source& source, QString& message, PngDecoding& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, Failed, Quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    source.bytes = &bytes;
    png_set_read_fn(png, &source, ReadBytes);
    AllowEverySize(png);
    // missing or extra image data is damage, not a warning
    png_set_benign_errors(png, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof(kSkipped) / 5));
    png_read_info(png, info);
    out.declaredWidth = png_get_image_width(png, info), out.declaredHeight = png_get_image_height(png, info);
    if (out.declaredWidth * out.declaredHeight > maxPixels) {
        out.tooLarge = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // every kind to 8 or 16 bits of red, green, blue and alpha (or a filler), in the machine's order
    out.bits = png_get_bit_depth(png, info) == 16 ? 16 : 8;
    const png_byte type = png_get_color_type(png, info);
    out.alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    if (out.bits == 16) png_set_swap(png);
    if (!out.alpha) png_set_filler(png, out.bits == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = int(out.declaredWidth), out.height = int(out.declaredHeight);
    const size_t rowBytes = size_t(out.width) * (out.bits == 16 ? 8 : 4);
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row size");
    out.pixels = static_cast<uchar*>(std::calloc(size_t(out.height), rowBytes));
    if (!out.pixels) png_error(png, "not enough memory");
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < out.height; ++y) png_read_row(png, out.pixels + size_t(y) * rowBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

DecodedPng DecodePng(const QByteArray& bytes, qint64 maxPixels, int timeLimitMs) {
    DecodedPng result;
    Source source;
    source.limitMs = timeLimitMs;
    source.clock.start();
    QString message;
    PngDecoding decoding;
    const bool decoded = Decode(bytes, maxPixels, source, message, decoding);
    if (decoding.tooLarge) {
        result.kind = ReadProblem::TooLarge;
        result.problem = TooLargePictureMessage(decoding.declaredWidth, decoding.declaredHeight, maxPixels);
        return result;
    }
    if (!decoded) {
        std::free(decoding.pixels);
        result.kind = source.timedOut ? ReadProblem::TooSlow : ReadProblem::Damaged;
        result.problem = source.timedOut ? TooSlowPictureMessage(timeLimitMs) : DamagedPictureMessage();
        return result;
    }
    const bool deep = decoding.bits == 16;
    const QImage::Format format = deep ? (decoding.alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                       : CanvasFormat(decoding.alpha);
    // the decoded rows become the picture as they are
    result.picture = QImage(decoding.pixels, decoding.width, decoding.height,
                            qsizetype(decoding.width) * (deep ? 8 : 4), format, std::free, decoding.pixels);
    result.bitsPerChannel = decoding.bits;
    return result;
}

QString PngText::string() const {
    const bool utf8 = kind == Kind::International || kind == Kind::CompressedInternational;
    return utf8 ? QString::fromUtf8(text) : QString::fromLatin1(text);
}

// "Comment", or "comment" as ImageMagick writes it, in any of the three kinds of text chunk
bool PngText::isComment() const {
    return QByteArrayView(keyword).compare("comment", Qt::CaseInsensitive) == 0;
}

namespace {

constexpr qsizetype kSignature = 8, kFraming = 12;  // a chunk's length, type and CRC around its data
constexpr png_byte kTextChunks[] = "iTXt\0tEXt\0zTXt";

// The text that exiv2 reads as the file's metadata (PhotoMetadata), so it is kept there and not twice.
bool IsMetadata(QByteArrayView keyword) {
    for (const char* metadata : {"XML:com.adobe.xmp", "Raw profile type exif", "Raw profile type APP1",
                                 "Raw profile type iptc", "Raw profile type xmp"})
        if (keyword == metadata) return true;
    return false;
}

// The keyword of a text chunk's data, as it names the text in a report: up to its first zero byte.
QByteArray KeywordOf(QByteArrayView data) {
    const qsizetype end = data.indexOf('\0');
    return data.first(std::min<qsizetype>(end < 0 ? data.size() : end, 79)).toByteArray();
}

}  // namespace

QString PngKeywordsInWords(const QList<QByteArray>& keywords) {
    constexpr qsizetype kNamed = 5;
    QStringList names;
    const qsizetype named = keywords.size() > kNamed + 1 ? kNamed : keywords.size();
    for (qsizetype i = 0; i < named; ++i)
        names << QLatin1Char('"') + QString::fromLatin1(keywords[i]) + QLatin1Char('"');
    if (keywords.size() > kNamed + 1)
        return names.join(QStringLiteral(", ")) +
               QStringLiteral(" and %1 more").arg(keywords.size() - kNamed);
    if (names.size() < 2) return names.join(QString());
    return names.first(names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

namespace {

void Noted(png_structp png, png_const_charp message) {
    *static_cast<QString*>(png_get_error_ptr(png)) = QString::fromUtf8(message);
}

// Whether a text chunk's compressed text (zTXt's, or a compressed iTXt's) inflates to more than `limit`
// with what comes before it, which is why libpng drops it where it says only "truncated": zlib inflates it
// into a small buffer, and stops once past the limit. False for a chunk whose text is not compressed.
bool InflatesPast(QByteArrayView chunk, png_alloc_size_t limit) {
    const QByteArrayView type = chunk.sliced(4, 4), data = chunk.sliced(8, chunk.size() - kFraming);
    qsizetype at = data.indexOf('\0');
    if (at < 0) return false;
    if (type == "zTXt") {
        at += 2;  // the zero, the method
    } else if (type == "iTXt" && at + 2 < data.size() && data[at + 1] == '\1') {
        at += 3;  // the zero, the flag, the method; then the language and translated keyword
        for (int field = 0; field < 2 && at >= 0; ++field) {
            const qsizetype zero = data.indexOf('\0', at);
            at = zero < 0 ? -1 : zero + 1;
        }
        if (at < 0) return false;
    } else {
        return false;
    }
    if (at > data.size()) return false;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    stream.avail_in = uInt(data.size() - at);
    std::vector<Bytef> scratch(64 * 1024);
    png_alloc_size_t inflated = png_alloc_size_t(at) + 1;  // the text's zero at its end, as libpng holds it
    int result = Z_OK;
    while (result == Z_OK && inflated <= limit) {
        stream.next_out = scratch.data();
        stream.avail_out = uInt(scratch.size());
        result = inflate(&stream, Z_NO_FLUSH);
        inflated += scratch.size() - stream.avail_out;
        if (result == Z_BUF_ERROR && stream.avail_in == 0) break;  // cut short
    }
    inflateEnd(&stream);
    return inflated > limit;
}

// A libpng reader of a file's chunks after its signature, for what stands before the image data: no clock
// (no pixels are decoded), any size allowed, damaged CRCs read through. Destroyed with it.
struct ChunkReader {
    ChunkReader(const QByteArray& bytes, png_error_ptr warn) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, Failed, warn);
        info = png ? png_create_info_struct(png) : nullptr;
        source.bytes = &bytes;
        source.at = kSignature;
        source.limitMs = std::numeric_limits<int>::max();
        source.clock.start();
    }
    ~ChunkReader() { png_destroy_read_struct(&png, &info, nullptr); }
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;
    bool made() const { return png && info; }
    // once the caller has set the jump for libpng's errors
    void start() {
        png_set_read_fn(png, &source, ReadBytes);
        AllowEverySize(png);
        png_set_sig_bytes(png, int(kSignature));
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    }

    png_structp png = nullptr;
    png_infop info = nullptr;
    Source source;
    QString message;
};

// One text chunk read by libpng on its own, after the file's header, within `limit` bytes of memory for
// its data (inflated, where it is compressed). False where libpng drops it: damaged, or over the limit,
// which `overLimit` tells.
bool ReadText(const QByteArray& header, QByteArrayView chunk, png_alloc_size_t limit, PngText& out,
              bool& overLimit) {
    const QByteArray bytes = header + chunk.toByteArray() + QByteArray("\0\0\0\0IDAT", 8);
    ChunkReader reader(bytes, Noted);
    if (!reader.made()) return false;
    png_structp png = reader.png;
    png_infop info = reader.info;
    if (setjmp(png_jmpbuf(png))) return false;
    reader.start();
    png_set_chunk_malloc_max(png, std::max<png_alloc_size_t>(limit, 1));
    png_read_info(png, info);
    png_textp texts = nullptr;
    const bool read = png_get_text(png, info, &texts, nullptr) == 1;
    if (read) {
        const png_text& t = texts[0];
        static const PngText::Kind kKinds[] = {PngText::Kind::Text, PngText::Kind::CompressedText,
                                               PngText::Kind::International,
                                               PngText::Kind::CompressedInternational};
        out.kind = kKinds[std::clamp(t.compression + 1, 0, 3)];
        out.keyword = QByteArray(t.key);
        const bool international = t.compression > 0;
        out.text = QByteArray(t.text, qsizetype(international ? t.itxt_length : t.text_length));
        out.language = international && t.lang ? QByteArray(t.lang) : QByteArray();
        out.translatedKeyword = international && t.lang_key ? QByteArray(t.lang_key) : QByteArray();
    } else {
        overLimit = InflatesPast(chunk, limit);
    }
    return read;
}

// The pHYs of a PNG, read by libpng from the chunks before its image data; its text is left unread.
PictureResolution ResolutionOf(const QByteArray& bytes) {
    PictureResolution resolution;
    ChunkReader reader(bytes, Quiet);
    if (!reader.made()) return resolution;
    png_structp png = reader.png;
    png_infop info = reader.info;
    if (setjmp(png_jmpbuf(png))) return resolution;
    reader.start();
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
    png_read_info(png, info);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER && x > 0 && y > 0)
        resolution = {double(x), double(y), PictureResolution::Unit::Metre};
    return resolution;
}

}  // namespace

PngChunks ReadPngChunks(const QByteArray& file) {
    PngChunks chunks;
    if (!file.startsWith("\x89PNG\r\n\x1a\n")) return chunks;
    chunks.resolution = ResolutionOf(file);
    // Each text chunk on its own, before the image data or after it (where programs write text too:
    // ImageMagick its comment, say), within what is left of the bounds: a file of many or huge texts,
    // or compressed text that inflates far beyond its chunk, costs no more than they allow.
    auto is = [&](qsizetype at, const char* type) {
        return std::memcmp(file.constData() + at + 4, type, 4) == 0;
    };
    const qsizetype headerEnd = kSignature + kFraming + 13;
    if (file.size() < headerEnd || !is(kSignature, "IHDR")) return chunks;
    const QByteArray header = file.left(headerEnd);
    qint64 left = kMaxPngTextBytes;
    QList<QByteArray> overBudget, damaged;
    int beyondCount = 0;
    for (qsizetype at = headerEnd; at + kFraming <= file.size();) {
        const qsizetype length = qsizetype(qFromBigEndian<quint32>(file.constData() + at));
        if (length > file.size() - at - kFraming || is(at, "IEND")) break;
        const qsizetype chunkAt = at;
        at += kFraming + length;
        if (!is(chunkAt, "tEXt") && !is(chunkAt, "zTXt") && !is(chunkAt, "iTXt")) continue;
        const QByteArrayView chunk(file.constData() + chunkAt, kFraming + length);
        const QByteArray keyword = KeywordOf(chunk.sliced(8, length));
        if (IsMetadata(keyword)) continue;
        if (chunks.texts.size() >= kMaxPngTexts) {
            ++beyondCount;
            continue;
        }
        PngText text;
        bool overLimit = length > left;
        if (!overLimit && ReadText(header, chunk, png_alloc_size_t(left), text, overLimit)) {
            left -= text.bytes();
            if (text.isComment()) chunks.comments.append(text.text);
            chunks.texts.append(std::move(text));
        } else {
            (overLimit ? overBudget : damaged).append(keyword);
        }
    }
    const auto are = [](const QList<QByteArray>& keywords) {
        return keywords.size() == 1 ? QStringLiteral("is") : QStringLiteral("are");
    };
    if (!overBudget.isEmpty())
        chunks.leftOut << QStringLiteral("its PNG text %1 %2 left out: a file's text is read up to %3 MiB")
                              .arg(PngKeywordsInWords(overBudget), are(overBudget))
                              .arg(kMaxPngTextBytes / (1024 * 1024));
    if (beyondCount > 0)
        chunks.leftOut << QStringLiteral(
                              "%1 more of its PNG text chunks are left out: a file's first %2 are read")
                              .arg(beyondCount)
                              .arg(kMaxPngTexts);
    if (!damaged.isEmpty())
        chunks.leftOut << QStringLiteral("its PNG text %1 %2 left out: damaged")
                              .arg(PngKeywordsInWords(damaged), are(damaged));
    return chunks;
}

QByteArray PngMetadataOnly(const QByteArray& file) {
    if (!file.startsWith("\x89PNG\r\n\x1a\n")) return file;
    QByteArray out = file.left(kSignature);
    auto is = [&](qsizetype at, const char* type) {
        return std::memcmp(file.constData() + at + 4, type, 4) == 0;
    };
    qsizetype at = kSignature;
    bool imageData = false;
    while (at + kFraming <= file.size()) {
        const qsizetype length = qsizetype(qFromBigEndian<quint32>(file.constData() + at));
        if (length > file.size() - at - kFraming) break;
        const bool text = is(at, "tEXt") || is(at, "zTXt") || is(at, "iTXt");
        if (is(at, "IDAT")) {
            // one empty chunk in the place of the image data: length, type, CRC
            if (!std::exchange(imageData, true)) out += QByteArray("\0\0\0\0IDAT\x35\xaf\x06\x1e", 12);
        } else if (!text || IsMetadata(KeywordOf(QByteArrayView(file).sliced(at + 8, length))))
            out += QByteArrayView(file).sliced(at, kFraming + length);
        at += kFraming + length;
    }
    return out + file.mid(at);
}

namespace {

// One text chunk as libpng writes it: length, type, data, CRC; empty where libpng refuses it.
QByteArray TextChunk(const PngText& text) {
    static const int kCompression[] = {PNG_TEXT_COMPRESSION_NONE, PNG_TEXT_COMPRESSION_zTXt,
                                       PNG_ITXT_COMPRESSION_NONE, PNG_ITXT_COMPRESSION_zTXt};
    QByteArray out;
    QString message;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, Failed, Quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // the text after a header of one pixel, which is cut off again
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_text t{};
    t.compression = kCompression[int(text.kind)];
    QByteArray keyword = text.keyword, language = text.language, translated = text.translatedKeyword;
    t.key = keyword.data();
    t.text = const_cast<char*>(text.text.constData());
    t.text_length = t.itxt_length = size_t(text.text.size());
    t.lang = language.data();
    t.lang_key = translated.data();
    png_set_text(png, info, &t, 1);
    png_write_info(png, info);
    png_destroy_write_struct(&png, &info);
    constexpr qsizetype kHeader = kSignature + kFraming + 13;
    return out.size() > kHeader ? out.mid(kHeader) : QByteArray();
}

}  // namespace

QByteArray PngWithTexts(const QByteArray& png, const QList<PngText>& texts, QStringList* leftOut) {
    if (texts.isEmpty()) return png;
    QByteArray written;
    QList<QByteArray> refused;
    for (const PngText& text : texts) {
        const QByteArray chunk = TextChunk(text);
        if (chunk.isEmpty()) refused.append(text.keyword);
        written += chunk;
    }
    if (!refused.isEmpty() && leftOut)
        *leftOut << QStringLiteral("its PNG text %1 %2 left out: libpng cannot write it")
                        .arg(PngKeywordsInWords(refused),
                             refused.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    // before the first chunk of image data
    for (qsizetype at = kSignature; at + kFraming <= png.size();) {
        const qsizetype length = qsizetype(qFromBigEndian<quint32>(png.constData() + at));
        if (std::memcmp(png.constData() + at + 4, "IDAT", 4) == 0)
            return png.left(at) + written + png.mid(at);
        at += kFraming + length;
    }
    return png;
}

QByteArray PngWithExif(const QByteArray& bytes, const QByteArray& exif) {
    // the chunk as libpng writes it: length, type, data, CRC
    QByteArray chunk;
    QString message;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, Failed, Quiet);
    if (!png) return bytes;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, nullptr);
        return bytes;
    }
    png_set_write_fn(png, &chunk, AppendBytes, NoFlush);
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("eXIf"), reinterpret_cast<png_const_bytep>(exif.constData()),
                    size_t(exif.size()));
    png_destroy_write_struct(&png, nullptr);
    // after the header, which is always the first chunk; any eXIf already there goes
    constexpr qsizetype kAfterHeader = 8 + 12 + 13;
    if (bytes.size() < kAfterHeader) return bytes;
    QByteArray out = bytes.left(kAfterHeader) + chunk;
    for (qsizetype at = kAfterHeader; at + 12 <= bytes.size();) {
        const qsizetype length = qsizetype(qFromBigEndian<quint32>(bytes.constData() + at));
        const qsizetype end = std::min(bytes.size(), at + 12 + length);
        if (bytes.mid(at + 4, 4) != "eXIf") out += bytes.mid(at, end - at);
        at = end;
    }
    return out;
}
