/*
 * Reads and writes WebP pictures through libwebp, as whole files held in memory. Decoding checks
 * the header's size before allocating the pixels, collects the colour profile and compression
 * settings, then decodes into a canvas-format image. For a lossy picture it also walks the VP8
 * frame header bit by bit, since the quality is not stored and has to be worked back from the
 * quantisers. Encoding runs the other way: canvas rows go through libwebp into a byte array, which
 * is wrapped again with profile, EXIF and XMP only where one of them is given.
 */
#include "webp_codec.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <QtEndian>
#include <cmath>
#include <cstring>

#include "canvas_format.h"

namespace {

// The payload of a WebP's first chunk of `kind`, or an empty view; chunks are padded to an even length.
QByteArrayView Chunk(const QByteArray& bytes, const char* kind) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    // Chunks start after the 12-byte RIFF header, and the loop condition keeps each chunk's own
    // 8-byte header readable. Offsets are 64-bit, so a declared length near 4 GiB cannot wrap
    // round. The view returned points into `bytes`, which must outlive it.
    for (qint64 at = 12; at + 8 <= bytes.size();) {
        const qint64 length = qFromLittleEndian<quint32>(p + at + 4);
        // A chunk that declares more than the file holds is cut at the file's end.
        if (std::memcmp(p + at, kind, 4) == 0)
            return QByteArrayView(bytes).sliced(at + 8, std::min<qint64>(length, bytes.size() - at - 8));
        // A length of 5 steps on by 8 + 6 = 14 bytes, a length of 4 by 8 + 4 = 12.
        at += 8 + ((length + 1) & ~qint64(1));
    }
    return {};
}

// VP8's boolean entropy decoder, enough to read a key frame's header (RFC 6386, section 7).
class BoolDecoder {
public:
    BoolDecoder(const uchar* data, qsizetype size) : m_at(data), m_end(data + size) {
        m_value = (next() << 8) | next();
    }
    // Decodes one bit whose chance of being 0 is probability / 256. The range is split in that
    // proportion: with range 255 and probability 128, split is 1 + (254 * 128 >> 8) = 128. A value
    // below the split gives 0 and keeps the lower part, otherwise 1 and the upper part. Each call
    // depends on the state the last one left, so fields must be read in stream order, even
    // unwanted ones.
    int bit(int probability = 128) {
        const quint32 split = 1 + (((m_range - 1) * quint32(probability)) >> 8);
        const quint32 bigSplit = split << 8;
        int result = 0;
        if (m_value >= bigSplit) {
            result = 1;
            m_range -= split;
            m_value -= bigSplit;
        } else {
            m_range = split;
        }
        // Brings the range back to 128..255, doubling the value with it: a range of 127 becomes
        // 254 in one shift. After eight shifts the low byte is used up and the next one is taken
        // in.
        while (m_range < 128) {
            m_value <<= 1;
            m_range <<= 1;
            if (++m_bits == 8) {
                m_bits = 0;
                m_value |= next();
            }
        }
        return result;
    }
    // Most significant bit first, each at even probability: bits 1, 0, 1 give 5.
    int literal(int bits) {
        int v = 0;
        while (bits-- > 0) v = (v << 1) | bit();
        return v;
    }
    // The magnitude comes before its sign in the stream, and the sign bit is read even for a
    // magnitude of 0.
    int signedLiteral(int bits) {
        const int v = literal(bits);
        return bit() ? -v : v;
    }

private:
    // Past the end zeros are supplied, so a header cut short still yields values and nothing is
    // read beyond the buffer.
    quint32 next() { return m_at < m_end ? *m_at++ : 0; }
    const uchar* m_at;
    const uchar* m_end;
    quint32 m_value = 0, m_range = 255;
    int m_bits = 0;
};

