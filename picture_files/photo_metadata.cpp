/*
 * Takes the EXIF, XMP, IPTC and colour profile out of a picture file with exiv2, and gives them
 * back for a saved copy with what the edit made false put right. read() fills one Data; the
 * writing methods pass it through fixedFor(), which works on copies, so the same metadata can
 * serve several targets. Public methods take the exiv2 lock and the helpers here expect it to be
 * held; the mutex is not recursive, so a method holding it must not call another that takes it.
 * Exceptions from exiv2 end in an empty or unchanged result, with a note where the caller asked
 * for notes.
 */
#include "photo_metadata.h"

#include <exiv2/exiv2.hpp>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <mutex>

#include "png_codec.h"

// What one file held. At most one of xmp and unparsedXmp is filled: read() keeps the raw packet
// only when nothing was parsed, and withXmp() adds no property beside it.
struct PhotoMetadata::Data {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    Exiv2::ByteOrder byteOrder = Exiv2::littleEndian;
    std::string unparsedXmp;  // a packet exiv2 could not parse, as the file held it
    QByteArray icc;
};

namespace {

// exiv2's XMP toolkit is not thread-safe: it is set up once, and every use of exiv2 takes this lock.
std::mutex& Exiv2Lock() {
    // The set-up runs before the reference is handed out, so nobody can hold the lock with exiv2
    // not yet initialised.
    static std::mutex lock;
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);  // HEIF and AVIF
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // The prefix has to be known before a key such as Xmp.xmpNote.HasExtendedXMP can be built,
        // as read() and jpegSegments() do.
        Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
    });
    return lock;
}

// Tags that describe how the source file stored its pixels, which the saved file stores otherwise.
const char* const kStorageTags[] = {
    "Exif.Image.NewSubfileType",   "Exif.Image.SubfileType",          "Exif.Image.ImageWidth",
    "Exif.Image.ImageLength",      "Exif.Image.BitsPerSample",        "Exif.Image.Compression",
    "Exif.Image.PhotometricInterpretation", "Exif.Image.FillOrder",   "Exif.Image.StripOffsets",
    "Exif.Image.SamplesPerPixel",  "Exif.Image.RowsPerStrip",         "Exif.Image.StripByteCounts",
    "Exif.Image.PlanarConfiguration", "Exif.Image.TileWidth",         "Exif.Image.TileLength",
    "Exif.Image.TileOffsets",      "Exif.Image.TileByteCounts",       "Exif.Image.ExtraSamples",
    "Exif.Image.SampleFormat",     "Exif.Image.YCbCrSubSampling",     "Exif.Image.InterColorProfile",
    "Exif.Image.XMLPacket",        "Exif.Image.IPTCNAA",              "Exif.Image.ImageResources",
};

// EXIF tags this large are what exiv2 drops to fit a JPEG segment.
constexpr long kLargeExifTag = 4096;

// A key that is not there is no error, but ExifKey throws on a name exiv2 does not know, so the
// names passed in must be real tags.
void EraseKey(Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end()) exif.erase(it);
}

// Key appears in no parameter and cannot be deduced, so callers name both types, and the two must
// belong together: ExifData with ExifKey, XmpData with XmpKey.
template <class Container, class Key>
bool Has(const Container& data, const char* key) {
    return data.findKey(Key(key)) != data.end();
}

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// Rounded to the nearest: 1500 bytes give 1 KB, 1600 give 2 KB.
QString Kilobytes(qint64 bytes) { return QStringLiteral("%1 KB").arg((bytes + 512) / 1024); }

// A resolution as EXIF's rationals: whole numbers as they are, else to a thousandth.
Exiv2::URational RationalOf(double value) {
    // 300 becomes 300/1, and 118.11 becomes 118110/1000.
    if (value == std::round(value) && value < 4e9) return {uint32_t(value), 1};
    return {uint32_t(std::lround(value * 1000)), 1000};
}

