#include "jpeg_codec.h"

#include <QElapsedTimer>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "canvas_format.h"
#include "color_management.h"

namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the call that
// began the work. Between the jump's setting and its use no object with a destructor is made.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool cutShort = false;  // a warning that data is missing: the picture is not whole
    bool timedOut = false;
    char message[JMSG_LENGTH_MAX] = {};
};

void ErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void EmitMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    // Warnings that mean the data stops early make the picture damaged; others (extraneous bytes
    // before a marker, which cameras write) leave it whole. Nothing is printed.
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER ||
                      info->err->msg_code == JWRN_MUST_RESYNC))
        errors->cutShort = true;
}

void OutputNothing(j_common_ptr) {}

void SetUpErrors(ErrorManager& errors) {
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ErrorExit;
    errors.pub.emit_message = EmitMessage;
    errors.pub.output_message = OutputNothing;
}

// Stops decoding past the time limit: progression can make a small file slow.
struct Progress {
    jpeg_progress_mgr pub;
    QElapsedTimer clock;
    int limitMs = 0;
};

void CheckTime(j_common_ptr info) {
    auto* progress = reinterpret_cast<Progress*>(info->progress);
    if (progress->clock.hasExpired(progress->limitMs)) {
        reinterpret_cast<ErrorManager*>(info->err)->timedOut = true;
        ERREXIT(info, JERR_UNKNOWN_MARKER);  // any error: the jump is what matters
    }
}

JpegSettings::Chroma ChromaOf(const jpeg_decompress_struct& info) {
    if (info.num_components < 3) return JpegSettings::Chroma::Grey;
    const int h = info.comp_info[0].h_samp_factor / std::max(1, info.comp_info[1].h_samp_factor);
    const int v = info.comp_info[0].v_samp_factor / std::max(1, info.comp_info[1].v_samp_factor);
    if (h == 2 && v == 1) return JpegSettings::Chroma::Half422;
    if (h == 2 && v == 2) return JpegSettings::Chroma::Quarter420;
    if (h == 1 && v == 2) return JpegSettings::Chroma::Half440;
    if (h == 4 && v == 1) return JpegSettings::Chroma::Quarter411;
    return JpegSettings::Chroma::Full444;
}

// The standard JPEG quantisation tables for quality 50 (luma and chroma), in natural order: what a
// file's tables are measured against to estimate the quality it was saved at.
constexpr quint16 kStandardLuma[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40, 57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78,  87,  103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr quint16 kStandardChroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// libjpeg's scaling of the standard tables to a quality (jpeg_quality_scaling, with baseline clamping).
int Scaled(quint16 base, int quality) {
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    return std::clamp((base * scale + 50) / 100, 1, 255);
}

}  // namespace

QString JpegSettings::describe() const {
    static const char* const names[] = {"4:4:4", "4:2:2", "4:2:0", "4:4:0", "4:1:1", "grey"};
    return QStringLiteral("quality %1, %2%3")
        .arg(quality)
        .arg(QString::fromLatin1(names[int(chroma)]))
        .arg(progressive         ? QStringLiteral(", progressive")
             : optimizedHuffman ? QStringLiteral(", optimised Huffman tables")
                                : QString());
}

namespace {

// The standard Huffman tables, luminance and chrominance, DC and AC, as libjpeg sets them by default.
struct StandardHuffmanTables {
    JHUFF_TBL dc[2], ac[2];
    StandardHuffmanTables() {
        jpeg_compress_struct info{};
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        info.in_color_space = JCS_RGB;
        info.input_components = 3;
        jpeg_set_defaults(&info);
        for (int i = 0; i < 2; ++i) dc[i] = *info.dc_huff_tbl_ptrs[i], ac[i] = *info.ac_huff_tbl_ptrs[i];
        jpeg_destroy_compress(&info);
    }
};

bool SameTable(const JHUFF_TBL& a, const JHUFF_TBL& b) {
    int codes = 0;
    for (int length = 1; length <= 16; ++length) {
        if (a.bits[length] != b.bits[length]) return false;
        codes += a.bits[length];
    }
    return std::equal(a.huffval, a.huffval + std::min(codes, 256), b.huffval);
}

// Whether a file's Huffman tables, as read before its first scan, are any but the standard ones: tables
// its encoder made for the picture.
bool HasOwnHuffmanTables(const jpeg_decompress_struct& info) {
    static const StandardHuffmanTables standard;
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        const JHUFF_TBL* dc = info.dc_huff_tbl_ptrs[i];
        const JHUFF_TBL* ac = info.ac_huff_tbl_ptrs[i];
        if (dc && (i >= 2 || !SameTable(*dc, standard.dc[i]))) return true;
        if (ac && (i >= 2 || !SameTable(*ac, standard.ac[i]))) return true;
    }
    return false;
}

}  // namespace

