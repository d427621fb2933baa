#pragma once

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>
#include <optional>

#include "file_identity.h"
#include "glow_layer.h"
#include "output_folder.h"
#include "picture_file.h"

// Writes a picture as PNG, JPEG, TIFF, WebP, BMP, HEIC, AVIF or OpenRaster, chosen by the name's extension
// (.png; .jpg or .jpeg; .tif or .tiff; .webp; .bmp; .heic or .heif; .avif; .ora; a name without one is
// written as PNG under that very name). The name is
// never changed: a name ending in a dot, a folder, a device or a missing name is refused. The file is
// written beside its final name and moved into place only when complete, so a failed save never
// leaves a partial file where an existing one stood.
//
// What the picture's own file held goes along where the kind can hold it: its colour profile (the
// values are written as they are, so they stay in it), its EXIF, XMP and IPTC (orientation normal, the
// saved size, no thumbnail; HEIC and AVIF take EXIF and XMP), its transparency (PNG, TIFF, WebP, HEIC, AVIF;
// JPEG and BMP compose it over black), and
// for a JPEG saved from a JPEG, its quality, chroma subsampling and progression (else quality 90, 4:2:0).
// OpenRaster keeps the photo and the glows apart as two layers (see OpenRaster), its merged image the
// very PNG file a save as PNG writes.
class PictureSaver {
public:
    // What a layered kind keeps apart: the photo under the glows and the glows' sum, both the picture's
    // size, and program data to carry by name. Without them a layered file holds the picture alone,
    // under glows that are black throughout. A picture whose file kept 16 bits (PictureFile::deep) is
    // written at 16 bits from those values and `glows` (null for none; see deep_picture::Painted); where
    // they do not make the picture given, or memory for that runs short, the save fails.
    struct Layers {
        QImage picture;
        QImage glows;
        QMap<QString, QByteArray> programData;
        // In place of `glows` for such a picture: the glow layer itself, its rows read as the encoder
        // writes, so that the glows are never made one picture.
        std::optional<GlowLayer> glowLayer;
    };
    // The kind a name is written as: "png", "jpeg", "tiff", "webp", "bmp", "heif", "avif", "ora", or empty for none.
    static QByteArray formatFor(const QString& name);
    // The extension a picture of `format` keeps when saved ("jpg" for "jpeg"), or "png" for a kind the
    // program does not write.
    static QString extensionFor(const QByteArray& format);
    // The bits a channel a picture from `source` is written with as `format`: 16 in PNG and TIFF where
    // the source kept its 16-bit values, else 8. A report of a save at 8 bits from a deeper file says it
    // reduces ("its 16 bits a channel are reduced to 8: JPEG holds 8").
    static int bitsWritten(const QByteArray& format, const PictureFile& source);
    // What such a save loses of a deeper picture, as its report says it; empty where it loses nothing.
    static QString reduction(const QByteArray& format, const PictureFile& source);
    // Why a picture cannot be saved under `name`, or an empty string when it can be tried.
    static QString refusal(const QString& name);
    // Writes `picture` (RGBX8888, or RGBA8888 with straight alpha) carrying what `source` held. Returns an
    // empty string on success, else why it failed, in words for the user; `report` says what was
    // written ("JPEG, quality 90, 4:4:4", "PNG, 16 bits a channel"). The file is written through its folder, opened once (a link
    // as the name itself is followed to the file it names, once, before writing, and that file is
    // written as its own name's kind; a link to nothing is refused).
    static QString save(const QImage& picture, const QString& name, const PictureFile& source = {},
                        QString* report = nullptr, const Layers& layers = {});
    // The same as the file `fileName` of a folder held open, never over a file of `kept` nor through a
    // link (see OutputFolder::write).
    // `lost`, where given, gets the report's notes of what the file could not keep of its source (the
    // bits reduced, the comment, the metadata left out, transparency composed), one a line.
    static QString save(const QImage& picture, const OutputFolder& folder, const QString& fileName,
                        const PictureFile& source = {}, const KeptFiles& kept = {}, QString* report = nullptr,
                        const Layers& layers = {}, QStringList* lost = nullptr);
    // The bytes of such a file, without writing it.
    static QByteArray encode(const QImage& picture, const QByteArray& format, const PictureFile& source,
                             QString* report, QString* problem, const Layers& layers = {},
                             QStringList* lost = nullptr);
};
