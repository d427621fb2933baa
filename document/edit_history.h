#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>

#include "glow_layer.h"
#include "glow_stroke.h"
#include "kept_file.h"

// Undo and redo for a canvas, in canvas pixels. An edit (a stroke from press to release, or a reload that
// erases the painting) is bracketed by begin() and end(). Before each stamp the document says which part
// of the canvas the stamp may change (aboutToPaint); the history keeps the pixels there as they were, a
// tile at a time and once per tile, and of each tile only the part the stamps reached, so an edit
// costs what it touches, not the whole canvas nor whole tiles. Before the
// canvas is replaced whole (a new picture) it keeps the old canvas itself, which nothing paints on any
// more, without copying it.
//
// The history is bounded by its size in bytes; the oldest edits go first, the newest always stays. Its
// bookkeeping costs the same for every edit however many it holds, so a long session (or a replayed
// log of many thousand edits) takes time in proportion to its edits.
class EditHistory {
public:
    static constexpr qsizetype kDefaultLimit = qsizetype(256) * 1024 * 1024;
    static constexpr int kTile = 128;

    // The stored background picture, the path it was loaded from and what its file held besides.
    struct Background {
        QImage picture;
        QString path;
        KeptFile file;
    };
    // The glow layer and the strokes it is painted from, as one value: copies share their tiles and
    // strokes. `revision` names them: another after every change.
    struct Glows {
        GlowLayer layer;
        QList<GlowStroke> strokes;
        quint64 revision = 0;
    };
    // A part of the canvas to put back.
    struct Tile {
        QPoint at;
        QImage pixels;
    };
    // What to put back: a whole canvas, or tiles of it; and the background and the glows where the edit
    // changed them.
    struct Restore {
        QImage canvas;
        QList<Tile> tiles;
        std::optional<Background> background;
        std::optional<Glows> glows;
    };

    explicit EditHistory(qsizetype limitBytes = kDefaultLimit);
    ~EditHistory();
    EditHistory(const EditHistory&) = delete;
    EditHistory& operator=(const EditHistory&) = delete;

    // `name` says what the edit is, as an editor's Undo and Redo name it ("Stroke", "Reload").
    void begin(const Background& background, const Glows& glows, const QString& name = {});
    void begin(const Background& background) { begin(background, Glows()); }
    bool isOpen() const { return m_open; }
    // Before a stamp that may change `area` of `canvas`.
    void aboutToPaint(const QImage& canvas, const QRect& area);
    // Before `canvas` is replaced by another.
    void aboutToReplace(const QImage& canvas);
    // Records the edit begun last, unless nothing changed. Clears what could be redone.
    void end(const QImage& canvas, const Background& background, const Glows& glows);
    void end(const QImage& canvas, const Background& background) { end(canvas, background, Glows()); }

    // While off, edits keep nothing and cannot be undone: an edit that may have changed the canvas
    // forgets every step before it, whose pixels no longer follow from it. On at first.
    void setRecording(bool recording) { m_recording = recording; }
    bool isRecording() const { return m_recording; }
    // At most this many steps are kept, besides the bound in bytes (a replay that knows how far its undos
    // reach keeps no more); 0 for no such limit.
    void setStepLimit(int steps) { m_stepLimit = steps; }

    // The step to put back, or nothing when there is none. When the kept pixels of the step cannot be
    // unpacked, nothing changes and `problem` (if given) says so.
    std::optional<Restore> undo(QString* problem = nullptr);
    std::optional<Restore> redo(QString* problem = nullptr);
    bool canUndo() const { return !m_done.empty(); }
    bool canRedo() const { return !m_undone.empty(); }
    int undoCount() const { return int(m_done.size()); }
    // The names of the edits undo and redo would put back; empty when there is none.
    QString undoName() const { return m_done.empty() ? QString() : m_done.back().name; }
    QString redoName() const { return m_undone.empty() ? QString() : m_undone.back().name; }
    // What the history holds now: tiles still being packed count at their full size.
    qsizetype bytes() const { return m_bytes->load(); }
    // Names the canvas's state: the same after undoing back to it, another after any new edit.
    quint64 stateId() const { return m_done.empty() ? m_oldestState : m_done.back().id; }

private:
    friend struct EditHistoryTestAccess;
    using ByteCount = std::shared_ptr<std::atomic<qsizetype>>;