// The XMP fields an edit makes false, in an XMP packet exiv2 cannot parse: each as an attribute or an
// element of the usual prefix, its number replaced and every other byte kept.
std::string Corrected(const std::string& packet, QSize size) {
    QString text = QString::fromLatin1(packet.data(), qsizetype(packet.size()));  // one character a byte
    const std::pair<const char*, int> fields[] = {{"tiff:Orientation", 1},
                                                  {"exif:PixelXDimension", size.width()},
                                                  {"tiff:ImageWidth", size.width()},
                                                  {"exif:PixelYDimension", size.height()},
                                                  {"tiff:ImageLength", size.height()}};
    for (const auto& [name, value] : fields) {
        // Finds the name followed by an equals sign and a quote, or by the end of an opening tag,
        // and captures the digits alone. tiff:Orientation="6" thus turns into tiff:Orientation="1"
        // with its quotes and spacing untouched.
        const QRegularExpression field(
            QStringLiteral("\\b%1\\s*(?:=\\s*[\"']|>)\\s*(\\d+)")
                .arg(QRegularExpression::escape(QString::fromLatin1(name))));
        QList<std::pair<qsizetype, qsizetype>> numbers;
        for (auto it = field.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            numbers.append({match.capturedStart(1), match.capturedLength(1)});
        }
        for (qsizetype i = numbers.size() - 1; i >= 0; --i)  // from the end, so the places hold
            text.replace(numbers[i].first, numbers[i].second, QString::number(value));
    }
    // Latin-1 maps each byte value to one character and back, so UTF-8 text elsewhere in the
    // packet comes out byte for byte as it went in.
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The orientation an unparsed packet gives, 0 for none.
int OrientationIn(const std::string& packet) {
    // The same pattern as in Corrected(), so the field read here is one that is reset on saving.
    // Digits too large for an int give 0, which orientation() treats as upright.
    static const QRegularExpression field(
        QStringLiteral("\\btiff:Orientation\\s*(?:=\\s*[\"']|>)\\s*(\\d+)"));
    const auto match = field.match(QString::fromLatin1(packet.data(), qsizetype(packet.size())));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The metadata as written for a picture of `size` at `resolution`: what the edit made false fixed.
struct Fixed {
    // Copies, free to be changed or cleared by the writer. The colour profile is not among them,
    // as writeInto() is given the one to write.
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    // Where this is not empty it is written in place of xmp, which is then empty.
    std::string unparsedXmp;
    Exiv2::IptcData iptc;
};

// Bytes as EXIF's undefined-type value ("0232" for a version).
void SetIfMissing(Exiv2::ExifData& exif, const char* key, const char* bytes, long length) {
    // The source's own value wins. Undefined-type bytes have no byte order, hence the invalid one
    // below, and add() clones the value, so the local one may go.
    if (exif.findKey(Exiv2::ExifKey(key)) != exif.end()) return;
    Exiv2::DataValue value(Exiv2::undefined);
    value.read(reinterpret_cast<const Exiv2::byte*>(bytes), length, Exiv2::invalidByteOrder);
    exif.add(Exiv2::ExifKey(key), &value);
}

// Builds the corrected copy every writing method starts from. data may be null: for a WebP of
// known resolution the result then holds the resolution tags alone, and for other formats it is
// empty.
Fixed fixedFor(const PhotoMetadata::Data* data, const PhotoMetadata::Target& target) {
    const QSize size = target.size;
    const PictureResolution& resolution = target.resolution;
    const bool alwaysResolution = target.format == "webp";  // it keeps its resolution in EXIF alone
    Fixed out;
    if (data) out.exif = data->exif, out.xmp = data->xmp, out.iptc = data->iptc;
    Exiv2::ExifData& exif = out.exif;
    Exiv2::XmpData& xmp = out.xmp;
    // the picture is stored upright and at its own size now; the thumbnail shows the old one
    Exiv2::ExifThumb(exif).erase();
    for (const char* key : kStorageTags) EraseKey(exif, key);
    // Asked after the storage tags are gone and before a resolution is added. A source with
    // nothing but storage tags therefore counts as having no EXIF, and a WebP given EXIF just for
    // its resolution does not get the version, size and colour tags below.
    const bool hadExif = !exif.empty();
    if (hadExif) {
        // The casts in these assignments matter: exiv2 takes the tag's type from the C++ type, a
        // SHORT from uint16_t, a LONG from uint32_t and a RATIONAL from URational.
        exif["Exif.Image.Orientation"] = uint16_t(1);
        if (target.format == "tiff") {  // whose own tags say its size
            EraseKey(exif, "Exif.Photo.PixelXDimension");
            EraseKey(exif, "Exif.Photo.PixelYDimension");
        } else {
            exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
            exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
        }
    }
    // EXIF is not started for the resolution's sake except for WebP. When the resolution is not
    // known, tags the source had stay as they are.
    if ((!exif.empty() || alwaysResolution) && resolution.isKnown()) {
        // in inches where the picture's resolution is a whole number of them, else in centimetres
        const bool inch = resolution.unit == PictureResolution::Unit::Inch ||
                          (resolution.xInches() == std::round(resolution.xInches()) &&
                           resolution.yInches() == std::round(resolution.yInches()));
        // Turns pixels per inch into pixels per centimetre when centimetres are chosen: 128.27 an
        // inch becomes 50.5, written as 50500/1000 with unit 3. Both axes have to be whole in
        // inches for a centimetre picture to be written in inches, as they share one unit tag.
        const double k = inch ? 1 : 1 / 2.54;
        exif["Exif.Image.XResolution"] = RationalOf(inch ? resolution.xInches() : resolution.xPerInch() * k);
        exif["Exif.Image.YResolution"] = RationalOf(inch ? resolution.yInches() : resolution.yPerInch() * k);
        exif["Exif.Image.ResolutionUnit"] = uint16_t(inch ? 2 : 3);
    }
    if (hadExif) {
        // what readers require of EXIF, where the source left it out
        SetIfMissing(exif, "Exif.Photo.ExifVersion", "0232", 4);
        SetIfMissing(exif, "Exif.Photo.FlashpixVersion", "0100", 4);
        if (!Has<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Photo.ColorSpace"))
            exif["Exif.Photo.ColorSpace"] = uint16_t(target.srgb ? 1 : 0xFFFF);  // else uncalibrated
        if (target.format == "jpeg" || target.format == "tiff") {
            // Still missing here only if the target's resolution is unknown and the source gave
            // none, since a known one was set above.
            if (!Has<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Image.XResolution")) {
                exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);  // EXIF's own default
                exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
                exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
            }
        }
        if (target.format == "jpeg") {
            // The length is given because the last of the four bytes is a zero, which would end a
            // C string early.
            SetIfMissing(exif, "Exif.Photo.ComponentsConfiguration", "\1\2\3\0", 4);  // Y, Cb, Cr
            if (!Has<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Image.YCbCrPositioning"))
                exif["Exif.Image.YCbCrPositioning"] = uint16_t(1);
        } else {
            // how a JPEG's compressed data is made up, which no other kind's is (a TIFF with them is
            // invalid to exiftool)
            EraseKey(exif, "Exif.Photo.ComponentsConfiguration");
            EraseKey(exif, "Exif.Photo.CompressedBitsPerPixel");
        }
    }
    // XMP fields are corrected where they stand and not added where they are missing. Corrected()
    // does the same for these five fields in a packet that could not be parsed.
    if (Has<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.tiff.Orientation")) xmp["Xmp.tiff.Orientation"] = "1";
    for (const char* key : {"Xmp.exif.PixelXDimension", "Xmp.tiff.ImageWidth"})
        if (Has<Exiv2::XmpData, Exiv2::XmpKey>(xmp, key)) xmp[key] = std::to_string(size.width());
    for (const char* key : {"Xmp.exif.PixelYDimension", "Xmp.tiff.ImageLength"})
        if (Has<Exiv2::XmpData, Exiv2::XmpKey>(xmp, key)) xmp[key] = std::to_string(size.height());
    if (data && !data->unparsedXmp.empty()) out.unparsedXmp = Corrected(data->unparsedXmp, size);
    return out;
}

// EXIF as a TIFF structure, as large as it is.
QByteArray WholeExif(const Exiv2::ExifData& exif, Exiv2::ByteOrder order) {
    // Empty in, empty out, so that callers can tell that there is no EXIF to write from a
    // structure without tags.
    if (exif.empty()) return {};
    Exiv2::MemIo io;
    // The null pointer and zero size mean there is no earlier structure to update, so one is built
    // from the tags alone. IPTC and XMP are passed empty because they travel separately.
    Exiv2::TiffParser::encode(io, nullptr, 0, order, exif, Exiv2::IptcData(), Exiv2::XmpData());
    // Reading goes on from the current position, so without this step back the bytes just written
    // would be missed.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf bytes = io.read(long(io.size()));
    return QByteArray(reinterpret_cast<const char*>(bytes.pData_), qsizetype(bytes.size_));
}

// EXIF as far as a JPEG segment holds it (exiv2 drops its large tags to fit), with what it dropped.
QByteArray SegmentExif(const Exiv2::ExifData& exif, Exiv2::ByteOrder order, const QString& kind, QStringList* notes) {
    // Encodes first and compares afterwards: exiv2 does not say which tags it dropped, so the
    // result is decoded again and searched for the large ones. notes may be null, which changes
    // nothing in the bytes returned.
    if (exif.empty()) return {};
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, nullptr, 0, order, exif);
    QByteArray out(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    // Too large even after exiv2 has dropped what it drops, so all of the EXIF goes rather than a
    // cut-off piece.
    if (out.size() > JpegSegments::kMaxExif) {
        if (notes) *notes << QStringLiteral("its EXIF (%1) is left out: %2 holds at most 64 KB of it")
                                 .arg(Kilobytes(out.size()), kind);
        return {};
    }
    Exiv2::ExifData kept;
    Exiv2::ExifParser::decode(kept, blob.data(), uint32_t(blob.size()));
    // The size test keeps small differences between the two sets out of the notes; only a tag of
    // 4096 bytes or more that is gone is reported.
    for (const Exiv2::Exifdatum& datum : exif)
        if (datum.size() >= kLargeExifTag && kept.findKey(Exiv2::ExifKey(datum.key())) == kept.end() && notes)
            *notes << QStringLiteral("its EXIF %1 (%2) is left out: %3 holds at most 64 KB of EXIF")
                          .arg(QString::fromStdString(datum.key()), Kilobytes(datum.size()), kind);
    return out;
}

// Empty XMP gives an empty string, not a packet without properties. The standard part is asked for
// with the packet wrapper, the extended part of a JPEG without it.
std::string Encoded(const Exiv2::XmpData& xmp, bool wrapper) {
    std::string packet;
    if (xmp.empty()) return packet;
    Exiv2::XmpParser::encode(packet, xmp,
                             Exiv2::XmpParser::useCompactFormat | (wrapper ? 0 : Exiv2::XmpParser::omitPacketWrapper));
    return packet;
}

// The property an XMP key belongs to ("Xmp.iptcExt.LocationShown[1]/Iptc4xmpExt:City" to its first part).
std::string PropertyOf(const std::string& key) { return key.substr(0, key.find_first_of("[/")); }

}  // namespace

// Does not fail outwardly: bytes exiv2 cannot open or make sense of give empty metadata.
// extendedXmp is the part of a JPEG's XMP found outside the standard segment, and may be empty.
PhotoMetadata PhotoMetadata::read(const QByteArray& file, const QByteArray& extendedXmp) {
    PhotoMetadata metadata;
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        // a PNG's text that is not metadata is the PNG reader's (ReadPngChunks)
        const QByteArray bytes = PngMetadataOnly(file);
        // exiv2 reads this buffer in place, so it has to outlive the image; being declared first,
        // it is destroyed after it.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
        if (!image.get()) return metadata;
        image->readMetadata();
        auto data = std::make_shared<Data>();
        data->exif = image->exifData();
        data->xmp = image->xmpData();
        data->iptc = image->iptcData();
        // Remembered so that EXIF encoded later keeps the byte order of the source; a file that
        // states none gets little-endian.
        if (image->byteOrder() != Exiv2::invalidByteOrder) data->byteOrder = image->byteOrder();
        const std::string& packet = image->xmpPacket();
        // A packet that is more than white space while no property came out of it is one exiv2
        // could not parse.
        if (data->xmp.empty() && packet.find_first_not_of(" \t\r\n", 0) != std::string::npos)
            data->unparsedXmp = packet;
        if (!extendedXmp.isEmpty() && data->unparsedXmp.empty()) {
            // the rest of a JPEG's XMP, which the standard part names; its own properties join it
            Exiv2::XmpData rest;
            // decode() returns 0 on success. An extended part it cannot read is passed over, and
            // the standard part stands by itself.
            if (Exiv2::XmpParser::decode(rest, std::string(extendedXmp.constData(), size_t(extendedXmp.size()))) == 0) {
                for (const Exiv2::Xmpdatum& datum : rest) data->xmp.add(datum);
                // The parts are joined now, so the note naming the other part by its hash would
                // point to nothing. jpegSegments() writes a new one if it has to part the XMP
                // again.
                const auto note = data->xmp.findKey(Exiv2::XmpKey("Xmp.xmpNote.HasExtendedXMP"));
                if (note != data->xmp.end()) data->xmp.erase(note);
            }
        }
        // Copied out, because the profile belongs to the image, which ends with this block.
        if (image->iccProfileDefined())
            data->icc = QByteArray(reinterpret_cast<const char*>(image->iccProfile()->pData_),
                                   qsizetype(image->iccProfile()->size_));
        // With nothing found m_data stays null, and that is what the other methods test for no
        // metadata.
        if (!data->exif.empty() || !data->xmp.empty() || !data->iptc.empty() || !data->icc.isEmpty() ||
            !data->unparsedXmp.empty())
            metadata.m_data = std::move(data);
    } catch (const std::exception&) {
        // a kind exiv2 does not read, or metadata it cannot make sense of: the picture goes on without
    }
    return metadata;
}

// EXIF is asked first, then the unparsed packet, then the parsed XMP. An EXIF value outside 1 to 8
// gives 1 at once; XMP is not consulted in its place. The count tests keep toLong() from reading a
// value with no components.
int PhotoMetadata::orientation() const {
    if (!m_data) return 1;
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        long value = 1;
        const auto exif = m_data->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (exif != m_data->exif.end() && exif->count() > 0) {
            value = exif->toLong();
        } else if (!m_data->unparsedXmp.empty()) {
            value = OrientationIn(m_data->unparsedXmp);
        } else {
            const auto xmp = m_data->xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
            if (xmp != m_data->xmp.end() && xmp->count() > 0) value = xmp->toLong();
        }
        return value >= 1 && value <= 8 ? int(value) : 1;
    } catch (const std::exception&) {
        return 1;
    }
}

// Needs both axes. A unit tag with any value other than 2 (inch) or 3 (centimetre) gives an
// unknown resolution, since the numbers then say nothing about size.
PictureResolution PhotoMetadata::resolution() const {
    PictureResolution resolution;
    if (!m_data) return resolution;
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        const auto x = m_data->exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
        const auto y = m_data->exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
        const auto unit = m_data->exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        if (x == m_data->exif.end() || y == m_data->exif.end() || x->count() < 1 || y->count() < 1) return resolution;
        const long u = unit != m_data->exif.end() && unit->count() > 0 ? unit->toLong() : 2;  // inches, unless said
        if (u != 2 && u != 3) return resolution;
        resolution = {double(x->toFloat()), double(y->toFloat()),
                      u == 2 ? PictureResolution::Unit::Inch : PictureResolution::Unit::Centimetre};
        // Numbers that do not make a usable resolution are returned as a default one, so callers
        // have one unknown state to deal with.
        if (!resolution.isKnown()) resolution = {};
    } catch (const std::exception&) {
        resolution = {};
    }
    return resolution;
}

