/*
 * Packs a layered picture into an OpenRaster Zip in memory and unpacks one again, using libzip for
 * the container and Qt's stream classes for the layer list. Writing encodes the images as PNG
 * first, queues all entries, and lets libzip write them into a buffer that is then copied out.
 * Reading goes the other way: the kind is checked, then the stack is parsed, and the parsed stack
 * decides whether just the merged picture is taken or the two layers and the extras too. Both
 * directions share the names below.
 */
#include "open_raster.h"

#include <zip.h>

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <memory>
#include <vector>

#include "glow_layer.h"
#include "png_codec.h"

namespace {

const char* const kMimeType = "image/openraster";
const char* const kStackFile = "stack.xml";
const char* const kMergedFile = "mergedimage.png";
const char* const kThumbnailFile = "Thumbnails/thumbnail.png";
// ReadStack compares the layer names, paths and glow operator exactly, so after a change to one of
// them files written earlier reopen with their merged picture alone.
const char* const kPictureFile = "data/picture.png";
const char* const kGlowsFile = "data/glows.png";
const char* const kPictureLayer = "Picture";
const char* const kGlowsLayer = "Glows";
const char* const kAddition = "svg:plus";
const char* const kExtrasFolder = "tavik/";
const char* const kVersion = "0.0.5";
// a Zip's local file header: signature, then the name's length at 26, the name itself at 30
constexpr int kLocalHeaderBytes = 30;

// Copies the text into a QString, because the string libzip returns belongs to the error and goes
// with zip_error_fini.
QString ZipProblem(zip_error_t* error) { return QString::fromUtf8(zip_error_strerror(error)); }

// What is written here has to pass the pair test at the end of ReadStack, or a file just saved
// would come back without its layers. The two are to be changed together.
QByteArray StackXml(QSize size) {
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement("image");
    w.writeAttribute("version", kVersion);
    w.writeAttribute("w", QString::number(size.width()));
    w.writeAttribute("h", QString::number(size.height()));
    w.writeStartElement("stack");
    // the first layer is the top one
    const struct {
        const char* name;
        const char* src;
        const char* op;
    } layers[] = {{kGlowsLayer, kGlowsFile, kAddition}, {kPictureLayer, kPictureFile, "svg:src-over"}};
    for (const auto& layer : layers) {
        w.writeStartElement("layer");
        w.writeAttribute("name", layer.name);
        w.writeAttribute("src", layer.src);
        w.writeAttribute("composite-op", layer.op);
        w.writeAttribute("x", "0");
        w.writeAttribute("y", "0");
        w.writeAttribute("opacity", "1.0");
        w.writeAttribute("visibility", "visible");
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

// What a stack says: its size, and the files of Tavik's two layers when it is exactly that pair.
struct Stack {
    QSize size;
    // Decides in read() whether the two layer files and the extras are fetched at all.
    bool tavikPair = false;
    // Set once the whole XML has parsed and given a usable size. A stack from another painter can
    // be ok without being the pair, and is then read as its merged picture.
    bool ok = false;
};

// Walks the XML by element depth: the image is at 1, its stack at 2, the layers at 3. An early
// return leaves ok false, which read() reports as damage.
Stack ReadStack(const QByteArray& xml) {
    Stack stack;
    QXmlStreamReader r(xml);
    struct Layer {
        QString name, src, op, x, y, opacity, visibility;
    };
    std::vector<Layer> layers;
    int depth = 0;
    bool inRootStack = false;
    bool nested = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            // Counted before the tests, so the root element is seen at depth 1. An empty element
            // still gives a start and an end, which keeps the count balanced.
            ++depth;
            const auto a = r.attributes();
            if (depth == 1) {
                if (r.name() != QLatin1String("image")) return stack;
                bool wOk = false, hOk = false;
                stack.size = QSize(a.value("w").toInt(&wOk), a.value("h").toInt(&hOk));
                // Catches a missing or non-numeric width or height as well as zero and negative
                // ones, since an absent attribute converts with its flag false.
                if (!wOk || !hOk || stack.size.isEmpty()) return stack;
            } else if (depth == 2 && r.name() == QLatin1String("stack")) {
                inRootStack = true;
            } else if (depth == 3 && inRootStack && r.name() == QLatin1String("layer")) {
                layers.push_back({a.value("name").toString(), a.value("src").toString(),
                                  a.value("composite-op").toString(), a.value("x").toString(),
                                  a.value("y").toString(), a.value("opacity").toString(),
                                  a.value("visibility").toString()});
            } else if (inRootStack && depth >= 3) {
                nested = true;  // a group, a text or anything else: not Tavik's pair
            }
        } else if (r.isEndElement()) {
            // Tested before the decrement, so it is the end of the depth 2 element itself that
            // closes the stack.
            if (depth == 2) inRootStack = false;
            --depth;
        }
    }
    if (r.hasError() || stack.size.isEmpty()) return stack;
    stack.ok = true;
    // as Tavik writes them; a missing attribute means its default
    auto plain = [](const Layer& l) {
        // A missing attribute reads as an empty string. Opacity is compared as a number, so 1 and
        // 1.0 both pass.
        return (l.x.isEmpty() || l.x == "0") && (l.y.isEmpty() || l.y == "0") &&
               (l.opacity.isEmpty() || l.opacity.toDouble() == 1.0) &&
               (l.visibility.isEmpty() || l.visibility == "visible");
    };
    // Order counts: glows first, as the top layer. The picture's operator may be missing, because
    // plain source-over is the default, but the glows must name their addition.
    stack.tavikPair = !nested && layers.size() == 2 && layers[0].name == kGlowsLayer &&
                      layers[0].src == kGlowsFile && layers[0].op == kAddition && plain(layers[0]) &&
                      layers[1].name == kPictureLayer && layers[1].src == kPictureFile &&
                      (layers[1].op.isEmpty() || layers[1].op == "svg:src-over") && plain(layers[1]);
    return stack;
}

// Discarding frees the archive without writing it, which suits a read-only Zip and an abandoned
// write alike.
struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

}  // namespace