    // The tiles of one side of a step, packed (zstd) on a worker thread once a newer step follows (the
    // newest stays as it is, ready for an undo at once, and is never packed when it is dropped first).
    // It counts itself in the history's byte count at its full size, and at its packed size once packed.
    class PackedTiles {
    public:
        PackedTiles() = default;
        PackedTiles(QList<Tile> tiles, ByteCount count);
        bool isEmpty() const { return m_places.isEmpty(); }
        void startPacking();
        // Waits for the packing if it is running; nothing when the packed bytes do not unpack.
        std::optional<QList<Tile>> unpack() const;
        // Waits for the packing, if it is running.
        void waitUntilPacked() const;
        bool isPacked() const { return m_places.isEmpty() || (m_started && m_packed.isFinished()); }
        bool isPacking() const { return m_started && !m_packed.isFinished(); }
        qsizetype bytes() const;
        qsizetype rawBytes() const { return m_raw; }

    private:
        friend struct EditHistoryTestAccess;
        // the tiles' rows one after another, packed, or as they are where packing failed
        struct Bytes {
            QByteArray data;
            bool packed = false;
        };
        QList<QRect> m_places;
        QImage::Format m_format = QImage::Format_Invalid;
        qsizetype m_raw = 0;
        QList<Tile> m_tiles;  // until the packing starts
        ByteCount m_count;
        bool m_started = false;
        QFuture<Bytes> m_packed;
    };
    struct Step {
        quint64 id = 0;  // the state this step leads to
        QString name;
        QImage wholeBefore, wholeAfter;
        PackedTiles before, after;
        std::optional<Background> backgroundBefore, backgroundAfter;
        // the glows, where the step changed them; the tiles the layer no longer shares count
        std::optional<Glows> glowsBefore, glowsAfter;
        qsizetype glowBytes = 0;
        // what the step holds besides its packed tiles, which count themselves
        qsizetype ownBytes() const;
        void startPacking();
    };
    std::optional<Restore> restoreOf(const Step& step, bool before, QString* problem) const;
    void push(Step step);
    void packingStarted(Step& step);
    void drop(Step& step);
    void clearUndone();
    void forgetAll();
    void trim();
    // Takes what was packed meanwhile off the packing under way, or all of it, waited for.
    void settlePacking(bool wait);
    // The full size of the tiles still being packed.
    qsizetype bytesStillPacking() const;

    qsizetype m_limit;
    ByteCount m_bytes = std::make_shared<std::atomic<qsizetype>>(0);
    // steps whose tiles may still be being packed, oldest first: waited for only when, over the bound,
    // much of it is still under way
    std::deque<PackedTiles> m_packing;
    double m_packedShare = 1.0;  // what the tiles packed last came to, against their full size
    quint64 m_nextId = 1;
    quint64 m_oldestState = 0;  // the state before the oldest step kept
    bool m_open = false;
    bool m_recording = true;
    int m_stepLimit = 0;
    // the edit under way
    bool m_mayHaveChanged = false;
    QString m_name;
    Background m_backgroundSnapshot;
    Glows m_glowsSnapshot;
    QImage m_replaced;  // the canvas as it was before it was first replaced
    // A tile the edit's stamps reach, in canvas pixels.
    struct TouchedTile {
        QImage pixels;  // `kept` as it was before the edit
        QRect kept;     // the part first reached, or the whole tile
        QRect painted;  // what the stamps may have changed, within `kept`
    };
    QHash<qint64, TouchedTile> m_touched;  // tile index -> the tile
    QSize m_touchedCanvas;                 // the canvas size the tiles belong to
    std::deque<Step> m_done;
    std::deque<Step> m_undone;
};