// Returns stored bytes without calling exiv2, so no lock is needed, as in unparsedXmp() below.
QByteArray PhotoMetadata::iccProfile() const { return m_data ? m_data->icc : QByteArray(); }

QByteArray PhotoMetadata::unparsedXmp() const { return m_data ? Bytes(m_data->unparsedXmp) : QByteArray(); }

// The prefix chooses the container. A key that is absent, of another prefix or not valid to exiv2
// gives an empty string alike, so the caller cannot tell these from an empty value.
QString PhotoMetadata::value(const QString& key) const {
    if (!m_data) return {};
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        const std::string k = key.toStdString();
        if (key.startsWith(QLatin1String("Exif."))) {
            const auto it = m_data->exif.findKey(Exiv2::ExifKey(k));
            if (it != m_data->exif.end()) return QString::fromStdString(it->toString());
        } else if (key.startsWith(QLatin1String("Xmp."))) {
            const auto it = m_data->xmp.findKey(Exiv2::XmpKey(k));
            if (it != m_data->xmp.end()) return QString::fromStdString(it->toString());
        } else if (key.startsWith(QLatin1String("Iptc."))) {
            const auto it = m_data->iptc.findKey(Exiv2::IptcKey(k));
            if (it != m_data->iptc.end()) return QString::fromStdString(it->toString());
        }
    } catch (const std::exception&) {
    }
    return {};
}