// The length at 26 is little-endian, so bytes 8 and 0 mean a name of exactly 8 characters; a
// longer name that merely starts with mimetype is turned down. The size test comes before the
// indexed reads, which need those bytes to exist. The entry's content is left for read() to
// compare.
bool OpenRaster::looksLikeOne(const QByteArray& bytes) {
    return bytes.startsWith("PK\x03\x04") && bytes.size() > kLocalHeaderBytes + 8 &&
           bytes.mid(kLocalHeaderBytes, 8) == "mimetype" && bytes.at(26) == 8 && bytes.at(27) == 0;
}

// All PNG encoding is done before libzip is touched, so a failure there leaves nothing to release.
// After that the first error text in message stops the work, and control still runs down to the
// common clean-up.
QByteArray OpenRaster::encode(const Layers& layers, QString* problem) {
    auto fail = [problem](const QString& why) {
        if (problem) *problem = why;
        return QByteArray();
    };
    const QSize size = layers.merged.size();
    if (size.isEmpty() || layers.picture.size() != size || layers.glows.size() != size)
        return fail(QStringLiteral("its layers are not the size of the picture."));

    // every entry's bytes, kept until the Zip is written
    std::vector<std::pair<QByteArray, QByteArray>> entries;  // name, bytes
    // Runs parallel to entries by index; add appends to both, so they stay the same length.
    std::vector<bool> stored;
    auto add = [&](const QByteArray& name, QByteArray bytes, bool store) {
        entries.emplace_back(name, std::move(bytes));
        stored.push_back(store);
    };
    QString why;
    const QImage glows = layers.glows.convertToFormat(GlowLayer::kFormat);
    const QByteArray picturePng = EncodePng(layers.picture, layers.iccProfile, PngSettings{}, &why);
    // Each encoding is skipped once an earlier one has failed, so why keeps the reason of the
    // first failure.
    const QByteArray glowsPng =
        picturePng.isEmpty() ? QByteArray() : EncodePng(glows, layers.iccProfile, PngSettings{}, &why);
    QImage thumbnail = layers.merged;
    // Shrinks only: 4000 x 3000 becomes 256 x 192, while 200 x 100 stays as it is.
    if (size.width() > kThumbnailSide || size.height() > kThumbnailSide)
        thumbnail =
            thumbnail.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QByteArray thumbnailPng =
        glowsPng.isEmpty() ? QByteArray() : EncodePng(thumbnail, layers.iccProfile, PngSettings{}, &why);
    const QByteArray mergedPng = layers.mergedPng.isEmpty() && !thumbnailPng.isEmpty()
                                     ? EncodePng(layers.merged, layers.iccProfile, PngSettings{}, &why)
                                     : layers.mergedPng;
    if (picturePng.isEmpty() || glowsPng.isEmpty() || thumbnailPng.isEmpty() || mergedPng.isEmpty())
        return fail(why.isEmpty() ? QStringLiteral("its layers could not be encoded.") : why);
    // the kind first and stored, so it can be read from the first bytes; PNG data is compressed already
    add("mimetype", kMimeType, true);
    add(kStackFile, StackXml(size), false);
    add(kGlowsFile, glowsPng, true);
    add(kPictureFile, picturePng, true);
    add(kMergedFile, mergedPng, true);
    add(kThumbnailFile, thumbnailPng, true);
    // Extras are deflated, unlike the PNG entries, and get the folder prefix that read() strips
    // off again.
    for (auto it = layers.extras.cbegin(); it != layers.extras.cend(); ++it)
        add(QByteArray(kExtrasFolder) + it.key().toUtf8(), it.value(), false);

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) {
        const QString message = ZipProblem(&error);
        zip_error_fini(&error);
        return fail(message);
    }
    // Adds a second reference: one passes to the archive when it opens, the other stays here until
    // the final zip_source_free.
    zip_source_keep(target);  // the written bytes are read from it after the Zip is closed
    Zip zip(zip_open_from_source(target, ZIP_TRUNCATE, &error));
    QString message;
    if (!zip) {
        message = ZipProblem(&error);
        zip_source_free(target);  // the reference the archive would have taken
    }
    for (std::size_t i = 0; zip && i < entries.size() && message.isEmpty(); ++i) {
        const QByteArray& bytes = entries[i].second;
        // The last argument 0 leaves the bytes owned by entries. libzip reads them only in
        // zip_close, so entries must neither change nor go away before then.
        zip_source_t* source = zip_source_buffer(zip.get(), bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index =
            source ? zip_file_add(zip.get(), entries[i].first.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The archive takes over the source only when the add succeeds; otherwise it is still
            // ours to free.
            if (source) zip_source_free(source);
            message = QString::fromUtf8(zip_strerror(zip.get()));
        } else if (zip_set_file_compression(zip.get(), zip_uint64_t(index),
                                            stored[i] ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0) {
            message = QString::fromUtf8(zip_strerror(zip.get()));
        }
    }
    if (zip && message.isEmpty()) {
        // A successful close has already freed the archive, so the pointer is released rather than
        // discarded a second time. After a failed close it is still alive, and the reset below
        // discards it.
        if (zip_close(zip.get()) == 0)
            zip.release();
        else
            message = QString::fromUtf8(zip_strerror(zip.get()));
    }
    zip.reset();
    zip_error_fini(&error);
    QByteArray out;
    if (message.isEmpty() && zip_source_open(target) == 0) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_source_stat(target, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
            out.resize(qsizetype(stat.size));
            // A short read clears the buffer, which the test after it turns into a message, so no
            // partial Zip is returned.
            if (zip_source_read(target, out.data(), stat.size) != zip_int64_t(stat.size)) out.clear();
        }
        zip_source_close(target);
        if (out.isEmpty()) message = QStringLiteral("the file could not be put together.");
    }
    // Drops the reference kept above, and the written buffer with it, so the copy into out has to
    // come first.
    zip_source_free(target);
    if (!message.isEmpty()) return fail(message);
    return out;
}

