/*
 * Turns a painting log into JSON bytes and back, and keeps the mask pictures its entries use under
 * a SHA-256 hash of their pixels. Entries hold only that hash, so stamps with the same mask share
 * one picture. toJson writes the entries without the pictures; fromJson fetches each distinct one
 * through its callback. It parses into local containers and replaces the log's own at the very
 * end, so a refused log leaves the old content as it was.
 */
#include "painting_log.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <optional>
#include <utility>

namespace {

const char* const kFormat = "tavik-painting-log";

// The pixels a mask's hash is taken of. Logs already written name their masks by this hash, so it is the
// log's own format, fixed: it is the canvas's today, but does not follow it.
constexpr QImage::Format kHashedMaskFormat = QImage::Format_RGBX8888;

// The hash of a mask's pixels as the glow reads them: its size, then each pixel's colour bits.
QString MaskHash(const QImage& mask) {
    const QImage pixels = mask.convertToFormat(kHashedMaskFormat);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The size goes in first so that pictures with the same run of pixels but another shape
    // differ: 2 by 8 and 4 by 4 both hold 16 pixels.
    const qint32 size[2] = {pixels.width(), pixels.height()};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(size), sizeof size));
    // An image already in this format may come back with its own row stride, so each row adds only
    // its width * 4 pixel bytes, 12 for a width of 3, and no padding.
    for (int y = 0; y < pixels.height(); ++y)
        hash.addData(
            QByteArrayView(reinterpret_cast<const char*>(pixels.constScanLine(y)), pixels.width() * 4));
    return QString::fromLatin1(hash.result().toHex());
}

// Each kind of entry and its name in the file.
constexpr std::pair<PaintingLog::Entry::Op, const char*> kOpNames[] = {
    {PaintingLog::Entry::Op::Begin, "begin"},     {PaintingLog::Entry::Op::End, "end"},
    {PaintingLog::Entry::Op::Stamp, "stamp"},     {PaintingLog::Entry::Op::Refresh, "refresh"},
    {PaintingLog::Entry::Op::Undo, "undo"},       {PaintingLog::Entry::Op::Redo, "redo"},
    {PaintingLog::Entry::Op::Delete, "delete"},   {PaintingLog::Entry::Op::Move, "move"},
    {PaintingLog::Entry::Op::Restyle, "restyle"}, {PaintingLog::Entry::Op::Hide, "hide"},
    {PaintingLog::Entry::Op::Show, "show"},
};

// The entries that edit a past stroke, which only version 2 has.
bool IsEdit(PaintingLog::Entry::Op op) {
    using Op = PaintingLog::Entry::Op;
    // toJson writes `stroke` and raises the version for these alone, so a new kind of edit left
    // out here would lose its stroke in the file.
    return op == Op::Delete || op == Op::Move || op == Op::Restyle || op == Op::Hide || op == Op::Show;
}

// The entries that carry a glow's settings.
bool HasGlow(PaintingLog::Entry::Op op) {
    return op == PaintingLog::Entry::Op::Stamp || op == PaintingLog::Entry::Op::Restyle;
}

// A kind missing from kOpNames gets an empty name, which fromJson would refuse as unknown.
QString OpName(PaintingLog::Entry::Op op) {
    for (const auto& [kind, name] : kOpNames)
        if (kind == op) return QString::fromLatin1(name);
    return {};
}

std::optional<PaintingLog::Entry::Op> OpNamed(const QString& name) {
    for (const auto& [kind, known] : kOpNames)
        if (name == QLatin1String(known)) return kind;
    return std::nullopt;
}

// A whole number within [lo, hi] from a JSON value, or nothing.
bool WholeWithin(const QJsonValue& v, double lo, double hi, double& out) {
    // `out` is changed even when the range test fails, so callers use it only after true. With 0
    // to 255, 7.0 passes while 7.5, -1 and 256 fail, which makes the callers' later casts to
    // integer types exact.
    if (!v.isDouble()) return false;
    out = v.toDouble();
    return std::isfinite(out) && out == std::floor(out) && out >= lo && out <= hi;
}

}  // namespace

QString PaintingLog::maskHash(const QImage& mask) { return MaskHash(mask); }

QString PaintingLog::keepMask(const QImage& mask, QString hash) {
    // A given hash is taken as it stands, which saves hashing the pixels again; it has to be the
    // one maskHash gives for this picture.
    if (hash.isEmpty()) hash = MaskHash(mask);
    if (!m_masks.contains(hash)) m_masks.insert(hash, mask.convertToFormat(QImage::Format_RGB32));
    return hash;
}

namespace {

// A mask's name is its hash: exactly 64 hexadecimal digits, so it can only name a file in the masks folder.
bool IsMaskName(const QString& name) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex.match(name).hasMatch();
}

}  // namespace

QByteArray PaintingLog::toJson() const {
    QJsonArray entries;
    bool edits = false;
    for (const Entry& e : m_entries) {
        QJsonObject o{{"op", OpName(e.op)}};
        if (IsEdit(e.op)) {
            // One edit anywhere makes the whole file version 2: begin, stamp, end is written as 1,
            // and a hide after them makes it 2.
            edits = true;
            o.insert("stroke", e.stroke);
            if (e.op == Entry::Op::Move) o.insert("dx", e.dx), o.insert("dy", e.dy);
        }
        if (HasGlow(e.op)) {
            o.insert("glow", e.masked ? "masked" : "round");
            if (e.op == Entry::Op::Stamp) o.insert("x", e.x), o.insert("y", e.y);
            o.insert("red", e.red), o.insert("green", e.green), o.insert("blue", e.blue);
            o.insert("radius", e.radius), o.insert("steps", e.steps);
            if (e.masked) o.insert("mask", e.mask);
        }
        entries.append(o);
    }
    const QJsonObject root{{"format", kFormat}, {"version", edits ? kVersion : 1}, {"entries", entries}};
    return QJsonDocument(root).toJson();
}

