#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <deque>
#include <optional>

// Undo and redo for the background box's canvas, in canvas pixels. An edit (a stroke from press to
// release, or a reload that erases the painting) is bracketed by begin() and end(). Before each stamp the
// window says which part of the canvas the stamp may change (aboutToPaint); the history keeps the pixels
// there as they were, a tile at a time and once per tile, so an edit costs what it touches, not the
// whole canvas. Before the canvas is replaced whole (a reload, a new picture) it keeps the old canvas
// itself, which nothing paints on any more, without copying it.
//
// The history is bounded by its size in bytes; the oldest edits go first.
class EditHistory {
public:
    static constexpr qsizetype kDefaultLimit = qsizetype(256) * 1024 * 1024;
    static constexpr int kTile = 128;

    // The stored background picture and the path it was loaded from.
    struct Background {
        QImage picture;
        QString path;
    };
    // A part of the canvas to put back.
    struct Tile {
        QPoint at;
        QImage pixels;
    };
    // What to put back: a whole canvas, or tiles of it; and the background where the edit changed it.
    struct Restore {
        QImage canvas;
        QList<Tile> tiles;
        std::optional<Background> background;
    };

    explicit EditHistory(qsizetype limitBytes = kDefaultLimit) : m_limit(limitBytes) {}
    ~EditHistory();

    void begin(const Background& background);
    bool isOpen() const { return m_open; }
    // Before a stamp that may change `area` of `canvas`.
    void aboutToPaint(const QImage& canvas, const QRect& area);
    // Before `canvas` is replaced by another.
    void aboutToReplace(const QImage& canvas);
    // Records the edit begun last, unless nothing changed. Clears what could be redone.
    void end(const QImage& canvas, const Background& background);

    std::optional<Restore> undo();
    std::optional<Restore> redo();
    bool canUndo() const { return !m_done.empty(); }
    bool canRedo() const { return !m_undone.empty(); }
    int undoCount() const { return int(m_done.size()); }
    // What the history holds now: tiles still being packed count at their full size.
    qsizetype bytes() const;
    // Names the canvas's state: the same after undoing back to it, another after any new edit.
    quint64 stateId() const { return m_done.empty() ? m_oldestState : m_done.back().id; }

private:
    // The tiles of one side of a step, packed (zstd) on a worker thread as soon as the step is recorded.
    class PackedTiles {
    public:
        PackedTiles() = default;
        explicit PackedTiles(QList<Tile> tiles);
        bool isEmpty() const { return m_places.isEmpty(); }
        // Waits for the packing if it is still running.
        QList<Tile> unpack() const;
        // Waits for the packing, if it is still running.
        void waitUntilPacked() const;
        qsizetype bytes() const;

    private:
        // the tiles' rows one after another, packed, or as they are where packing failed
        struct Bytes {
            QByteArray data;
            bool packed = false;
        };
        QList<QRect> m_places;
        QImage::Format m_format = QImage::Format_Invalid;
        qsizetype m_raw = 0;
        QFuture<Bytes> m_packed;
    };
    struct Step {
        quint64 id = 0;  // the state this step leads to
        QImage wholeBefore, wholeAfter;
        PackedTiles before, after;
        std::optional<Background> backgroundBefore, backgroundAfter;
        qsizetype bytes() const;
    };
    void trim();

    qsizetype m_limit;
    quint64 m_nextId = 1;
    quint64 m_oldestState = 0;  // the state before the oldest step kept
    bool m_open = false;
    // the edit under way
    Background m_backgroundSnapshot;
    QImage m_replaced;                // the canvas as it was before it was first replaced
    QHash<qint64, QImage> m_touched;  // tile index -> its pixels before the edit
    QSize m_touchedCanvas;            // the canvas size the tiles belong to
    std::deque<Step> m_done;
    std::deque<Step> m_undone;
};