int EstimateJpegQuality(const quint16* luma, const quint16* chroma) {
    int best = 90;
    qint64 bestError = -1;
    for (int quality = 1; quality <= 100; ++quality) {
        qint64 error = 0;
        for (int i = 0; i < 64; ++i) {
            error += std::abs(luma[i] - Scaled(kStandardLuma[i], quality));
            if (chroma) error += std::abs(chroma[i] - Scaled(kStandardChroma[i], quality));
        }
        if (bestError < 0 || error < bestError) bestError = error, best = quality;
    }
    return best;
}

namespace {

// The pieces of an extended XMP (those of the first GUID met) put together by their offsets; empty
// where there are none or they do not make up the whole they say.
QByteArray ExtendedXmp(jpeg_saved_marker_ptr markers) {
    static const QByteArray kSignature("http://ns.adobe.com/xmp/extension/", 35);
    constexpr qsizetype kHeader = 35 + 32 + 4 + 4;
    QByteArray guid, whole;
    qsizetype filled = 0;
    const auto bigEndian = [](const JOCTET* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; };
    for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length <= unsigned(kHeader)) continue;
        const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(m->data), qsizetype(m->data_length));
        if (!data.startsWith(kSignature)) continue;
        const QByteArray id = data.mid(35, 32);
        const quint32 length = bigEndian(m->data + 67), offset = bigEndian(m->data + 71);
        if (guid.isEmpty()) {
            if (length > quint32(64) << 20) return {};  // more than a file's metadata may hold
            guid = id;
            whole = QByteArray(qsizetype(length), '\0');
        }
        const qsizetype piece = data.size() - kHeader;
        if (id != guid || length != quint32(whole.size()) || offset > length || piece > qsizetype(length - offset))
            continue;
        std::memcpy(whole.data() + offset, data.constData() + kHeader, size_t(piece));
        filled += piece;
    }
    return filled == whole.size() ? whole : QByteArray();
}

// What one decoding gives: kept outside the function that sets the jump, so nothing of it is lost by it.
struct Decoding {
    uchar* pixels = nullptr;  // malloc'd: RGBX, or CMYK, 4 bytes a pixel
    int width = 0, height = 0;
    bool cmyk = false, inverted = false;
    qint64 tooLarge = 0;  // the pixels declared, when more than allowed
    unsigned long declaredWidth = 0, declaredHeight = 0;
    QByteArray icc;
    JpegSettings settings;
    PictureResolution resolution;
    QList<QByteArray> comments;
    QByteArray extendedXmp;
    bool cutShort = false, timedOut = false;
};

bool Decode(const QByteArray& bytes, qint64 maxPixels, int timeLimitMs, Decoding& out) {
    jpeg_decompress_struct info{};
    ErrorManager errors;
    SetUpErrors(errors);
    Progress progress;
    progress.pub.progress_monitor = CheckTime;
    progress.limitMs = timeLimitMs;
    progress.clock.start();
    info.err = &errors.pub;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        out.timedOut = errors.timedOut;
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress.pub;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);  // EXIF and XMP, for the extended XMP's pieces
    jpeg_read_header(&info, TRUE);
    out.declaredWidth = info.image_width, out.declaredHeight = info.image_height;
    if (qint64(info.image_width) * info.image_height > maxPixels) {
        out.tooLarge = qint64(info.image_width) * info.image_height;
        jpeg_destroy_decompress(&info);
        return false;
    }
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(&info, &icc, &iccSize)) {
        out.icc = QByteArray(reinterpret_cast<const char*>(icc), qsizetype(iccSize));
        std::free(icc);
    }
    const quint16* luma = info.quant_tbl_ptrs[0] ? info.quant_tbl_ptrs[0]->quantval : nullptr;
    const quint16* chroma = info.quant_tbl_ptrs[1] ? info.quant_tbl_ptrs[1]->quantval : nullptr;
    if (luma) out.settings.quality = EstimateJpegQuality(luma, info.num_components >= 3 ? chroma : nullptr);
    out.settings.chroma = ChromaOf(info);
    out.settings.progressive = jpeg_has_multiple_scans(&info);
    out.settings.optimizedHuffman = !out.settings.progressive && HasOwnHuffmanTables(info);
    if (info.saw_JFIF_marker && (info.density_unit == 1 || info.density_unit == 2) && info.X_density > 0 &&
        info.Y_density > 0)
        out.resolution = {double(info.X_density), double(info.Y_density),
                          info.density_unit == 1 ? PictureResolution::Unit::Inch : PictureResolution::Unit::Centimetre};
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_COM)
            out.comments.append(QByteArray(reinterpret_cast<const char*>(marker->data), qsizetype(marker->data_length)));
    out.extendedXmp = ExtendedXmp(info.marker_list);
    out.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = out.cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    out.width = int(info.output_width), out.height = int(info.output_height);
    const size_t rowBytes = size_t(out.width) * 4;
    out.pixels = static_cast<uchar*>(std::malloc(rowBytes * size_t(out.height)));
    if (!out.pixels) ERREXIT(&info, JERR_OUT_OF_MEMORY);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.pixels + size_t(info.output_scanline) * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    out.inverted = info.saw_Adobe_marker;
    out.cutShort = errors.cutShort;
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

