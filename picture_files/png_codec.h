#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include "deep_picture.h"
#include "picture_resolution.h"
#include "png_deflate.h"
#include "read_problem.h"

// PNG written from the picture's rows: RGB for an opaque RGBX8888 picture, RGBA for an RGBA8888 one, the
// same at 16 bits a channel for RGBX64 and RGBA64, grey for Grayscale8 and Grayscale16 (anything else as
// RGBX8888 or RGBA8888, or their 16-bit kinds), its colour profile written in. The image data is made by
// PngDeflate (png_deflate.h, where the compression is chosen); libpng writes the chunks around it.
using PngSettings = PngDeflateSettings;

// One of a PNG's text chunks, as the file stored it: tEXt, zTXt, or iTXt compressed or not, with the
// iTXt's language and translated keyword.
struct PngText {
    enum class Kind { Text, CompressedText, International, CompressedInternational };
    Kind kind = Kind::Text;
    QByteArray keyword;            // Latin-1, as "Title", "Author", "Creation Time"
    QByteArray text;               // Latin-1 in tEXt and zTXt, UTF-8 in iTXt
    QByteArray language;           // iTXt's: "is", "en-GB"; empty for none
    QByteArray translatedKeyword;  // iTXt's, in UTF-8
    bool operator==(const PngText&) const = default;
    // What it holds in memory, besides its chunk's framing.
    qsizetype bytes() const {
        return keyword.size() + text.size() + language.size() + translatedKeyword.size();
    }
    // The text as a string: UTF-8 in iTXt, Latin-1 in the others.
    QString string() const;
    // Whether it is a comment as programs write one: "Comment", or "comment" as ImageMagick does.
    bool isComment() const;
};

// What a PNG carries besides its pixels and profile, in chunks of its own: pHYs, and text.
// Written: the comments as "Comment" text (Latin-1 in tEXt, anything else in UTF-8 in iTXt).
// Read: the comments, and every text chunk (comments among them) in the file's order but those that
// exiv2 reads as metadata (XMP, "Raw profile type" EXIF, IPTC and XMP); what was not read for the bounds
// below is named in `leftOut`, as the save's report says it.
struct PngChunks {
    PictureResolution resolution;
    QList<QByteArray> comments;
    QList<PngText> texts;
    QStringList leftOut;
};

// A file's text is read up to this much (its bytes once inflated), and this many chunks of it, as other
// metadata is bounded before it is read (kMaxAncillaryBytes, picture_reader.h).
inline constexpr qint64 kMaxPngTextBytes = qint64(64) * 1024 * 1024;
inline constexpr int kMaxPngTexts = 1000;

QByteArray EncodePng(const QImage& picture, const QByteArray& iccProfile, const PngSettings& settings,
                     const PngChunks& chunks, QString* problem);
inline QByteArray EncodePng(const QImage& picture, const QByteArray& iccProfile, const PngSettings& settings,
                            QString* problem) {
    return EncodePng(picture, iccProfile, settings, PngChunks{}, problem);
}

// The same from a 16-bit picture made a row at a time (RGB or RGBA at 16 bits): the file is the one its
// rows as one RGBX64 or RGBA64 picture make. Empty, with `problem` the rows' refusal, where a row is
// refused.
QByteArray EncodePng(const deep_picture::Rows& rows, const QByteArray& iccProfile, const PngSettings& settings,
                     const PngChunks& chunks, QString* problem);

// The pHYs, comments and texts of a PNG, read by libpng: its text chunks (tEXt, zTXt or iTXt, before or
// after the image data) in the file's order; the comments those whose keyword is "Comment" in any case.
// Nothing for a file that is not a PNG.
PngChunks ReadPngChunks(const QByteArray& png);

// `png` with `texts` written by libpng before its image data, in their order (also those that came after
// it: some readers look for text only before the pixels), each of the kind it was. A text libpng refuses
// to write (a keyword a PNG cannot hold) is left out, and named in `leftOut`.
QByteArray PngWithTexts(const QByteArray& png, const QList<PngText>& texts, QStringList* leftOut);
// `png` without its image data and the text chunks that are not metadata (those ReadPngChunks gives as
// texts), for exiv2 to read its metadata from: it inflates every text, and gives up on the whole file for
// one of a few hundred KB; and the copy is small. The bytes as they are for a file that is not a PNG.
QByteArray PngMetadataOnly(const QByteArray& png);

// Text keywords as a report names them: "Title", "Author" and "Source" (the first few, then how many more).
QString PngKeywordsInWords(const QList<QByteArray>& keywords);

// `png` with an eXIf chunk of `exif` (EXIF as a TIFF structure) after its header, in place of any it
// had. EXIF is written so because exiv2 writes a PNG's EXIF only as far as a JPEG segment holds it.
QByteArray PngWithExif(const QByteArray& png, const QByteArray& exif);

struct DecodedPng {
    QImage picture;  // RGBX8888 or RGBA8888 (straight), RGBX64 or RGBA64 for 16 bits; null when refused
    int bitsPerChannel = 8;
    QString problem;
    ReadProblem kind = ReadProblem::None;
};

// Decodes a whole PNG with libpng, or refuses it: a bad checksum in a chunk the picture needs, broken or
// missing image data, or bytes cut short make it damaged; more than `maxPixels` is too large; decoding
// past `timeLimitMs` is stopped. Nothing libpng says reaches standard error. The chunks the program
// reads with exiv2 (profile, text, EXIF) and those it has no use for are skipped unread: a damaged one
// does not cost the picture.
DecodedPng DecodePng(const QByteArray& bytes, qint64 maxPixels, int timeLimitMs);