// Has no early return for missing metadata, unlike xmpPacket(): a WebP may still need EXIF for its
// resolution.
QByteArray PhotoMetadata::exif(const Target& target) const {
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        const Fixed fixed = fixedFor(m_data.get(), target);
        return WholeExif(fixed.exif, m_data ? m_data->byteOrder : Exiv2::littleEndian);
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray PhotoMetadata::xmpPacket(const Target& target) const {
    if (!m_data) return {};
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        const Fixed fixed = fixedFor(m_data.get(), target);
        // The raw packet goes first; encoding the parsed XMP in that case would give nothing.
        return fixed.unparsedXmp.empty() ? Bytes(Encoded(fixed.xmp, true)) : Bytes(fixed.unparsedXmp);
    } catch (const std::exception&) {
        return {};
    }
}

// Gives the metadata as separate pieces, each within what a JPEG segment holds, and adds to notes
// what had to be left out.
JpegSegments PhotoMetadata::jpegSegments(const Target& target, QStringList* notes) const {
    JpegSegments segments;
    if (!m_data) return segments;
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    const QString jpeg = QStringLiteral("a JPEG");
    try {
        const Fixed fixed = fixedFor(m_data.get(), target);
        segments.exif = SegmentExif(fixed.exif, m_data->byteOrder, jpeg, notes);
        if (!fixed.iptc.empty()) {
            // Starting from a null block, this builds a Photoshop resource block that holds the
            // IPTC data alone.
            const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(nullptr, 0, fixed.iptc);
            segments.photoshop = QByteArray(reinterpret_cast<const char*>(irb.pData_), qsizetype(irb.size_));
        }
        // XMP in one segment where it fits; else the largest properties go to the extended part, which
        // the standard part names by its MD5
        std::string standard = fixed.unparsedXmp.empty() ? Encoded(fixed.xmp, true) : fixed.unparsedXmp;
        if (qsizetype(standard.size()) > JpegSegments::kMaxXmp) {
            Exiv2::XmpData small, large;
            std::string extended;
            if (fixed.unparsedXmp.empty()) {
                // Sizes are summed by whole property, so that the items of an array or the fields
                // of a structure move together and are not split between the two parts.
                std::map<std::string, long> sizes;
                for (const Exiv2::Xmpdatum& datum : fixed.xmp)
                    sizes[PropertyOf(datum.key())] += long(datum.key().size()) + datum.size();
                std::vector<std::pair<long, std::string>> bySize;
                for (const auto& [property, bytes] : sizes) bySize.push_back({bytes, property});
                // Sorted backwards on pairs that begin with the size: the largest property comes
                // first, so few have to move.
                std::sort(bySize.rbegin(), bySize.rend());
                long total = 0;
                for (const auto& entry : bySize) total += entry.first;
                std::map<std::string, bool> moved;
                // leave room for the packet's own markup
                for (const auto& [bytes, property] : bySize) {
                    // The sum counts only keys and values, hence the stop at half the limit. If
                    // the limit were 60000 and the properties 50000, 20000 and 5000, the total of
                    // 75000 would fall to 25000 after the first, below 30000, and the other two
                    // would stay.
                    if (total < JpegSegments::kMaxXmp / 2) break;
                    moved[property] = true;
                    total -= bytes;
                }
                for (const Exiv2::Xmpdatum& datum : fixed.xmp) (moved.count(PropertyOf(datum.key())) ? large : small).add(datum);
                extended = Encoded(large, false);
            } else {
                // The standard part then holds nothing but the note that names this one.
                extended = fixed.unparsedXmp;  // carried whole in the extended part
            }
            // Hashed over exactly the bytes stored as the extended part, as 32 upper-case
            // hexadecimal digits. Changing the extended part after this point would break the link
            // between the two.
            const QByteArray guid =
                QCryptographicHash::hash(Bytes(extended), QCryptographicHash::Md5).toHex().toUpper();
            // Set before the standard part is encoded, so that the size test below counts the note
            // as well.
            small["Xmp.xmpNote.HasExtendedXMP"] = guid.toStdString();
            standard = Encoded(small, true);
            // The extended part is handed out only together with the standard part that names it,
            // because a reader finds it through that note.
            if (qsizetype(standard.size()) <= JpegSegments::kMaxXmp) {
                segments.extendedXmp = Bytes(extended);
                segments.extendedXmpGuid = guid;
            } else {
                standard.clear();
                if (notes) *notes << QStringLiteral("its XMP (%1) is left out: it could not be parted to fit a JPEG")
                                         .arg(Kilobytes(qint64(extended.size())));
            }
        }
        segments.xmp = Bytes(standard);
        if (!fixed.unparsedXmp.empty() && notes)
            *notes << QStringLiteral("its XMP, which exiv2 cannot parse, is carried as it was but for its "
                                     "orientation and pixel size");
    } catch (const std::exception& error) {
        // Whatever was filled in before the exception is dropped, so the caller does not get half
        // a set.
        segments = {};
        if (notes) *notes << QStringLiteral("its metadata is left out: %1").arg(QString::fromUtf8(error.what()));
    }
    // Set after the try block, so the resolution survives even when the metadata is left out.
    segments.resolution = target.resolution;
    return segments;
}

