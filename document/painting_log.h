#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>

// What changed the canvas since the last new background, so that it can be painted again exactly on
// this or another picture: each stamp with its settings, each reload, undo and redo, and where the
// window's edits began and ended (which is what undo undoes).
//
// Saved as a JSON file (format "tavik-painting-log"), with the mask pictures the stamps used in a folder
// beside it, named by their content hash (PaintingLogFile reads and writes them):
//   { "format": "tavik-painting-log", "version": 1,
//     "entries": [ {"op": "begin"}, {"op": "stamp", "glow": "masked", "x": 120.0, "y": 80.0,
//                  "red": 5, "green": 15, "blue": 40, "radius": 7, "steps": 3, "mask": "<sha256>"},
//                  {"op": "end"}, {"op": "refresh"}, {"op": "undo"}, {"op": "redo"} ] }
// Positions are the pointer's in picture pixels; "mask" is only on masked stamps, its hash in
// hexadecimal digits of either case. Version 2 adds the edits of a past stroke, which name it by its
// place in the list of strokes since the last new background or refresh (the oldest 0):
//   {"op": "delete", "stroke": 3}, {"op": "move", "stroke": 3, "dx": 1, "dy": -10},
//   {"op": "restyle", "stroke": 3, "glow": "round", "red": ..., "radius": ..., "steps": ...},
//   {"op": "hide", "stroke": 3}, {"op": "show", "stroke": 3}
// A log without edits is written as version 1, which older versions of the program read too.
class PaintingLog {
public:
    static constexpr int kVersion = 2;
    // The largest log read: its parsed entries take several times its size in memory.
    static constexpr qint64 kMaxBytes = qint64(256) * 1024 * 1024;
    // The most entries a log holds (about what kMaxBytes of stamps come to), and the most undos and redos
    // together, each of which may put back a whole canvas: a log past either is refused, not painted.
    static constexpr qsizetype kMaxEntries = 2'000'000;
    static constexpr qsizetype kMaxUndosAndRedos = 100'000;

    struct Entry {
        enum class Op { Begin, End, Stamp, Refresh, Undo, Redo, Delete, Move, Restyle, Hide, Show };
        Op op = Op::Begin;
        std::int32_t stroke = -1;     // the edits: the stroke's place in the list, the oldest 0
        std::int32_t dx = 0, dy = 0;  // a move
        bool masked = false;
        double x = 0, y = 0;
        std::uint8_t red = 0, green = 0, blue = 0;
        std::int32_t radius = 0, steps = 0;
        QString mask;  // the mask's content hash
        bool operator==(const Entry&) const = default;
        // An entry with no stamp settings: begin, end, refresh, undo, redo.
        static Entry Step(Op op) {
            Entry e;
            e.op = op;
            return e;
        }
    };

    void clear() {
        m_entries.clear();
        m_masks.clear();
    }
    void add(const Entry& entry) { m_entries.append(entry); }
    // Keeps the mask picture a masked stamp used; returns its hash. `hash` may be given when known.
    QString keepMask(const QImage& mask, QString hash = {});
    static QString maskHash(const QImage& mask);

    const QList<Entry>& entries() const { return m_entries; }
    const QMap<QString, QImage>& masks() const { return m_masks; }

    // The log as its JSON file holds it; the masks are kept apart (PaintingLogFile).
    QByteArray toJson() const;
    // Gives the mask of a hash: an empty string with `mask` set, or why it cannot be had.
    using MaskReader = std::function<QString(const QString& hash, QImage& mask)>;
    // Reads a log from its JSON file's bytes, whole or not at all: an empty string on success, else why
    // it was refused (damaged, of a version it does not read, too many entries or undos and redos, or a
    // mask that `readMask` could not give).
    QString fromJson(QByteArray bytes, const MaskReader& readMask);

private:
    QList<Entry> m_entries;
    QMap<QString, QImage> m_masks;
};
