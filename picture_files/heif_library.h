#pragma once

#include <libheif/heif.h>

// libheif, loaded the first time a HEIF or AVIF file is met rather than when the program starts: with
// the decoders and encoders it links (x265, aom, dav1d, libde265), it is six libraries, which cost each
// process that never meets such a file about 4 ms of processor time to load (a replay of one small JPEG
// takes some 20 ms in all). What the HEIF reader and writer share of it: its functions, set up once
// (heif_init) before their first use, and handing back what it handed out.
#define TAVIK_HEIF_FUNCTIONS(X)                                                                              \
    X(init) X(check_filetype) X(get_decoder_descriptors) X(decoder_descriptor_get_id_name)                  \
    X(have_decoder_for_format) X(have_encoder_for_format) X(context_alloc) X(context_free)                  \
    X(context_read_from_memory_without_copy) X(context_get_primary_image_handle)                            \
    X(context_set_maximum_image_size_limit) X(context_get_encoder_for_format) X(context_encode_image)        \
    X(context_add_exif_metadata) X(context_add_XMP_metadata) X(context_write) X(image_handle_release)        \
    X(image_handle_get_width) X(image_handle_get_height) X(image_handle_get_ispe_width)                     \
    X(image_handle_get_ispe_height) X(image_handle_get_luma_bits_per_pixel) X(image_handle_has_alpha_channel) \
    X(image_handle_get_color_profile_type) X(image_handle_get_raw_color_profile_size)                       \
    X(image_handle_get_raw_color_profile) X(decoding_options_alloc) X(decoding_options_free)                \
    X(decode_image) X(image_release) X(image_get_plane_readonly) X(image_get_plane) X(image_get_width)       \
    X(image_get_height) X(image_create) X(image_add_plane) X(image_set_raw_color_profile) X(image_set_nclx_color_profile)                   \
    X(encoder_release) X(encoder_set_lossy_quality) X(encoding_options_alloc) X(encoding_options_free)

// libheif's functions by their names less "heif_": heif->context_alloc() for heif_context_alloc().
struct HeifLibrary {
#define TAVIK_HEIF_POINTER(name) decltype(&::heif_##name) name = nullptr;
    TAVIK_HEIF_FUNCTIONS(TAVIK_HEIF_POINTER)
#undef TAVIK_HEIF_POINTER
};

// libheif, loaded and set up by the first call (from any thread); null where it is not installed.
const HeifLibrary* Heif();

// Releases what libheif handed out when it goes out of scope, through libheif's function `Release`
// (&HeifLibrary::image_release).
template <class T, auto Release>
struct HeifOwned {
    T* p = nullptr;
    HeifOwned() = default;
    explicit HeifOwned(T* owned) : p(owned) {}
    HeifOwned(const HeifOwned&) = delete;
    HeifOwned& operator=(const HeifOwned&) = delete;
    ~HeifOwned() {
        if (p) (Heif()->*Release)(p);
    }
};