// Writes metadata and profile into a picture that is already encoded and returns the new bytes. On
// an exception the encoded picture comes back as it was given, so a save does not fail over its
// metadata.
QByteArray PhotoMetadata::writeInto(const QByteArray& encoded, const Target& target, const QByteArray& iccProfile,
                                    QStringList* notes) const {
    const QByteArray& format = target.format;
    // WebP keeps its resolution in EXIF alone
    const bool resolutionInExif = format == "webp" && target.resolution.isKnown();
    // With no metadata, profile or WebP resolution to add, the bytes are not parsed at all.
    if (!m_data && iccProfile.isEmpty() && !resolutionInExif) return encoded;
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    const QString kind = format == "webp" ? QStringLiteral("WebP here") : QString::fromLatin1(format.toUpper());
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(encoded.constData()), long(encoded.size()));
        image->readMetadata();  // what the encoder wrote itself stays unless replaced
        if (m_data || resolutionInExif) {
            Fixed fixed = fixedFor(m_data.get(), target);
            if (format == "png") {
                fixed.exif.clear();  // written whole in its own chunk
            } else if (format == "webp") {
                // Called for its notes alone; its bytes are not used, as the image below is given
                // the tags themselves.
                SegmentExif(fixed.exif, m_data ? m_data->byteOrder : Exiv2::littleEndian, kind, notes);
            }
            image->setExifData(fixed.exif);
            image->setIptcData(fixed.iptc);
            if (!fixed.unparsedXmp.empty() && format != "tiff") {
                image->setXmpData(Exiv2::XmpData());
                image->xmpPacket() = fixed.unparsedXmp;  // setXmpPacket would parse it, and refuse
                // Has to come last: setXmpData() turns this flag off, and without it
                // writeMetadata() would encode a packet from the empty XMP and lose the raw one.
                image->writeXmpFromPacket(true);
                if (notes)
                    *notes << QStringLiteral("its XMP, which exiv2 cannot parse, is carried as it was but for its "
                                             "orientation and pixel size");
            } else {
                image->setXmpData(fixed.xmp);
                if (!fixed.unparsedXmp.empty() && notes)
                    *notes << QStringLiteral("its XMP is left out: exiv2 cannot parse it, and writes a TIFF's "
                                             "only from what it parsed");
            }
        }
        // Outside the block above, so a profile is written even where the picture has no other
        // metadata.
        if (!iccProfile.isEmpty()) {
            Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(iccProfile.constData()),
                                   long(iccProfile.size()));
            // false skips exiv2's own check of the profile. That check throws, and a throw here
            // would cost the picture all its metadata.
            image->setIccProfile(profile, false);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // The image was rewritten in memory; reading it back starts from its beginning.
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf written = io.read(long(io.size()));
        return QByteArray(reinterpret_cast<const char*>(written.pData_), qsizetype(written.size_));
    } catch (const std::exception& error) {
        if (notes)
            *notes << QStringLiteral("its metadata is left out: exiv2 could not write it (%1)")
                          .arg(QString::fromUtf8(error.what()));
        return encoded;
    }
}