DecodedJpeg DecodeJpeg(const QByteArray& bytes, qint64 maxPixels, int timeLimitMs) {
    DecodedJpeg result;
    Decoding decoding;
    const bool decoded = Decode(bytes, maxPixels, timeLimitMs, decoding);
    // the decoded pixels belong to the picture made of them, or go here
    struct Pixels {
        uchar* data;
        ~Pixels() { std::free(data); }
    } pixels{decoding.pixels};
    if (decoding.tooLarge) {
        result.kind = ReadProblem::TooLarge;
        result.problem =
            TooLargePictureMessage(qint64(decoding.declaredWidth), qint64(decoding.declaredHeight), maxPixels);
        return result;
    }
    if (!decoded || decoding.cutShort) {
        result.kind = decoding.timedOut ? ReadProblem::TooSlow : ReadProblem::Damaged;
        result.problem = decoding.timedOut ? TooSlowPictureMessage(timeLimitMs) : DamagedPictureMessage();
        return result;
    }
    result.iccProfile = decoding.icc;
    result.settings = decoding.settings;
    result.resolution = decoding.resolution;
    result.comments = decoding.comments;
    result.extendedXmp = decoding.extendedXmp;
    result.fromCmyk = decoding.cmyk;
    if (decoding.cmyk) {
        // once, through the file's own profile (or the standard one): the picture is sRGB from now on
        result.picture = color_management::CmykToSrgb(pixels.data, decoding.width, decoding.height,
                                                       qsizetype(decoding.width) * 4, decoding.inverted,
                                                       decoding.icc);
        if (result.picture.isNull()) {
            result.kind = ReadProblem::NotAPicture;
            result.problem = QStringLiteral("The picture is in CMYK, and no CMYK colour profile could be read "
                                            "to show it.");
            return result;
        }
        result.iccProfile = color_management::SrgbProfile();
        return result;
    }
    // the decoded rows become the picture as they are
    result.picture = QImage(pixels.data, decoding.width, decoding.height, qsizetype(decoding.width) * 4,
                            kCanvasFormat, std::free, pixels.data);
    pixels.data = nullptr;
    return result;
}

