#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <deque>
#include <optional>

// Undo and redo for what the background picture box shows. An edit (a stroke from press to release, or
// a reload that erases the painting) is bracketed by begin() and end(); end() keeps only the rectangle
// of pixels that changed, before and after, plus the stored background when the edit replaced it. The
// history is bounded by its size in bytes; the oldest edits go first.
class EditHistory {
public:
    static constexpr qsizetype kDefaultLimit = qsizetype(256) * 1024 * 1024;

    // The stored background picture and the path it was loaded from.
    struct Background {
        QImage picture;
        QString path;
    };
    // What to put back: pixels at `area`, and the background where the edit changed it.
    struct Restore {
        QRect area;
        QImage pixels;
        std::optional<Background> background;
    };

    explicit EditHistory(qsizetype limitBytes = kDefaultLimit) : m_limit(limitBytes) {}

    void begin(const QImage& canvas, const Background& background);
    bool isOpen() const { return m_open; }
    // Records the edit begun last, unless nothing changed. Clears what could be redone.
    void end(const QImage& canvas, const Background& background);

    std::optional<Restore> undo();
    std::optional<Restore> redo();
    bool canUndo() const { return !m_done.empty(); }
    bool canRedo() const { return !m_undone.empty(); }
    int undoCount() const { return int(m_done.size()); }
    qsizetype bytes() const { return m_bytes; }

private:
    struct Step {
        QRect area;
        QImage before, after;
        std::optional<Background> backgroundBefore, backgroundAfter;
        qsizetype bytes() const;
    };
    void trim();

    qsizetype m_limit;
    qsizetype m_bytes = 0;
    bool m_open = false;
    QImage m_snapshot;
    Background m_backgroundSnapshot;
    std::deque<Step> m_done;
    std::deque<Step> m_undone;
};
