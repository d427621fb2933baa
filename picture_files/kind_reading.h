#pragma once

#include <QByteArray>
#include <QSize>

#include "picture_kind.h"

// The reading columns of PictureKind's table: for each kind, small adaptors over its codec (jpeg_codec,
// png_codec, tiff_codec, webp_codec, heif_reader, open_raster, or Qt's readers) and the header checks
// made by hand before any decoder runs. Header fields are untrusted: every size is worked out in 64 bits
// from values already bounded.
namespace kind_reading {

bool IsJpeg(const QByteArray& bytes);
bool IsPng(const QByteArray& bytes);

// What each kind's header declares (PictureKind::declaredSize): BMP, PNG, PNM, XPM, XBM, and the
// largest picture of an ICO or CUR.
QSize BmpSize(const QByteArray& bytes);
QSize PngSize(const QByteArray& bytes);
QSize PnmSize(const QByteArray& bytes);
QSize XpmSize(const QByteArray& bytes);
QSize XbmSize(const QByteArray& bytes);
QSize IconSize(const QByteArray& bytes);

// What a PNG's, WebP's or JPEG's chunks or segments hold besides the pixels (PictureKind::ancillaryBytes).
qint64 PngAncillaryBytes(const QByteArray& bytes);
qint64 WebpAncillaryBytes(const QByteArray& bytes);
qint64 JpegAncillaryBytes(const QByteArray& bytes);

// PictureKind::isWhole: a PNG's chunks run on to a complete end chunk and its compressed data is not
// far larger than its pixels (a decompression bomb); an uncompressed BMP holds every row its header
// declares; a GIF's blocks run on to its trailer.
bool PngIsWhole(const QByteArray& bytes, QSize size);
bool BmpIsWhole(const QByteArray& bytes, QSize size);
bool GifIsWhole(const QByteArray& bytes, QSize size);

// PictureKind::decode for each kind the program decodes itself.
KindDecoded DecodeJpeg(const KindSource& source);
KindDecoded DecodePng(const KindSource& source);
KindDecoded DecodeTiff(const KindSource& source);
KindDecoded DecodeWebp(const KindSource& source);
KindDecoded DecodeHeif(const KindSource& source);
// An OpenRaster file: its merged image, read as any picture, and for Tavik's own, its two layers too.
KindDecoded DecodeOpenRaster(const KindSource& source);
// Any file no kind sniffs: Qt's readers tell its kind by its content and decode it, the kind's own
// checks (PictureKind::isWhole) made first.
KindDecoded DecodeWithQt(const KindSource& source);

// PictureKind::readBesides: a PNG's pHYs, "Comment" texts and other text, a BMP's pixels per metre.
void ReadPngBesides(const QByteArray& bytes, PictureFile& file);
void ReadBmpBesides(const QByteArray& bytes, PictureFile& file);

}  // namespace kind_reading
