/*
 * Turns a picture and what its source file held into the bytes of the kind its name asks for, and
 * writes them through an OutputFolder. Both saves ask refusal() first, then share Write, which has
 * the whole file encoded before the folder is handed anything. encode() fits the source to the
 * kind: PNG texts move to XMP where need be, 16-bit values get the glows, the kind's encoder runs,
 * and metadata follows unless the encoder wrote it. Losses gather in one list of notes, from which
 * the report and `lost` are made. A save returns an empty string on success, else the reason.
 */
#include "picture_saver.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <iterator>

#include "color_management.h"
#include "deep_picture.h"
#include "picture_kind.h"

namespace {

QString Failed(const QString& why) { return QStringLiteral("The picture could not be saved: %1").arg(why); }

}  // namespace

// Goes by what follows the last dot, so "a.b.jpg" is a JPEG. "photo." has an empty suffix and
// would count as PNG here, which is why refusal() turns away a final dot before it asks.
QByteArray PictureSaver::formatFor(const QString& name) {
    const QString suffix = QFileInfo(name).suffix();
    if (suffix.isEmpty()) return "png";
    const PictureKind* kind = PictureKind::forSuffix(suffix);
    return kind && kind->saved() ? kind->format : QByteArray();
}

QString PictureSaver::extensionFor(const QByteArray& format) {
    const PictureKind* kind = PictureKind::savedFormat(format);
    return kind ? kind->savedAs : QStringLiteral("png");
}