bool PhotoMetadata::hasIptc() const { return m_data && !m_data->iptc.empty(); }

// Returns a copy with the values added and leaves this object as it is. A key is refused when it
// already has a value, when exiv2 does not know it, or when the XMP is an unparsed packet, to
// which nothing can be added. The other keys still go in.
PhotoMetadata PhotoMetadata::withXmp(const QList<std::pair<QString, QString>>& values,
                                     QStringList* refused) const {
    PhotoMetadata out;
    auto data = m_data ? std::make_shared<Data>(*m_data) : std::make_shared<Data>();
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    for (const auto& [key, text] : values) {
        try {
            const Exiv2::XmpKey xmpKey(key.toStdString());
            // Values are stored as the loop goes, so a key listed twice keeps its first text and
            // is refused the second time.
            if (!data->unparsedXmp.empty() || data->xmp.findKey(xmpKey) != data->xmp.end()) {
                if (refused) *refused << key;
                continue;
            }
            // a language alternative reads a leading lang="..." as its language: the text is the default
            const bool langAlt = Exiv2::XmpProperties::propertyType(xmpKey) == Exiv2::langAlt;
            data->xmp[key.toStdString()] =
                (langAlt ? QStringLiteral("lang=\"x-default\" ") + text : text).toStdString();
        } catch (const std::exception&) {
            if (refused) *refused << key;
        }
    }
    // If there was no metadata before and every value was refused, the result stays empty rather
    // than holding a Data with nothing in it.
    if (m_data || !data->xmp.empty()) out.m_data = std::move(data);
    return out;
}

// The EXIF for a HEIF item: a six-byte header and then the TIFF structure. Without source EXIF it
// is empty, even where the target has a resolution.
QByteArray PhotoMetadata::exifBlock(const Target& target) const {
    if (!m_data || m_data->exif.empty()) return {};
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        // whole, however large: a HEIF item has no 64 KB bound, as a JPEG segment has
        const QByteArray whole = WholeExif(fixedFor(m_data.get(), target).exif, m_data->byteOrder);
        // Source EXIF made up only of storage tags is empty once corrected, and a header alone
        // would be no EXIF.
        if (whole.isEmpty()) return {};
        // The length is given because the literal holds zero bytes, at which a plain C string
        // would end.
        return QByteArray("Exif\0\0", 6) + whole;
    } catch (const std::exception&) {
        return {};
    }
}