OpenRaster::Entries OpenRaster::read(const QByteArray& bytes, qint64 maxBytes) {
    Entries result;
    // Starts again from empty Entries, so entries already read do not leave with a refusal.
    auto refuse = [&result](ReadProblem kind, const QString& why) {
        result = Entries();
        result.kind = kind;
        result.problem = why;
        return result;
    };
    const QString damaged = DamagedPictureMessage();
    zip_error_t error;
    zip_error_init(&error);
    // The Zip reads straight from the caller's bytes without owning them; they outlive it, as it
    // closes when this method returns.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    Zip zip(source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr);
    zip_error_fini(&error);
    if (!zip) {
        // A failed open does not take the source, so it is freed here; after a successful one the
        // archive owns it.
        if (source) zip_source_free(source);
        return refuse(ReadProblem::Damaged, damaged);
    }
    // Inflated bytes accepted so far, the mimetype and stack included. With a maxBytes of 100 MB
    // and 60 MB read, an entry of 50 MB is refused.
    qint64 total = 0;
    // One entry whole, bounded by what is left of `maxBytes` and by how far it may inflate; an entry
    // that is missing gives `missing`.
    auto entry = [&](const QString& name, qint64 limit, QByteArray& out) -> ReadProblem {
        const zip_int64_t index = zip_name_locate(zip.get(), name.toUtf8().constData(), 0);
        if (index < 0) return ReadProblem::NotFound;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip.get(), zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            !(stat.valid & ZIP_STAT_COMP_SIZE))
            return ReadProblem::Damaged;
        // Capped before the conversion to signed, as a huge declared size would otherwise turn
        // negative and slip under the limits.
        const qint64 size = qint64(std::min<zip_uint64_t>(stat.size, zip_uint64_t(INT64_MAX)));
        const qint64 packed = qint64(std::min<zip_uint64_t>(stat.comp_size, zip_uint64_t(INT64_MAX)));
        if (size > limit || size > maxBytes - total) return ReadProblem::TooLarge;
        // Beyond 1 MiB the ratio counts: 50 MiB from 400 KiB gives 524288 against 409600 and is
        // refused. Dividing the size, rather than multiplying the packed size, cannot overflow.
        if (size > kBombFloor && size / kMaxInflation > packed) return ReadProblem::TooLarge;
        zip_file_t* file = zip_fopen_index(zip.get(), zip_uint64_t(index), 0);
        if (!file) return ReadProblem::Damaged;
        out.resize(qsizetype(size));
        qint64 done = 0;
        // zip_fread may give fewer bytes than asked, so it is repeated; an end or error before
        // size leaves done short, and the entry counts as damaged.
        while (done < size) {
            const zip_int64_t n = zip_fread(file, out.data() + done, zip_uint64_t(size - done));
            if (n <= 0) break;
            done += n;
        }
        // the data must end where its entry says it does: more is a lie of the header, and refused
        char more = 0;
        const bool whole = done == size && zip_fread(file, &more, 1) == 0;
        // Closed before either result is tested, so the handle is released on the damaged path
        // too.
        const bool closed = zip_fclose(file) == 0;
        if (!whole || !closed) return ReadProblem::Damaged;
        total += size;
        return ReadProblem::None;
    };
    auto say = [&](ReadProblem kind, const QString& name) {
        if (kind == ReadProblem::TooLarge)
            return refuse(
                kind,
                QStringLiteral("The file's %1 inflates to more than the most read (a Zip bomb).").arg(name));
        // By now the mimetype has matched, so a missing entry means a broken OpenRaster file, not
        // some other kind of file.
        if (kind == ReadProblem::NotFound)
            return refuse(ReadProblem::Damaged, QStringLiteral("The OpenRaster file has no %1.").arg(name));
        return refuse(kind, damaged);
    };

    QByteArray mime, xml;
    // Any failure here, even a missing or oversized entry, means not a picture. Trimming allows
    // for a line break after the type.
    if (const ReadProblem kind = entry("mimetype", 64, mime);
        kind != ReadProblem::None || mime.trimmed() != kMimeType)
        return refuse(ReadProblem::NotAPicture,
                      QStringLiteral("It is not a picture, or not a kind of picture this program reads."));
    if (const ReadProblem kind = entry(kStackFile, kMaxStackBytes, xml); kind != ReadProblem::None)
        return say(kind, kStackFile);
    const Stack stack = ReadStack(xml);
    if (!stack.ok) return refuse(ReadProblem::Damaged, damaged);
    result.size = stack.size;
    if (const ReadProblem kind = entry(kMergedFile, maxBytes, result.mergedPng); kind != ReadProblem::None)
        return say(kind, kMergedFile);
    if (stack.tavikPair) {
        for (const auto& [name, out] :
             {std::pair{kPictureFile, &result.picturePng}, std::pair{kGlowsFile, &result.glowsPng}})
            if (const ReadProblem kind = entry(name, maxBytes, *out); kind != ReadProblem::None)
                return say(kind, name);
        const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const QString name = QString::fromUtf8(zip_get_name(zip.get(), zip_uint64_t(i), 0));
            // Folder entries end in a slash and hold no data; skipping them also keeps the bare
            // prefix from becoming an extra with an empty key.
            if (!name.startsWith(kExtrasFolder) || name.endsWith(QLatin1Char('/'))) continue;
            QByteArray extra;
            if (const ReadProblem kind = entry(name, maxBytes, extra); kind != ReadProblem::None)
                return say(kind, name);
            // Removes the prefix encode() added, so the entry tavik/log comes back under the key
            // log.
            result.extras.insert(name.mid(int(qstrlen(kExtrasFolder))), extra);
        }
    }
    return result;
}