// libwebp's encoder maps a quality to a compression factor c (QualityToCompression in its quant_enc.c),
// and c to each segment's quantiser index as q = 127 (1 - c^(1 - amp * alpha)), where a segment's alpha
// says how busy its part of the picture is against the picture's mean. Weighted by how many macroblocks
// each segment holds (what the segment map's probabilities say), the alphas average to nothing, so the
// weighted mean of ln(1 - q / 127) is ln c, whatever the amplitude (the noise shaping asked for).
int QualityOfQuantisers(const int quantiser[4], const double share[4]) {
    double logC = 0;
    // The encoder cuts its index down to a whole number, so 0.5 is added to take the middle of the
    // step. The floor keeps the logarithm defined: index 127 would otherwise ask for the logarithm
    // of a negative number, and the NaN would spoil the sum even at a share of 0.
    for (int i = 0; i < 4; ++i) logC += share[i] * std::log(std::max(1e-6, 1.0 - (quantiser[i] + 0.5) / 127.0));
    const double c = std::exp(logC);
    const double linear = c * c * c;  // c = linear^(1/3)
    // Undoes the encoder's two-piece curve, whose pieces meet at quality 75. Index 26 in every
    // segment gives c = 0.791, linear = 0.496 and quality 74; index 0 gives 99.
    const double quality = linear < 0.5 ? linear * 1.5 : (linear + 1.0) / 2.0;
    return std::clamp(int(std::lround(quality * 100.0)), 0, 100);
}

}  // namespace

QString WebpSettings::describe() const {
    return lossless ? QStringLiteral("lossless") : QStringLiteral("quality %1").arg(quality);
}

