/*
 * Turns a canvas into PNG bytes and PNG bytes into a picture, both in memory and through libpng.
 * libpng reports an error by jumping out of the call that met it, so EncodePng and Decode each set
 * a landing point and free libpng's structures there. DecodePng starts the clock, lets Decode fill
 * a plain record that outlives such a jump, then makes of it a picture or a reason for refusal.
 */
#include "png_codec.h"

#include <png.h>

#include <QElapsedTimer>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// Without a flush function libpng falls back on its own, which takes the I/O pointer for a FILE;
// here it is a QByteArray.
void NoFlush(png_structp) {}

// Must not return to libpng: the text goes into the caller's QString, then the jump makes setjmp
// return 1.
void Failed(png_structp png, png_const_charp message) {
    *static_cast<QString*>(png_get_error_ptr(png)) = QString::fromUtf8(message);
    png_longjmp(png, 1);
}

// libpng's warnings (a profile it finds odd, say) are not the user's business
void Quiet(png_structp, png_const_charp) {}

}  // namespace

QByteArray EncodePng(const QImage& picture, const QByteArray& iccProfile, const PngSettings& settings,
                     QString* problem) {
    const bool alpha = picture.format() == QImage::Format_RGBA8888;
    // Only RGBA8888 keeps its alpha; any other format, even one with alpha, goes out as opaque
    // RGB. The two accepted formats are used without a copy.
    const QImage rows = alpha || picture.format() == QImage::Format_RGBX8888
                            ? picture
                            : picture.convertToFormat(QImage::Format_RGBX8888);
    QByteArray out;
    QString message;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, Failed, Quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        if (problem) *problem = QStringLiteral("there is not enough memory to write it.");
        return {};
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (problem) *problem = message;
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_set_compression_level(png, settings.zlibLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
    png_set_IHDR(png, info, png_uint_32(rows.width()), png_uint_32(rows.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (!iccProfile.isEmpty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(iccProfile.constData()), png_uint_32(iccProfile.size()));
    png_write_info(png, info);
    // Has to follow png_write_info, which sets the colour type and channel count this call works
    // from.
    if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // on writing, the filler byte is dropped
    for (int y = 0; y < rows.height(); ++y) png_write_row(png, rows.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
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

// Runs whenever libpng wants bytes, which makes it the place where a long decoding is stopped.
// png_error does not return, so the copy is reached only when enough bytes are left.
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
    // Decode leaves it here even when it fails; DecodePng then frees it, or on success hands it to
    // the QImage.
    uchar* pixels = nullptr;  // malloc'd: 4 or 8 bytes a pixel
    int width = 0, height = 0, bits = 8;
    bool alpha = false;
    // 64 bits wide so that the product of two PNG sides, each below 2^31, cannot overflow.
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
    // missing or extra image data is damage, not a warning
    png_set_benign_errors(png, 0);
    // Each name takes 5 bytes, four letters and a zero, the last zero being the literal's own: 85
    // / 5 = 17 chunks. tRNS is not among them because the alpha test below needs it.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof(kSkipped) / 5));
    png_read_info(png, info);
    out.declaredWidth = png_get_image_width(png, info), out.declaredHeight = png_get_image_height(png, info);
    // Judged from the header, before pixel memory is taken. A limit of 134217728 still lets 16384
    // x 8192 through, as the product equals it.
    if (out.declaredWidth * out.declaredHeight > maxPixels) {
        out.tooLarge = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // every kind to 8 or 16 bits of red, green, blue and alpha (or a filler), in the machine's order
    out.bits = png_get_bit_depth(png, info) == 16 ? 16 : 8;
    const png_byte type = png_get_color_type(png, info);
    // Transparency may also come from a tRNS chunk, which png_set_expand turns into a full alpha
    // channel.
    out.alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    if (out.bits == 16) png_set_swap(png);
    if (!out.alpha) png_set_filler(png, out.bits == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = int(out.declaredWidth), out.height = int(out.declaredHeight);
    const size_t rowBytes = size_t(out.width) * (out.bits == 16 ? 8 : 4);
    // The buffer is sized by the sum above, so libpng has to agree before it writes there: 100
    // pixels make 400 bytes at 8 bits, 800 at 16.
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row size");
    out.pixels = static_cast<uchar*>(std::calloc(size_t(out.height), rowBytes));
    if (!out.pixels) png_error(png, "not enough memory");
    // Later passes of an interlaced file fill in the same rows, so these must be kept between
    // passes.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < out.height; ++y) png_read_row(png, out.pixels + size_t(y) * rowBytes, nullptr);
    // Reads on to the end chunk, so a file cut short after its last row is refused too.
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
    // Asked before the general failure, since Decode returns false here as well; no pixels were
    // allocated yet.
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
                                       : (decoding.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    // the decoded rows become the picture as they are
    result.picture = QImage(decoding.pixels, decoding.width, decoding.height,
                            qsizetype(decoding.width) * (deep ? 8 : 4), format, std::free, decoding.pixels);
    result.bitsPerChannel = decoding.bits;
    return result;
}