namespace {

// "A, B or C"
QString InWords(const QStringList& items) {
    // An empty list must stop here: below, first() would be asked for -1 items and last() for one
    // that is not there.
    if (items.size() < 2) return items.join(QString());
    return items.first(items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + items.last();
}

}  // namespace

QString PictureSaver::refusal(const QString& name) {
    if (name.trimmed().isEmpty()) return Failed(QStringLiteral("no file name was given."));
    const QFileInfo info(name);
    // The slash is tested besides isDir(), so "new/" is refused as a folder even where none of
    // that name exists yet.
    if (name.endsWith(QLatin1Char('/')) || info.isDir())
        return Failed(QStringLiteral("%1 is a folder; choose a file name in it.").arg(name));
    if (info.fileName().endsWith(QLatin1Char('.')))
        return Failed(QStringLiteral("a file name cannot end in a dot; add png, jpg or bmp after it."));
    // A name that does not exist yet passes; one that exists must be a regular file, or the save
    // would write to a device or pipe.
    if (info.exists() && !info.isFile())
        return Failed(QStringLiteral("%1 is not a regular file (a device, pipe or socket).").arg(name));
    if (formatFor(name).isEmpty()) {
        QStringList names, endings;
        // The comma joins both appends into the one statement under the `if`, so names and endings
        // stay in step: a kind that is not saved adds to neither.
        for (const PictureKind& kind : PictureKind::all())
            if (kind.saved()) names << kind.name, endings << QStringLiteral(".") + kind.suffixes.first();
        return QStringLiteral("Pictures are saved as %1: the picture could not be saved; choose a name ending in %2.")
            .arg(InWords(names), InWords(endings));
    }
    return {};
}

// 16 needs both a kind that keeps 16 bits and a source whose deep values were kept on reading; an
// unknown format counts as 8.
int PictureSaver::bitsWritten(const QByteArray& format, const PictureFile& source) {
    const PictureKind* kind = PictureKind::savedFormat(format);
    return kind && kind->keeps.bits == 16 && !source.deep.isNull() ? 16 : 8;
}

QString PictureSaver::reduction(const QByteArray& format, const PictureFile& source) {
    // Nothing is lost where the source had 8 bits or fewer, or where more than 8 are written.
    if (source.bitsPerChannel <= 8 || bitsWritten(format, source) > 8) return {};
    const QString bits = QString::number(source.bitsPerChannel);
    const PictureKind* kind = PictureKind::savedFormat(format);
    if (kind && kind->keeps.bits == 8)
        return (kind->keeps.deeperKind ? QStringLiteral("its %1 bits a channel are reduced to 8: %2 is written with 8")
                                       : QStringLiteral("its %1 bits a channel are reduced to 8: %2 holds 8"))
            .arg(bits, kind->name);
    // Reached where the kind itself could hold more than 8 bits but the source has no deep values,
    // as for a 16-bit source with a null `deep` saved as PNG: the loss came with the reading, not
    // with this save.
    return QStringLiteral("its %1 bits a channel were reduced to 8 when it was read").arg(bits);
}

namespace {

// Where a kind without a place for a PNG's text keeps the texts that XMP has a property for, as exiftool
// shows a PNG's and a photo's: the title, author, description, copyright, the software that made it and
// when it was made (a date XMP reads).
struct TextInXmp {
    const char* keyword;
    const char* property;
    // True where the text must pass through XmpDate before it is stored.
    bool date = false;
};
constexpr TextInXmp kTextsInXmp[] = {{"Title", "Xmp.dc.title"},
                                     {"Author", "Xmp.dc.creator"},
                                     {"Description", "Xmp.dc.description"},
                                     {"Copyright", "Xmp.dc.rights"},
                                     {"Software", "Xmp.xmp.CreatorTool"},
                                     {"Creation Time", "Xmp.xmp.CreateDate", true}};

// A PNG's time as XMP writes a date ("2026-12-24T10:00:00Z"): from the form PNG asks for ("Thu, 24 Dec
// 2026 10:00:00 GMT"), from ISO 8601, or from exiftool's ("2026:12:24 10:00:00"); empty for text that
// is not a time.
QString XmpDate(const QString& text) {
    QString rfc = text.trimmed();
    // A zone's name becomes the numeric offset of RFC 2822: "10:00:00 GMT" turns into "10:00:00
    // +0000". After one replacement the text ends in "+0000", so no later name in the list
    // matches.
    for (const char* utc : {" GMT", " UTC", " UT", " Z"})
        if (rfc.endsWith(QLatin1String(utc))) rfc = rfc.chopped(int(qstrlen(utc))) + QStringLiteral(" +0000");
    QDateTime time = QDateTime::fromString(rfc, Qt::RFC2822Date);
    // The other two forms are tried on the text as it came, without the replaced zone. exiftool's
    // form names no zone, so its result carries none: "2026:12:24 10:00:00" gives
    // "2026-12-24T10:00:00".
    if (!time.isValid()) time = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!time.isValid()) time = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    return time.isValid() ? time.toString(Qt::ISODate) : QString();
}

// The source with its PNG texts carried into its XMP, where `kind` holds no PNG text but XMP, the first of
// each keyword that has a property there; what is carried and what is left out said in `notes`. The
// comments are the comments' own (PictureFile::comments).
PictureFile WithPngTextsInXmp(const PictureFile& source, const PictureKind& kind, QStringList& notes) {
    PictureFile file = source;
    if (kind.keeps.pngTexts) return file;
    // `values` and `carried` grow together: carried[i] is the keyword whose text is in values[i].
    // The loop that sorts out refusals below relies on it.
    QList<std::pair<QString, QString>> values;
    QList<QByteArray> carried, noPlace, notADate;
    const bool xmp = kind.keeps.metadata != PictureKind::Keeps::Metadata::None;
    for (const PngText& text : source.pngTexts) {
        if (text.isComment()) continue;
        const auto* in = std::find_if(std::begin(kTextsInXmp), std::end(kTextsInXmp),
                                      [&](const TextInXmp& each) { return text.keyword == each.keyword; });
        // Three cases end here: the kind holds no XMP, the keyword has no property in the table,
        // or an earlier text took the property. Of two "Title" texts the first is carried and the
        // second is noted as having no place.
        if (!xmp || in == std::end(kTextsInXmp) || carried.contains(text.keyword)) {
            noPlace << text.keyword;
            continue;
        }
        const QString value = in->date ? XmpDate(text.string()) : text.string();
        // The keyword is not added to `carried` here, so a later "Creation Time" that can be read
        // still gets the property.
        if (value.isEmpty()) {
            notADate << text.keyword;
            continue;
        }
        carried << text.keyword;
        values.append({QString::fromLatin1(in->property), value});
    }
    QStringList refused;
    // `refused` comes back with the names of properties that were not set, so a text is reported
    // as kept only after this call.
    if (!values.isEmpty()) file.metadata = source.metadata.withXmp(values, &refused);
    QList<QByteArray> taken, notTaken;
    QStringList properties;
    for (qsizetype i = 0; i < values.size(); ++i) {
        (refused.contains(values[i].first) ? notTaken : taken) << carried[i];
        // Written as XMP names are usually shown: mid(4) cuts "Xmp.", then the dot becomes a
        // colon, so "Xmp.dc.title" reads "dc:title".
        if (!refused.contains(values[i].first)) properties << values[i].first.mid(4).replace('.', ':');
    }
    const auto are = [](const QList<QByteArray>& keywords) { return keywords.size() == 1 ? "is" : "are"; };
    if (!taken.isEmpty())
        notes << QStringLiteral("its PNG text %1 %2 kept in its XMP (%3)")
                     .arg(PngKeywordsInWords(taken), are(taken), properties.join(QStringLiteral(", ")));
    if (!notTaken.isEmpty())
        notes << QStringLiteral("its PNG text %1 %2 left out: %3")
                     .arg(PngKeywordsInWords(notTaken), are(notTaken),
                          source.metadata.unparsedXmp().isEmpty()
                              ? QStringLiteral("its XMP has its own")
                              : QStringLiteral("exiv2 cannot parse its XMP"));
    if (!notADate.isEmpty())
        notes << QStringLiteral("its PNG text %1 %2 left out: not a time its XMP can hold")
                     .arg(PngKeywordsInWords(notADate), are(notADate));
    if (!noPlace.isEmpty())
        notes << QStringLiteral("its PNG text %1 %2 left out: %3 has no place for %4")
                     .arg(PngKeywordsInWords(noPlace), are(noPlace), kind.name,
                          noPlace.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    return file;
}

}  // namespace

QByteArray PictureSaver::encode(const QImage& picture, const QByteArray& format, const PictureFile& original,
                                QString* report, QString* problem, const Layers& layers, QStringList* lost) {
    const PictureKind* kind = PictureKind::savedFormat(format);
    // `problem` stays untouched here, so Write falls back on its own "it could not be encoded."
    if (!kind || !kind->encode) return {};
    // Starts from the texts already left out when the file was read, so that the report names
    // those too.
    QStringList textNotes = original.pngTextsLeftOut;
    // From here on `source` is the copy with the carried texts in its XMP; using `original` for
    // the metadata below would lose them.
    const PictureFile source = WithPngTextsInXmp(original, *kind, textNotes);
    // a 16-bit picture's own values with the glows added, where the kind keeps them: never reduced for
    // want of memory, which the user can free before saving again (a layered kind keeps them in its layer)
    // made a row at a time as the encoder writes, so no second 16-bit picture is held
    deep_picture::Rows deep;
    if (bitsWritten(format, source) == 16 && !kind->layered) {
        QString why;
        // The glow layer takes precedence over `glows` where both are given. A null result ends
        // the save, with no fall back to 8 bits.
        deep = layers.glowLayer ? deep_picture::Painted(source.deep, *layers.glowLayer, picture, &why)
                                : deep_picture::Painted(source.deep, layers.glows, picture, &why);
        if (deep.isNull()) {
            if (problem) *problem = QStringLiteral("its 16 bits a channel could not be kept: %1.").arg(why);
            return {};
        }
    }
    // The last value says whether the colours are sRGB: a source without a profile counts as such,
    // as does one whose profile is the program's own sRGB profile.
    const PhotoMetadata::Target target{format, picture.size(), source.resolution,
                                       source.iccProfile.isEmpty() || source.iccProfile == color_management::SrgbProfile()};
    KindEncoded encoded = kind->encode(KindPicture{picture, deep, source, target, layers});
    // Empty bytes mean failure; `report` and `lost` are then left as the caller had them.
    if (encoded.bytes.isEmpty()) {
        if (problem && !encoded.problem.isEmpty()) *problem = encoded.problem;
        return {};
    }
    // what of the source the kind has no place for, and why
    QStringList& notes = encoded.notes;
    const PictureKind::Keeps& keeps = kind->keeps;
    if (keeps.metadata == PictureKind::Keeps::Metadata::None && !source.metadata.isEmpty())
        notes << QStringLiteral("its EXIF, XMP and IPTC are left out: %1 holds none").arg(kind->name);
    if (keeps.metadata == PictureKind::Keeps::Metadata::AllButIptc && source.metadata.hasIptc())
        notes << QStringLiteral("its IPTC data is left out: %1 holds none").arg(kind->name);
    // This goes into `what`, not the notes, so `lost`, which is copied from the notes, has to get
    // it separately at the end.
    if (picture.hasAlphaChannel() && !keeps.transparency) encoded.what += QStringLiteral("; transparency composed over black");
    if (const QString reduced = reduction(format, source); !reduced.isEmpty()) notes.prepend(reduced);
    if (!source.comments.isEmpty() && !keeps.comments)
        notes << QStringLiteral("its comment is left out: %1 has no place for one").arg(kind->name);
    notes << textNotes;
    // Must come before the report is put together, since it may add notes. A profile the encoder
    // has already written is passed as empty, so it is not handed over a second time.
    if (!encoded.metadataWritten)
        encoded.bytes = source.metadata.writeInto(encoded.bytes, target,
                                                  encoded.profileWritten ? QByteArray() : source.iccProfile, &notes);
    if (report) *report = notes.isEmpty() ? encoded.what : encoded.what + QStringLiteral("; ") + notes.join(QStringLiteral("; "));
    // The caller's list is replaced, not added to. Transparency goes first, ahead of the reduced
    // bits that were put at the head of the notes.
    if (lost) {
        *lost = notes;
        if (picture.hasAlphaChannel() && !keeps.transparency) lost->prepend(QStringLiteral("its transparency is composed over black"));
    }
    return encoded.bytes;
}

namespace {

// Encoded in memory first, then written unbuffered, so a failing write reports the system's own reason
// (a full disk) rather than a buffer's.
QString Write(const QImage& picture, const OutputFolder& folder, const QString& fileName, const PictureFile& source,
              const KeptFiles& kept, QString* report, const PictureSaver::Layers& layers, QStringList* lost) {
    QString problem;
    // `report` and `lost` are filled in here, before the file is written, so they can be set even
    // when the write then fails: the returned string decides.
    const QByteArray encoded =
        PictureSaver::encode(picture, PictureSaver::formatFor(fileName), source, report, &problem, layers, lost);
    if (encoded.isEmpty()) return Failed(problem.isEmpty() ? QStringLiteral("it could not be encoded.") : problem);
    if (const QString why = folder.write(fileName, encoded, kept); !why.isEmpty()) return Failed(why);
    return {};
}

}  // namespace

QString PictureSaver::save(const QImage& picture, const QString& name, const PictureFile& source,
                           QString* report, const Layers& layers) {
    if (const QString refused = refusal(name); !refused.isEmpty()) return refused;
    QString fileName, problem;
    // openFor gives back the name to write in `fileName`, and the kind is chosen from that, not
    // from `name`: the two can differ where a link was followed.
    const OutputFolder folder = OutputFolder::openFor(name, fileName, problem);
    if (!folder.isOpen()) return Failed(problem);
    return Write(picture, folder, fileName, source, {}, report, layers, nullptr);
}

QString PictureSaver::save(const QImage& picture, const OutputFolder& folder, const QString& fileName,
                           const PictureFile& source, const KeptFiles& kept, QString* report, const Layers& layers,
                           QStringList* lost) {
    // The full path is checked, so the tests for a folder or device look at the file in this
    // folder rather than one of the same name in the working directory.
    if (const QString refused = refusal(folder.filePath(fileName)); !refused.isEmpty()) return refused;
    return Write(picture, folder, fileName, source, kept, report, layers, lost);
}