// The RIFF size in bytes 4 to 7 is not compared with the real length.
bool IsWebp(const QByteArray& bytes) { return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP"; }

// Returns -1 where no estimate can be made: no top-level "VP8 " chunk, as in a lossless file or an
// animation, whose frames lie inside other chunks, or a chunk that does not begin as a key frame.
// The 12 bytes asked for are 3 of tag, 3 of start code, 4 of sizes and the 2 the decoder takes at
// once.
int EstimateWebpQuality(const QByteArray& bytes) {
    const QByteArrayView vp8 = Chunk(bytes, "VP8 ");
    // a key frame: its tag, the start code, the sizes, then the first partition
    if (vp8.size() < 12) return -1;
    const auto* p = reinterpret_cast<const uchar*>(vp8.data());
    if ((p[0] & 1) != 0 || p[3] != 0x9d || p[4] != 0x01 || p[5] != 0x2a) return -1;
    BoolDecoder header(p + 10, vp8.size() - 10);
    header.literal(2);  // colour space, clamping
    int quantiser[4] = {};
    int probability[3] = {255, 255, 255};  // of the segment map's tree: segments 0-1 against 2-3, 0 against 1, 2 against 3
    bool segments = false, absolute = false;
    if (header.bit()) {  // segmentation
        segments = true;
        const bool map = header.bit();
        if (header.bit()) {  // segment data
            absolute = header.bit();
            // A segment without a value of its own gets 0, which as a difference means the base
            // quantiser.
            for (int& q : quantiser) q = header.bit() ? header.signedLiteral(7) : 0;
            // These values are dropped, but must be read to reach the fields after them.
            for (int i = 0; i < 4; ++i)
                if (header.bit()) header.signedLiteral(6);  // loop filter levels
        }
        if (map)
            for (int& p : probability)
                if (header.bit()) p = header.literal(8);
    }
    header.literal(1 + 6 + 3);  // filter type, level, sharpness
    // The second bit is in the stream only when the first is set, which the short circuit follows.
    if (header.bit() && header.bit())  // loop filter deltas, updated
        for (int i = 0; i < 8; ++i)
            if (header.bit()) header.signedLiteral(6);
    header.literal(2);  // partitions
    const int base = header.literal(7);
    // Without segments the whole weight lies on the first entry, so the other three count for
    // nothing.
    double share[4] = {1, 0, 0, 0};
    if (segments) {
        // With base 26, a difference of -4 gives 22, while an absolute value replaces the base.
        // The sum can leave the index range, hence the clamp.
        for (int& q : quantiser) q = std::clamp(absolute ? q : base + q, 0, 127);
        // Multiplies the probabilities along the tree's branches, so the shares add up to 1. For
        // 128, 192 and 64 they are 0.375, 0.125, 0.125 and 0.375.
        const double left = probability[0] / 256.0, first = probability[1] / 256.0, third = probability[2] / 256.0;
        share[0] = left * first, share[1] = left * (1 - first), share[2] = (1 - left) * third,
        share[3] = (1 - left) * (1 - third);
    } else {
        quantiser[0] = base;
    }
    return QualityOfQuantisers(quantiser, share);
}

DecodedWebp DecodeWebp(const QByteArray& bytes, qint64 maxPixels) {
    DecodedWebp result;
    // Gives back a copy of `result` as filled so far: a refusal late in the decoding may carry the
    // profile and settings, but its picture is still unset.
    auto refuse = [&](ReadProblem kind, const QString& why) {
        result.kind = kind;
        result.problem = why;
        return result;
    };
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size_t(bytes.size()), &features) != VP8_STATUS_OK)
        return refuse(ReadProblem::Damaged, DamagedPictureMessage());
    if (features.width <= 0 || features.height <= 0) return refuse(ReadProblem::Damaged, DamagedPictureMessage());
    // Multiplied in 64 bits, because 50000 x 50000 already exceeds an int.
    if (qint64(features.width) * features.height > maxPixels)
        return refuse(ReadProblem::TooLarge, TooLargePictureMessage(features.width, features.height, maxPixels));
    const WebPData whole{data, size_t(bytes.size())};
    // A file the demuxer cannot open is not refused here: it goes on without a profile, and the
    // decoding below decides.
    if (WebPDemuxer* demux = WebPDemux(&whole)) {
        WebPChunkIterator icc;
        if (WebPDemuxGetChunk(demux, "ICCP", 1, &icc)) {
            result.iccProfile = QByteArray(reinterpret_cast<const char*>(icc.chunk.bytes), qsizetype(icc.chunk.size));
            WebPDemuxReleaseChunkIterator(&icc);
        }
        WebPDemuxDelete(demux);
    }
    // libwebp reports 2 for lossless, 1 for lossy and 0 for undefined or mixed, as for an
    // animation. Where no quality can be estimated, the setting keeps its default.
    result.settings.lossless = features.format == 2;
    if (!result.settings.lossless) {
        const int quality = EstimateWebpQuality(bytes);
        if (quality >= 0) result.settings.quality = quality;
    }
    // Both branches below write four bytes a pixel in R, G, B, A order, so the canvas format has
    // to have that layout.
    QImage picture(features.width, features.height, CanvasFormat(features.has_alpha));
    if (picture.isNull())
        return refuse(ReadProblem::TooLarge, QStringLiteral("There is not enough memory for a picture of %1 x %2 pixels.")
                                                 .arg(features.width)
                                                 .arg(features.height));
    if (features.has_animation) {
        // the first frame, composed on the animation's canvas
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        WebPAnimDecoder* animation = WebPAnimDecoderNew(&whole, &options);
        WebPAnimInfo info;
        uint8_t* frame = nullptr;
        int timestamp = 0;
        // The copy below uses the header's width and height, so the animation's canvas must match
        // them exactly or the reads would run outside the frame.
        const bool got = animation && WebPAnimDecoderGetInfo(animation, &info) &&
                         int(info.canvas_width) == features.width && int(info.canvas_height) == features.height &&
                         WebPAnimDecoderGetNext(animation, &frame, &timestamp);
        // The frame belongs to the animation decoder, so it is copied before the decoder is
        // deleted.
        if (got)
            for (int y = 0; y < features.height; ++y)
                std::memcpy(picture.scanLine(y), frame + qsizetype(y) * features.width * 4, size_t(features.width) * 4);
        WebPAnimDecoderDelete(animation);
        if (!got) return refuse(ReadProblem::Damaged, DamagedPictureMessage());
    } else {
        // straight into the picture's rows: RGBA, not premultiplied (an opaque one's alpha is all 255)
        WebPDecoderConfig config;
        WebPInitDecoderConfig(&config);
        config.output.colorspace = MODE_RGBA;
        // libwebp writes into the image's own memory, bounded by the stride and size given, and
        // WebPFreeDecBuffer leaves that memory alone.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = picture.bits();
        config.output.u.RGBA.stride = int(picture.bytesPerLine());
        config.output.u.RGBA.size = size_t(picture.sizeInBytes());
        const VP8StatusCode status = WebPDecode(data, size_t(bytes.size()), &config);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK) return refuse(ReadProblem::Damaged, DamagedPictureMessage());
    }
    result.picture = std::move(picture);
    return result;
}

