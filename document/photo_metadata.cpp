/*
 * Takes the EXIF, XMP, IPTC and ICC data out of a source picture and puts it into files saved from
 * it, with the tags that no longer hold corrected. read fills one Data, or leaves m_data null when
 * nothing was found, and the other methods check for null before they look into it. writeInto
 * rebuilds a whole encoded file, while exifBlock and xmpPacket give the corrected blocks alone.
 * The corrections are made on copies, so one read can serve many saves.
 */
#include "photo_metadata.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

// Copies of one picture's metadata, which outlive the exiv2 image they were read from. The profile
// is plain bytes, so iccProfile hands it out without exiv2.
struct PhotoMetadata::Data {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    QByteArray icc;
};

namespace {

// exiv2's XMP toolkit is not thread-safe: it is set up once, and every use of exiv2 takes this lock.
std::mutex& Exiv2Lock() {
    // The set-up runs before the mutex is handed out, so nobody holding it can meet an
    // uninitialised exiv2. The mutex is not recursive: helpers such as SavedExif run with it held
    // and must not take it again.
    static std::mutex lock;
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);  // HEIF and AVIF
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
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
};

void EraseKey(Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end()) exif.erase(it);
}

template <class Container, class Key>
bool Has(const Container& data, const char* key) {
    return data.findKey(Key(key)) != data.end();
}

// What the edit made false, fixed for the saved picture: it is stored upright and at its own size
// now, and the thumbnail shows the picture before the glows.
Exiv2::ExifData SavedExif(Exiv2::ExifData exif, QSize size) {
    // The thumbnail and storage tags go first, so that EXIF holding nothing else is empty by the
    // test below and gets no new tags.
    Exiv2::ExifThumb(exif).erase();
    for (const char* key : kStorageTags) EraseKey(exif, key);
    if (!exif.empty()) {
        // exiv2 picks the tag's type from the C++ type: 16 bits make a Short, 32 bits a Long. 1
        // means upright, so viewers do not turn the picture a second time.
        exif["Exif.Image.Orientation"] = uint16_t(1);
        exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
        exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
    }
    return exif;
}

// XMP keeps numbers as text, so a width of 640 is written as "640". Has is asked before each
// assignment because exiv2's operator[] would add a property the source never had.
Exiv2::XmpData SavedXmp(Exiv2::XmpData xmp, QSize size) {
    if (Has<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.tiff.Orientation")) xmp["Xmp.tiff.Orientation"] = "1";
    for (const char* key : {"Xmp.exif.PixelXDimension", "Xmp.tiff.ImageWidth"})
        if (Has<Exiv2::XmpData, Exiv2::XmpKey>(xmp, key)) xmp[key] = std::to_string(size.width());
    for (const char* key : {"Xmp.exif.PixelYDimension", "Xmp.tiff.ImageLength"})
        if (Has<Exiv2::XmpData, Exiv2::XmpKey>(xmp, key)) xmp[key] = std::to_string(size.height());
    return xmp;
}

}  // namespace

PhotoMetadata PhotoMetadata::read(const QByteArray& file) {
    PhotoMetadata metadata;
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
        if (!image.get()) return metadata;
        image->readMetadata();
        auto data = std::make_shared<Data>();
        data->exif = image->exifData();
        data->xmp = image->xmpData();
        data->iptc = image->iptcData();
        if (image->iccProfileDefined())
            data->icc = QByteArray(reinterpret_cast<const char*>(image->iccProfile()->pData_),
                                   qsizetype(image->iccProfile()->size_));
        // Without any of the four, m_data stays null, which lets writeInto return its input
        // untouched when it gets no profile either.
        if (!data->exif.empty() || !data->xmp.empty() || !data->iptc.empty() || !data->icc.isEmpty())
            metadata.m_data = std::move(data);
    } catch (const std::exception&) {
        // a kind exiv2 does not read, or metadata it cannot make sense of: the picture goes on without
    }
    return metadata;
}

