#include "heif_writer.h"

#include <cstring>

#include "heif_library.h"

namespace {

heif_compression_format CompressionOf(bool avif) { return avif ? heif_compression_AV1 : heif_compression_HEVC; }

// libheif's own reason, as words for the user.
QString Why(const heif_error& error) { return QString::fromUtf8(error.message ? error.message : "unknown error") + '.'; }

// Collects what heif_context_write hands out.
heif_error AppendTo(heif_context*, const void* data, size_t size, void* bytes) {
    static_cast<QByteArray*>(bytes)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

bool CanEncodeHeif(bool avif) {
    const HeifLibrary* heif = Heif();
    return heif && heif->have_encoder_for_format(CompressionOf(avif)) != 0;
}

QByteArray EncodeHeif(const QImage& picture, const HeifSettings& settings, const QByteArray& iccProfile,
                      const QByteArray& exif, const QByteArray& xmp, QString* problem) {
    const HeifLibrary* heif = Heif();
    auto fail = [problem](const QString& why) {
        if (problem) *problem = why;
        return QByteArray();
    };
    if (!CanEncodeHeif(settings.avif))
        return fail(QStringLiteral("no %1 encoder is installed for libheif.")
                        .arg(settings.avif ? QStringLiteral("AV1") : QStringLiteral("HEVC")));
    const bool alpha = picture.hasAlphaChannel();
    const int width = picture.width(), height = picture.height();

    heif_image* image = nullptr;
    heif_error error = heif->image_create(width, height, heif_colorspace_RGB,
                                         alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    if (error.code != heif_error_Ok) return fail(Why(error));
    const HeifOwned<heif_image, &HeifLibrary::image_release> imageOwner(image);
    error = heif->image_add_plane(image, heif_channel_interleaved, width, height, 8);
    if (error.code != heif_error_Ok) return fail(Why(error));
    int stride = 0;
    uint8_t* plane = heif->image_get_plane(image, heif_channel_interleaved, &stride);
    if (!plane) return fail(QStringLiteral("there is not enough memory to encode it."));
    for (int y = 0; y < height; ++y) {
        const uchar* from = picture.constScanLine(y);
        uint8_t* to = plane + qsizetype(y) * stride;
        if (alpha) {
            std::memcpy(to, from, size_t(width) * 4);
        } else {
            for (int x = 0; x < width; ++x) std::memcpy(to + 3 * x, from + 4 * x, 3);
        }
    }
    if (!iccProfile.isEmpty()) {
        error = heif->image_set_raw_color_profile(image, "prof", iccProfile.constData(), size_t(iccProfile.size()));
        if (error.code != heif_error_Ok) return fail(Why(error));
    }
    // A picture without a profile is in sRGB, and an AVIF's colour box says so (libheif's own said
    // "unspecified", and readers guessed). The matrix is the one libheif converts with by default, so the
    // values coded are what they were. A HEIC keeps libheif's own choice of no colour box there, as
    // Apple's readers show a HEIC with one wrongly.
    if (iccProfile.isEmpty()) {
        heif_color_profile_nclx srgb{};
        srgb.version = 1;
        srgb.color_primaries = heif_color_primaries_ITU_R_BT_709_5;
        srgb.transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        srgb.matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        srgb.full_range_flag = 1;
        error = heif->image_set_nclx_color_profile(image, &srgb);
        if (error.code != heif_error_Ok) return fail(Why(error));
    }

    const HeifOwned<heif_context, &HeifLibrary::context_free> contextOwner(heif->context_alloc());
    heif_context* context = contextOwner.p;
    heif_encoder* encoder = nullptr;
    error = heif->context_get_encoder_for_format(context, CompressionOf(settings.avif), &encoder);
    if (error.code != heif_error_Ok) return fail(Why(error));
    const HeifOwned<heif_encoder, &HeifLibrary::encoder_release> encoderOwner(encoder);
    heif->encoder_set_lossy_quality(encoder, settings.quality);

    const HeifOwned<heif_encoding_options, &HeifLibrary::encoding_options_free> optionsOwner(heif->encoding_options_alloc());
    heif_encoding_options* options = optionsOwner.p;
    options->save_alpha_channel = alpha;
    // No grid around the one picture: exiv2 (and so this program, reading it again) finds no metadata in
    // a HEIC whose primary item is such a grid; a picture that needs cropping gets a clean-aperture box.
    options->macOS_compatibility_workaround = 0;
    heif_image_handle* handle = nullptr;
    error = heif->context_encode_image(context, image, encoder, options, &handle);
    if (error.code != heif_error_Ok) return fail(Why(error));
    const HeifOwned<heif_image_handle, &HeifLibrary::image_handle_release> handleOwner(handle);
    if (!exif.isEmpty()) {
        error = heif->context_add_exif_metadata(context, handle, exif.constData(), int(exif.size()));
        if (error.code != heif_error_Ok) return fail(Why(error));
    }
    if (!xmp.isEmpty()) {
        error = heif->context_add_XMP_metadata(context, handle, xmp.constData(), int(xmp.size()));
        if (error.code != heif_error_Ok) return fail(Why(error));
    }
    QByteArray encoded;
    heif_writer writer{1, AppendTo};
    error = heif->context_write(context, &writer, &encoded);
    if (error.code != heif_error_Ok) return fail(Why(error));
    return encoded;
}