namespace {

// libwebp calls this repeatedly while encoding, with `custom_ptr` the array to extend. Returning 0
// would abort the encoding.
int AppendBytes(const uint8_t* data, size_t size, const WebPPicture* picture) {
    static_cast<QByteArray*>(picture->custom_ptr)->append(reinterpret_cast<const char*>(data), qsizetype(size));
    return 1;
}

QString EncoderError(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return QStringLiteral("there is not enough memory to encode it.");
        case VP8_ENC_ERROR_BAD_DIMENSION: return QStringLiteral("WebP holds at most 16383 x 16383 pixels.");
        default: return QStringLiteral("libwebp could not encode it (error %1).").arg(int(error));
    }
}

}  // namespace

// Returns an empty array on failure, with the reason in `problem` unless that is null. EXIF may
// come with or without the "Exif" marker used in JPEG files; its six bytes are dropped, as the
// WebP chunk starts directly with the EXIF data.
QByteArray EncodeWebp(const QImage& source, const WebpSettings& settings, const QByteArray& iccProfile,
                      const QByteArray& exif, const QByteArray& xmp, QString* problem) {
    const bool alpha = source.hasAlphaChannel();
    const QImage picture = source.format() == CanvasFormat(alpha)
                               ? source
                               : source.convertToFormat(CanvasFormat(alpha));
    WebPConfig config;
    WebPPicture rows;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&rows)) {
        if (problem) *problem = QStringLiteral("libwebp could not be set up.");
        return {};
    }
    config.lossless = settings.lossless;
    // In lossless mode this number sets the effort spent on compression, not a loss.
    config.quality = float(settings.lossless ? 75 : std::clamp(settings.quality, 0, 100));
    config.exact = settings.lossless;  // the colour under transparent pixels is kept as it is
    // Must be set before the import, which fills either ARGB or YUV planes according to it.
    rows.use_argb = settings.lossless;
    rows.width = picture.width();
    rows.height = picture.height();
    const auto* pixels = picture.constBits();
    const int stride = int(picture.bytesPerLine());
    // The import copies the pixels into buffers `rows` owns, so each way out from here frees them.
    // The RGBX variant ignores the fourth byte.
    if (!(alpha ? WebPPictureImportRGBA(&rows, pixels, stride) : WebPPictureImportRGBX(&rows, pixels, stride))) {
        WebPPictureFree(&rows);
        if (problem) *problem = EncoderError(rows.error_code);
        return {};
    }
    QByteArray encoded;
    rows.writer = AppendBytes;
    rows.custom_ptr = &encoded;
    const bool done = WebPEncode(&config, &rows);
    const WebPEncodingError error = rows.error_code;
    WebPPictureFree(&rows);
    if (!done) {
        if (problem) *problem = EncoderError(error);
        return {};
    }
    if (iccProfile.isEmpty() && exif.isEmpty() && xmp.isEmpty()) return encoded;
    // each in its own chunk, which the mux announces in the extended header
    const QByteArray exifData = exif.startsWith(QByteArray("Exif\0\0", 6)) ? exif.mid(6) : exif;
    // The 0 passed as copy_data makes the mux refer to these bytes rather than copy them, so
    // `encoded`, `exifData` and the caller's arrays must stay unchanged until it has assembled the
    // file.
    const WebPData bitstream{reinterpret_cast<const uint8_t*>(encoded.constData()), size_t(encoded.size())};
    WebPMux* mux = WebPMuxCreate(&bitstream, 0);
    bool muxed = mux != nullptr;
    // Empty data gets no chunk, and after one failure the remaining chunks are skipped.
    for (const auto& [kind, bytes] : {std::pair{"ICCP", &iccProfile}, {"EXIF", &exifData}, {"XMP ", &xmp}}) {
        const WebPData chunk{reinterpret_cast<const uint8_t*>(bytes->constData()), size_t(bytes->size())};
        if (muxed && !bytes->isEmpty()) muxed = WebPMuxSetChunk(mux, kind, &chunk, 0) == WEBP_MUX_OK;
    }
    WebPData assembled;
    // Initialised even when nothing is assembled, because WebPDataClear below runs in either case.
    WebPDataInit(&assembled);
    muxed = muxed && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    QByteArray out;
    // Copied, since libwebp's buffer is freed on the next line.
    if (muxed) out = QByteArray(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    // A picture that encoded well is still given up here, rather than returned without its
    // metadata.
    if (!muxed && problem) *problem = QStringLiteral("its colour profile and metadata could not be written into the WebP file.");
    return out;
}