// EXIF is asked first and XMP only where EXIF has no orientation value. The range test comes after
// that choice: EXIF 6 gives 6, while EXIF 0 gives 1 even if XMP says 6.
int PhotoMetadata::orientation() const {
    if (!m_data) return 1;
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        long value = 1;
        const auto exif = m_data->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (exif != m_data->exif.end() && exif->count() > 0) {
            value = exif->toLong();
        } else {
            const auto xmp = m_data->xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
            if (xmp != m_data->xmp.end() && xmp->count() > 0) value = xmp->toLong();
        }
        return value >= 1 && value <= 8 ? int(value) : 1;
    } catch (const std::exception&) {
        return 1;
    }
}

bool PhotoMetadata::hasIptc() const { return m_data && !m_data->iptc.empty(); }

QByteArray PhotoMetadata::iccProfile() const { return m_data ? m_data->icc : QByteArray(); }

QString PhotoMetadata::value(const QString& key) const {
    if (!m_data) return {};
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        const std::string k = key.toStdString();
        // The key's prefix picks the container. A malformed key makes exiv2 throw, and like an
        // absent tag or another prefix it ends in an empty string.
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

QByteArray PhotoMetadata::writeInto(const QByteArray& encoded, QSize size, const QByteArray& iccProfile,
                                    QString* problem) const {
    if (!m_data && iccProfile.isEmpty()) return encoded;
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(encoded.constData()), long(encoded.size()));
        image->readMetadata();  // what the encoder wrote itself stays unless replaced
        if (m_data) {
            Exiv2::ExifData exif = SavedExif(m_data->exif, size);
            Exiv2::XmpData xmp = SavedXmp(m_data->xmp, size);
            // a TIFF's own width and height say it; EXIF's pixel sizes are not for TIFF
            if (image->imageType() == Exiv2::ImageType::tiff) {
                // SavedExif adds both sizes whenever any EXIF is left, so they can only be taken
                // out after it.
                EraseKey(exif, "Exif.Photo.PixelXDimension");
                EraseKey(exif, "Exif.Photo.PixelYDimension");
            }
            image->setExifData(exif);
            image->setXmpData(xmp);
            image->setIptcData(m_data->iptc);
        }
        if (!iccProfile.isEmpty()) {
            Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(iccProfile.constData()),
                                   long(iccProfile.size()));
            // The profile comes from the argument, not from m_data; without one the encoder's
            // stays. False skips exiv2's validity test, which could throw on it.
            image->setIccProfile(profile, false);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // Writing changes exiv2's picture in memory, not `encoded`, and can leave the position
        // elsewhere, so the result is read back from the start.
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf written = io.read(long(io.size()));
        return QByteArray(reinterpret_cast<const char*>(written.pData_), qsizetype(written.size_));
    } catch (const std::exception& error) {
        if (problem) *problem = QStringLiteral("its metadata could not be written (%1).").arg(QString::fromUtf8(error.what()));
        return {};
    }
}

QByteArray PhotoMetadata::exifBlock(QSize size) const {
    if (!m_data || m_data->exif.empty()) return {};
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, SavedExif(m_data->exif, size));
        if (blob.empty()) return {};
        // The length is given because the text holds zero bytes: read as a C string it would end
        // after 4 of its 6 bytes.
        return QByteArray("Exif\0\0", 6) + QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray PhotoMetadata::xmpPacket(QSize size) const {
    if (!m_data || m_data->xmp.empty()) return {};
    std::lock_guard<std::mutex> lock(Exiv2Lock());
    try {
        std::string packet;
        // The encoder can report failure by a non-zero code as well as by throwing; both give an
        // empty packet.
        if (Exiv2::XmpParser::encode(packet, SavedXmp(m_data->xmp, size)) != 0) return {};
        return QByteArray::fromStdString(packet);
    } catch (const std::exception&) {
        return {};
    }
}
