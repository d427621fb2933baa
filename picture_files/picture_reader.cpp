#include "picture_reader.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include "canvas_format.h"
#include "color_management.h"
#include "decoder_messages.h"
#include "kind_reading.h"
#include "orientation.h"
#include "picture_kind.h"
#include "regular_file.h"

namespace {

const QString kDamaged = DamagedPictureMessage();

QString TooLarge(QSize size) { return TooLargePictureMessage(size.width(), size.height(), kMaxPixels); }

// A file's bytes at their own offsets, all but the pieces given, which are left unread: their pages are
// never touched, so they cost no memory. What a TIFF's directories and metadata are read from while its
// pixels are decoded from the file itself.
class BytesBesides {
public:
    BytesBesides(const RegularFile& file, const QList<std::pair<qint64, qint64>>& pieces, QString& problem) {
        m_size = file.size();
        void* map = ::mmap(nullptr, size_t(m_size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED) {
            m_kind = ReadProblem::TooLarge;
            problem = QStringLiteral("There is not enough memory to read the file.");
            return;
        }
        m_map = static_cast<char*>(map);
        qint64 at = 0;
        auto readTo = [&](qint64 end) {
            if (m_kind == ReadProblem::None && end > at) m_kind = file.read(at, m_map + at, end - at, problem);
        };
        for (const auto& [offset, length] : pieces) {
            readTo(offset);
            at = std::max(at, offset + length);
        }
        readTo(m_size);
    }
    ~BytesBesides() {
        if (m_map) ::munmap(m_map, size_t(m_size));
    }
    BytesBesides(const BytesBesides&) = delete;
    BytesBesides& operator=(const BytesBesides&) = delete;
    ReadProblem kind() const { return m_kind; }
    // valid while this lives
    QByteArray bytes() const { return QByteArray::fromRawData(m_map, qsizetype(m_size)); }

private:
    char* m_map = nullptr;
    qint64 m_size = 0;
    ReadProblem m_kind = ReadProblem::None;
};

LoadedPicture DecodeWhole(const QByteArray& bytes, int timeLimitMs, const RegularFile* file = nullptr);

}  // namespace

LoadedPicture ReadPicture(const QString& path, int timeLimitMs) {
    LoadedPicture result;
    if (path.isEmpty()) {
        result.kind = ReadProblem::NotFound;
        result.problem = QStringLiteral("No file was named.");
        return result;
    }
    RegularFile file;
    result.kind = file.open(path, kMaxFileBytes, result.problem);
    if (result.kind != ReadProblem::None) {
        // what a folder is not, in the words of this reader
        if (result.kind == ReadProblem::Folder) result.problem = QStringLiteral("It is a folder, not a picture file.");
        return result;
    }
    QByteArray head(std::min<qint64>(file.size(), 4), '\0');
    if (result.kind = file.read(0, head.data(), head.size(), result.problem); result.kind != ReadProblem::None)
        return result;
    if (const PictureKind* kind = PictureKind::sniffed(head); kind && kind->pixelData) {
        // a kind decoded from the file itself (TIFF): its pixel data, most of the file, is never held whole
        const BytesBesides besides(file, kind->pixelData(file), result.problem);
        if (result.kind = besides.kind(); result.kind != ReadProblem::None) return result;
        DecoderMessages said;
        result = DecodeWhole(besides.bytes(), timeLimitMs, &file);
        result.notes += said.take();
        return result;
    }
    QByteArray bytes(qsizetype(file.size()), Qt::Uninitialized);
    if (result.kind = file.read(0, bytes.data(), bytes.size(), result.problem); result.kind != ReadProblem::None)
        return result;
    return DecodePicture(bytes, timeLimitMs);
}

LoadedPicture DecodePicture(const QByteArray& bytes, int timeLimitMs) {
    DecoderMessages said;
    LoadedPicture result = DecodeWhole(bytes, timeLimitMs);
    result.notes += said.take();
    return result;
}

namespace {

LoadedPicture DecodeWhole(const QByteArray& bytes, int timeLimitMs, const RegularFile* file) {
    const PictureKind* kind = PictureKind::sniffed(bytes);
    const KindSource source{bytes, file, timeLimitMs};
    if (kind && kind->layered) return kind->decode(source).loaded;
    LoadedPicture result;
    // the bounds every kind's header says, before any decoder runs
    qint64 ancillary = 0;
    QSize declared;
    for (const PictureKind& each : PictureKind::all()) {
        if (each.ancillaryBytes) ancillary += each.ancillaryBytes(bytes);
        if (each.declaredSize && !declared.isValid()) declared = each.declaredSize(bytes);
    }
    if (ancillary > kMaxAncillaryBytes) {
        result.kind = ReadProblem::TooLarge;
        result.problem = QStringLiteral("The file holds too much data besides the picture: %1 MiB; the most "
                                        "read is %2 MiB.")
                             .arg(ancillary / (1024 * 1024))
                             .arg(kMaxAncillaryBytes / (1024 * 1024));
        return result;
    }
    if (qint64(declared.width()) * declared.height() > kMaxPixels) {
        result.kind = ReadProblem::TooLarge;
        result.problem = TooLarge(declared);
        return result;
    }
    if (kind && kind->isWhole && !kind->isWhole(bytes, declared)) {
        result.kind = ReadProblem::Damaged;
        result.problem = kDamaged;
        return result;
    }
    KindDecoded decoded = kind ? kind->decode(source) : kind_reading::DecodeWithQt(source);
    result = std::move(decoded.loaded);
    // what was decoded, whatever the file declared
    if (const QSize decoded = result.picture.size(); qint64(decoded.width()) * decoded.height() > kMaxPixels) {
        result.kind = ReadProblem::TooLarge;
        result.problem = TooLarge(decoded);
    }
    if (!result.problem.isEmpty() || result.picture.isNull()) {
        if (result.problem.isEmpty()) result.problem = kDamaged;
        if (result.kind == ReadProblem::None) result.kind = ReadProblem::Damaged;
        result.picture = QImage();
        return result;
    }
    const int width = result.picture.width(), height = result.picture.height();
    result.file.metadata = PhotoMetadata::read(bytes, decoded.extendedXmp);
    if (const PictureKind* read = PictureKind::forFormat(result.file.format); read && read->readBesides)
        read->readBesides(bytes, result.file);
    if (!result.file.resolution.isKnown()) result.file.resolution = result.file.metadata.resolution();
    if (result.file.iccProfile.isEmpty() && !result.file.fromCmyk)
        result.file.iccProfile = result.file.metadata.iccProfile();  // the kinds Qt decodes
    // a profile with padding after it, which some writers add, is the profile its header says
    if (QByteArray& icc = result.file.iccProfile; icc.size() > 4) {
        const qint64 declared = qFromBigEndian<quint32>(icc.constData());
        if (declared >= 128 && declared < icc.size()) icc.truncate(declared);
    }
    // a profile that cannot describe RGB values (a grey or broken one) is not one the picture is in
    if (!result.file.iccProfile.isEmpty() && !color_management::IsRgbProfile(result.file.iccProfile)) {
        if (!color_management::IsWholeProfile(result.file.iccProfile))
            result.notes << QStringLiteral(
                "Its colour profile is damaged and was left out: the picture is "
                "taken as sRGB.");
        result.file.iccProfile.clear();
    }
    // the canvas's own formats: straight colour, with alpha only where the picture has it
    result.picture.convertTo(CanvasFormat(result.picture.hasAlphaChannel()));
    if (result.picture.colorSpace().isValid()) result.picture.setColorSpace(QColorSpace());
    const bool deep = !result.file.deep.isNull();
    if (!decoded.upright) {
        result.file.orientation = result.file.metadata.orientation();
        result.picture = Upright(result.picture, result.file.orientation);
        if (deep) result.file.deep = Upright(result.file.deep, result.file.orientation);
    }
    if (result.picture.isNull() || (deep && result.file.deep.isNull())) {
        // a conversion or a turn found no memory for the picture: a failure, never a picture of nothing
        result.kind = ReadProblem::TooLarge;
        result.problem = NotEnoughMemoryMessage(width, height);
        result.file = {};
    }
    return result;
}

}  // namespace

bool LooksLikePicture(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // stat follows links and never opens the file, so a pipe cannot block it
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return false;
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (QImageReader::supportedImageFormats().contains(suffix) || PictureKind::forSuffix(QString::fromLatin1(suffix)))
        return true;
    // no telling name: the first bytes, from a file opened without blocking and checked again
    QByteArray head = ReadRegularFileHead(path, 64);
    if (head.isEmpty()) return false;
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    return PictureKind::sniffed(head) || !QImageReader::imageFormat(&buffer).isEmpty();
}