QString PaintingLog::fromJson(QByteArray bytes, const MaskReader& readMask) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Drops this function's hold on the text before the entries are built, so the two need not be
    // in memory together if the caller moved the bytes in.
    bytes.clear();
    const QString damaged = QStringLiteral("The painting log is damaged: %1");
    if (error.error != QJsonParseError::NoError) return damaged.arg(error.errorString());
    // Anything but an object at the top gives an empty one here, which the format check then
    // refuses.
    const QJsonObject root = document.object();
    if (root.value("format").toString() != QLatin1String(kFormat))
        return damaged.arg("it is not a Tavik painting log");
    double version = 0;
    if (!root.value("version").isDouble()) return damaged.arg("its version is missing");
    // A number that is no whole version, such as 0 or 1.5, gets this message; 3 passes here and is
    // refused below as newer.
    if (!WholeWithin(root.value("version"), 1, 1e9, version))
        return QStringLiteral("The painting log's version (%1) is not a version this program reads.")
            .arg(root.value("version").toDouble());
    if (version > kVersion)
        return QStringLiteral(
                   "The painting log was made by a newer Tavik (version %1; this one reads version %2).")
            .arg(version)
            .arg(kVersion);
    if (!root.value("entries").isArray()) return damaged.arg("it has no entries");

    QList<Entry> entries;
    QMap<QString, QImage> masks;
    const QJsonArray list = root.value("entries").toArray();
    if (list.size() > kMaxEntries)
        return QStringLiteral("The painting log has too many entries: %1; the most read is %2.")
            .arg(list.size())
            .arg(kMaxEntries);
    qsizetype undosAndRedos = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // An element that is no object becomes an empty one, whose empty op is of no known kind.
        const QJsonObject o = list[i].toObject();
        const QString op = o.value("op").toString();
        const QString where = QStringLiteral("entry %1").arg(i + 1);
        Entry e;
        const std::optional<Entry::Op> kind = OpNamed(op);
        if (!kind) return damaged.arg(where + " is of no known kind");
        e.op = *kind;
        if ((e.op == Entry::Op::Undo || e.op == Entry::Op::Redo) && ++undosAndRedos > kMaxUndosAndRedos)
            return QStringLiteral("The painting log has too many undos and redos: more than %1.")
                .arg(kMaxUndosAndRedos);
        if (IsEdit(e.op)) {
            double stroke = 0, dx = 0, dy = 0;
            if (version < 2) return damaged.arg(where + " is of no known kind");
            if (!WholeWithin(o.value("stroke"), 0, INT32_MAX, stroke))
                return damaged.arg(where + " names no stroke");
            if (e.op == Entry::Op::Move && (!WholeWithin(o.value("dx"), INT32_MIN, INT32_MAX, dx) ||
                                            !WholeWithin(o.value("dy"), INT32_MIN, INT32_MAX, dy)))
                return damaged.arg(where + " is not a whole move");
            e.stroke = std::int32_t(stroke), e.dx = std::int32_t(dx), e.dy = std::int32_t(dy);
        }
        if (HasGlow(e.op)) {
            const QString glow = o.value("glow").toString();
            const bool stamp = e.op == Entry::Op::Stamp;
            double r = 0, g = 0, b = 0, radius = 0, steps = 0;
            // Positions may be fractions, so x and y need only be numbers. Steps may be negative,
            // and a masked glow's radius ends at 32767 where a round one's may go up to INT32_MAX.
            if ((glow != "masked" && glow != "round") || (stamp && !o.value("x").isDouble()) ||
                (stamp && !o.value("y").isDouble()) || !WholeWithin(o.value("red"), 0, 255, r) ||
                !WholeWithin(o.value("green"), 0, 255, g) || !WholeWithin(o.value("blue"), 0, 255, b) ||
                !WholeWithin(o.value("radius"), 0, INT32_MAX, radius) ||
                !WholeWithin(o.value("steps"), INT32_MIN, INT32_MAX, steps) ||
                (glow == "masked" && radius > INT16_MAX))
                return damaged.arg(where + (stamp ? " is not a whole stamp" : " is not a whole glow"));
            e.masked = glow == "masked";
            if (stamp) e.x = o.value("x").toDouble(), e.y = o.value("y").toDouble();
            e.red = std::uint8_t(r), e.green = std::uint8_t(g), e.blue = std::uint8_t(b);
            e.radius = std::int32_t(radius), e.steps = std::int32_t(steps);
            if (e.masked) {
                // a hash is the same in either case; its file is named in small letters
                e.mask = o.value("mask").toString();
                if (!IsMaskName(e.mask)) return damaged.arg(where + " names no mask");
                e.mask = e.mask.toLower();
                // Each distinct mask is read once: ten stamps with one hash call readMask for the
                // first alone. Its refusal is passed on unchanged.
                if (!masks.contains(e.mask)) {
                    QImage mask;
                    if (const QString refusal = readMask(e.mask, mask); !refusal.isEmpty()) return refusal;
                    // The same format as keepMask stores, so a loaded log holds its masks as a
                    // recorded one does.
                    masks.insert(e.mask, mask.convertToFormat(QImage::Format_RGB32));
                }
            }
        }
        entries.append(e);
    }
    m_entries = entries;
    m_masks = masks;
    return {};
}
