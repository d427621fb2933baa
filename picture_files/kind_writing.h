#pragma once

#include "picture_kind.h"

// The writing column of PictureKind's table: for each kind the program saves, a small adaptor over its
// encoder (png_codec, jpeg_codec, tiff_codec, webp_codec, heif_writer, open_raster, or Qt's writer for
// BMP) that says what it wrote and what of the source it left out that only the encoder knows.
namespace kind_writing {

KindEncoded EncodePng(const KindPicture& picture);
KindEncoded EncodeJpeg(const KindPicture& picture);
KindEncoded EncodeTiff(const KindPicture& picture);
KindEncoded EncodeWebp(const KindPicture& picture);
KindEncoded EncodeBmp(const KindPicture& picture);
KindEncoded EncodeHeic(const KindPicture& picture);
KindEncoded EncodeAvif(const KindPicture& picture);
// OpenRaster: the photo and the glows as two layers, the merged image the very PNG a save as PNG writes.
KindEncoded EncodeOpenRaster(const KindPicture& picture);

}  // namespace kind_writing
