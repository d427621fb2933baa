#include "heif_reader.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "canvas_format.h"
#include "heif_library.h"

namespace {

// Whether libheif has the decoder named `id` (its own name for it).
bool HasDecoder(const HeifLibrary* heif, const char* id) {
    const heif_decoder_descriptor* decoders[16];
    const int count = heif->get_decoder_descriptors(heif_compression_undefined, decoders, 16);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(heif->decoder_descriptor_get_id_name(decoders[i]), id) == 0) return true;
    return false;
}

}  // namespace

bool IsHeif(const QByteArray& bytes) {
    // every HEIF or AVIF file opens with its file type box: only for such a file is libheif loaded
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp") return false;
    const HeifLibrary* heif = Heif();
    if (!heif) return false;
    const heif_filetype_result kind =
        heif->check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()), int(std::min<qsizetype>(bytes.size(), 64)));
    return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

DecodedHeif DecodeHeif(const QByteArray& bytes, qint64 maxPixels) {
    DecodedHeif result;
    const bool avif = bytes.mid(8, 4) == "avif" || bytes.mid(8, 4) == "avis";
    result.format = avif ? "avif" : "heif";
    const QString kind = avif ? QStringLiteral("AVIF") : QStringLiteral("HEIC");
    const HeifLibrary* heif = Heif();
    if (!heif) {
        result.kind = ReadProblem::NotAPicture;
        result.problem = QStringLiteral("%1 pictures cannot be read here: libheif is not installed.").arg(kind);
        return result;
    }
    if (!heif->have_decoder_for_format(avif ? heif_compression_AV1 : heif_compression_HEVC)) {
        result.kind = ReadProblem::NotAPicture;
        result.problem = QStringLiteral("%1 pictures cannot be read here: no %2 decoder is installed for libheif.")
                             .arg(kind, avif ? QStringLiteral("AV1") : QStringLiteral("HEVC"));
        return result;
    }
    const QString damaged = DamagedPictureMessage();
    HeifOwned<heif_context, &HeifLibrary::context_free> context{heif->context_alloc()};
    if (heif->context_read_from_memory_without_copy(context.p, bytes.constData(), size_t(bytes.size()), nullptr).code !=
        heif_error_Ok) {
        result.kind = ReadProblem::Damaged;
        result.problem = damaged;
        return result;
    }
    HeifOwned<heif_image_handle, &HeifLibrary::image_handle_release> handle;
    if (heif->context_get_primary_image_handle(context.p, &handle.p).code != heif_error_Ok) {
        result.kind = ReadProblem::Damaged;
        result.problem = damaged;
        return result;
    }
    const int width = heif->image_handle_get_width(handle.p), height = heif->image_handle_get_height(handle.p);
    if (qint64(width) * height > maxPixels) {
        result.kind = ReadProblem::TooLarge;
        result.problem = TooLargePictureMessage(width, height, maxPixels);
        return result;
    }
    // A grid or overlay says its own size apart from the size the file declares, and is allocated at it
    // before a tile is decoded: held, by libheif's own check, to no side longer than the declared ones
    // (their size before a crop or turn too), with room for a coded picture's sides, which are rounded
    // up to whole coding blocks of at most 64 pixels. What comes out is checked again below.
    constexpr int kLargestCodingBlock = 64;
    const int longest = std::max({width, height, heif->image_handle_get_ispe_width(handle.p),
                                  heif->image_handle_get_ispe_height(handle.p)});
    heif->context_set_maximum_image_size_limit(context.p,
                                              longest + kLargestCodingBlock + 1);  // the limit is refused
    result.bitsPerChannel = std::max(8, heif->image_handle_get_luma_bits_per_pixel(handle.p));
    const bool alpha = heif->image_handle_has_alpha_channel(handle.p) != 0;
    const heif_color_profile_type profile = heif->image_handle_get_color_profile_type(handle.p);
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        result.iccProfile.resize(qsizetype(heif->image_handle_get_raw_color_profile_size(handle.p)));
        if (heif->image_handle_get_raw_color_profile(handle.p, result.iccProfile.data()).code != heif_error_Ok)
            result.iccProfile.clear();
    }
    HeifOwned<heif_decoding_options, &HeifLibrary::decoding_options_free> options{heif->decoding_options_alloc()};
    // dav1d writes its complaints about damaged data to standard error, out of libheif's reach; libaom's
    // decoder says nothing but through libheif's error
    if (avif && HasDecoder(heif, "aom")) options.p->decoder_id = "aom";
    HeifOwned<heif_image, &HeifLibrary::image_release> image;
    const heif_error decoded =
        heif->decode_image(handle.p, &image.p, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.p);
    if (decoded.code != heif_error_Ok) {
        const bool limit = decoded.subcode == heif_suberror_Security_limit_exceeded;
        result.kind = limit ? ReadProblem::TooLarge : ReadProblem::Damaged;
        result.problem = limit ? QStringLiteral(
                                     "The picture is too large: its file says %1 x %2 pixels, but it "
                                     "would decode to more.")
                                     .arg(width)
                                     .arg(height)
                               : damaged;
        return result;
    }
    int stride = 0;
    const uint8_t* plane = heif->image_get_plane_readonly(image.p, heif_channel_interleaved, &stride);
    const int w = heif->image_get_width(image.p, heif_channel_interleaved);
    const int h = heif->image_get_height(image.p, heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0) {
        result.kind = ReadProblem::Damaged;
        result.problem = damaged;
        return result;
    }
    if (qint64(w) * h > maxPixels) {
        result.kind = ReadProblem::TooLarge;
        result.problem = TooLargePictureMessage(w, h, maxPixels);
        return result;
    }
    QImage picture(w, h, CanvasFormat(alpha));
    if (picture.isNull()) {
        result.kind = ReadProblem::TooLarge;
        result.problem = QStringLiteral("There is not enough memory to read the picture.");
        return result;
    }
    for (int y = 0; y < h; ++y) {
        std::memcpy(picture.scanLine(y), plane + qsizetype(y) * stride, size_t(w) * 4);
        if (!alpha) {
            auto* row = picture.scanLine(y);
            for (int x = 0; x < w; ++x) row[4 * x + 3] = 0xFF;
        }
    }
    result.picture = std::move(picture);
    return result;
}