namespace {

struct Segment {
    int marker;  // JPEG_APP0 + n, JPEG_COM, or kProfileHere
    QByteArray data;
};
constexpr int kProfileHere = -1;  // libjpeg writes the colour profile in segments of its own

// The encoded bytes go straight into the array returned, grown in place as the encoder fills it (a large
// buffer is moved by the allocator without copying), instead of into a buffer of libjpeg's own, doubled
// and copied at each growth, and then copied once more: for a 2560 x 1600 photo of 1.5 MB that was about
// 3.5 MB of memory written, touched fresh by a process saving one file.
struct ArrayDestination {
    jpeg_destination_mgr pub;
    QByteArray* out;
    static constexpr qsizetype kFirst = 64 * 1024;
};

// Sets the free space to what the array holds past `used`, grown to `size`; false where memory runs out.
bool GrowTo(j_compress_ptr info, qsizetype used, qsizetype size) {
    auto* destination = reinterpret_cast<ArrayDestination*>(info->dest);
    bool grown = true;
    try {
        destination->out->resize(size);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) return false;
    destination->pub.next_output_byte = reinterpret_cast<JOCTET*>(destination->out->data()) + used;
    destination->pub.free_in_buffer = size_t(size - used);
    return true;
}

void InitArray(j_compress_ptr info) {
    if (!GrowTo(info, 0, ArrayDestination::kFirst)) ERREXIT(info, JERR_OUT_OF_MEMORY);
}

boolean EmptyArray(j_compress_ptr info) {
    // called with the whole array filled
    const qsizetype used = reinterpret_cast<ArrayDestination*>(info->dest)->out->size();
    if (!GrowTo(info, used, used * 2)) ERREXIT(info, JERR_OUT_OF_MEMORY);
    return TRUE;
}

void TermArray(j_compress_ptr info) {
    auto* destination = reinterpret_cast<ArrayDestination*>(info->dest);
    destination->out->resize(destination->out->size() - qsizetype(destination->pub.free_in_buffer));
}

// The segments besides the pixels, in the order readers look for them: EXIF first after JFIF, then the
// profile, XMP, the extended XMP's pieces, IPTC and the comments. Made before encoding begins, so a jump
// out of libjpeg leaves nothing of them behind.
QList<Segment> SegmentsOf(const JpegSegments& segments) {
    QList<Segment> out;
    if (!segments.exif.isEmpty() && segments.exif.size() <= JpegSegments::kMaxExif)
        out.append(Segment{JPEG_APP0 + 1, QByteArray("Exif\0\0", 6) + segments.exif});
    out.append(Segment{kProfileHere, {}});
    if (!segments.xmp.isEmpty() && segments.xmp.size() <= JpegSegments::kMaxXmp)
        out.append(Segment{JPEG_APP0 + 1, QByteArray("http://ns.adobe.com/xap/1.0/", 29) + segments.xmp});
    if (!segments.extendedXmp.isEmpty() && segments.extendedXmpGuid.size() == 32) {
        // signature, GUID, the whole length and this piece's offset, both 32-bit big-endian
        const QByteArray signature("http://ns.adobe.com/xmp/extension/", 35);
        constexpr qsizetype kPiece = 65400;
        const auto bigEndian = [](quint32 n) {
            const char b[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
            return QByteArray(b, 4);
        };
        const quint32 length = quint32(segments.extendedXmp.size());
        for (qsizetype at = 0; at < segments.extendedXmp.size(); at += kPiece)
            out.append(Segment{JPEG_APP0 + 1, signature + segments.extendedXmpGuid + bigEndian(length) +
                                           bigEndian(quint32(at)) + segments.extendedXmp.mid(at, kPiece)});
    }
    if (!segments.photoshop.isEmpty())
        out.append(Segment{JPEG_APP0 + 13, QByteArray("Photoshop 3.0\0", 14) + segments.photoshop});
    for (const QByteArray& comment : segments.comments) out.append(Segment{JPEG_COM, comment});
    return out;
}

}  // namespace

QByteArray EncodeJpeg(const QImage& source, const JpegSettings& settings, const QByteArray& iccProfile,
                      const JpegSegments& segments, QString* problem) {
    // straight alpha composed over black is what the colour premultiplied by it gives
    const QImage picture = source.format() == kCanvasFormat
                               ? source
                               : source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QList<Segment> extra = SegmentsOf(segments);
    jpeg_compress_struct info{};
    ErrorManager errors;
    SetUpErrors(errors);
    info.err = &errors.pub;
    QByteArray out;
    ArrayDestination destination{{}, &out};
    destination.pub.init_destination = InitArray;
    destination.pub.empty_output_buffer = EmptyArray;
    destination.pub.term_destination = TermArray;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        if (problem) *problem = QString::fromLocal8Bit(errors.message);
        return {};
    }
    jpeg_create_compress(&info);
    info.dest = &destination.pub;
    info.image_width = JDIMENSION(picture.width());
    info.image_height = JDIMENSION(picture.height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;  // the canvas's rows as they are, the fourth byte skipped
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(settings.quality, 1, 100), TRUE);
    info.optimize_coding = settings.optimizedHuffman ? TRUE : FALSE;
    int h = 2, v = 2;
    switch (settings.chroma) {
        case JpegSettings::Chroma::Full444:
        case JpegSettings::Chroma::Grey:  // painting adds colour: a grey source keeps full colour
            h = 1, v = 1;
            break;
        case JpegSettings::Chroma::Half422:
            h = 2, v = 1;
            break;
        case JpegSettings::Chroma::Quarter420:
            break;
        case JpegSettings::Chroma::Half440:
            h = 1, v = 2;
            break;
        case JpegSettings::Chroma::Quarter411:
            h = 4, v = 1;
            break;
    }
    info.comp_info[0].h_samp_factor = h, info.comp_info[0].v_samp_factor = v;
    for (int c = 1; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.dct_method = JDCT_ISLOW;
    if (settings.progressive) jpeg_simple_progression(&info);
    if (const PictureResolution& r = segments.resolution; r.isKnown()) {
        // JFIF counts whole dots per inch or per centimetre, up to 65535
        const bool inch = r.unit != PictureResolution::Unit::Centimetre;
        info.density_unit = inch ? 1 : 2;
        info.X_density = UINT16(std::clamp(std::lround(inch ? r.xInches() : r.x), 1L, 65535L));
        info.Y_density = UINT16(std::clamp(std::lround(inch ? r.yInches() : r.y), 1L, 65535L));
    }
    jpeg_start_compress(&info, TRUE);
    for (const Segment& segment : extra) {
        if (segment.marker == kProfileHere) {
            if (!iccProfile.isEmpty())
                jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(iccProfile.constData()),
                                       unsigned(iccProfile.size()));
        } else if (segment.data.size() <= 65533) {  // what a segment's length can count
            jpeg_write_marker(&info, segment.marker, reinterpret_cast<const JOCTET*>(segment.data.constData()),
                              unsigned(segment.data.size()));
        }
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return out;
}
