#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "canvas_format.h"
#include "changed_rect.h"
#include "edit_history.h"
#include "glow_layer.h"
#include "glow_settings.h"
#include "glow_stroke.h"
#include "kept_file.h"
#include "painting_log.h"
#include "prepared_glow.h"
#include "prepared_mask.h"

// The painting document: the picture being painted on and everything that changes it. It holds the
// picture as read, the glows painted on it since the last new background or refresh (their layer and
// the strokes it is painted from), the canvas (min(255, picture + glows): what is shown and saved), the
// mask the masked glow takes its shape from, the undo history, the painting log, and the glow and mask
// made ready for a drag.
//
// Every change goes through it: a press in the window and an entry of a replayed painting log end in
// the same call, so a replay paints what the window painted by construction. Views listen to its
// signals and read the canvas; they keep no copy of their own.
class PaintingDocument : public QObject {
    Q_OBJECT

public:
    // The least the window shows of a picture, in pixels: the picture box's inner area in its classic
    // layout. A smaller picture lies at the top-left of an area this large (shownRect()), a black margin
    // beside it: what is painted on that margin shows there, but is not part of the picture, and costs
    // only the glow layer's tiles where it glows (marginRow()).
    static constexpr QSize kBox{411, 272};
    // The canvas format (canvas_format.h).
    static constexpr QImage::Format kCanvasFormat = ::kCanvasFormat;
    static constexpr QImage::Format kCanvasFormatWithAlpha = ::kCanvasFormatWithAlpha;

    explicit PaintingDocument(QObject* parent = nullptr);

    // The picture as read (in the canvas format), the file it came from, and the canvas: the picture at
    // its own size with what was painted on it (before any picture, a black canvas of kBox).
    const QImage& picture() const { return m_picture; }
    const QString& picturePath() const { return m_path; }
    // What the picture's file held besides its pixels (profile, metadata, depth, how it was encoded), as
    // the picture files gave it (PictureFile::of()).
    const KeptFile& pictureFile() const { return m_file; }
    bool hasAlpha() const { return m_canvas.format() == kCanvasFormatWithAlpha; }
    const QImage& canvas() const { return m_canvas; }
    // The picture's own rectangle: the canvas's, what is saved, copied and replayed.
    QRect pictureRect() const { return QRect(QPoint(0, 0), m_pictureSize); }
    // The canvas as painted, at the picture's own size: what is saved or copied. Meant to be saved or
    // copied at once: painting on the canvas while it lives costs a copy of the canvas.
    QImage ownSize() const { return OwnSize(m_canvas, pictureRect()); }
    // What is shown and painted on: the canvas and, where the picture is smaller than kBox, the margin
    // beside it up to kBox across and down (the picture's rectangle where not boxed). Stamps, their
    // reach, the changes signalled and stampedCopy() are in its pixels, the canvas's where they meet.
    QRect shownRect() const { return QRect(QPoint(0, 0), m_shownSize); }
    // The pixels of row `y` of shownRect() from `x0` up to `x1`, beyond the canvas, into `out`: black with
    // what glows there. Safe to call from several threads at once while nothing paints.
    void marginRow(int y, int x0, int x1, std::uint32_t* out) const { m_layer.readRow(y, x0, x1, out); }
    // Whether there is a margin beside smaller pictures (the default, the window's box). Off, as in a
    // replay, which has no box, the picture is all there is. For the pictures set after.
    void setBoxed(bool boxed) { m_boxed = boxed; }
    // `image`'s top-left `rect` sharing its rows where it can: `image` itself where it is that size.
    static QImage OwnSize(const QImage& image, const QRect& rect);
    // The canvas as the picture alone makes it, never painted on: what the glows lie over. Null where the
    // picture is not kept apart (setKeepsPicture(false)).
    const QImage& pictureCanvas() const { return m_base; }
    // The part of shownRect() that may differ from the picture as first drawn (and black, beside it).
    QRect paintedArea() const { return m_painted; }

    enum class Change { NewPicture, Refreshed, Refused };
    // Shows a picture read from `path`, without any painting. The same
    // file read again at the same size is a refresh, which the painting log records; any other picture
    // starts the log again. Inside an edit, undo brings back the canvas replaced. Refused, the document
    // unchanged and `problem` saying why in words for the user, where there is not the memory for it.
    Change setPicture(QImage picture, const QString& path, const KeptFile& file = {}, QString* problem = nullptr);
    // Takes the painting away: the painted area is put back from the picture as first drawn, which costs
    // what was painted, not the whole picture. Does nothing where the picture is not kept.
    void refresh();
    // Whether the next pictures are kept apart from the canvas, as first drawn (the default): for refresh
    // and to be shown. Off, an opaque picture is painted in place, saving a copy of it: for a replay
    // whose log never refreshes (undo needs no picture: the history keeps what each edit painted over).
    // A picture with transparency is kept all the same: its alpha is put back from it after each stamp.
    void setKeepsPicture(bool keeps) { m_keepsPicture = keeps; }

    // The mask: its pure-white pixels are the masked glow's shape. `hash` is its content hash when known.
    void setMask(const QImage& mask, const QString& hash = {});
    const QImage& mask() const { return m_mask; }
    const mdlTavik::PreparedMask& preparedMask() const { return m_preparedMask; }

    // The pixels of shownRect() a stamp at (x, y) may change (not clipped to it).
    QRect reachOf(const GlowSettings& glow, float x, float y) const;
    // Paints one glow at (x, y), in canvas pixels (fractional when the view is zoomed), onto the canvas
    // and the glow layer (which alone holds what glows on the margin), as a stamp of the stroke under way (a new stroke where none is, or where the
    // glow or mask is another). Nothing is painted where memory for it runs short: then `problem` says so.
    mdlTavik::ChangedRect stamp(const GlowSettings& glow, float x, float y, QString* problem = nullptr);

    // What the pointer did on the picture, in canvas pixels: a press, a move with the left button held,
    // the release. A stroke runs from press to release, one edit to undo; a press whose release went
    // elsewhere (a warning box) ends that stroke first, and a left-button move with no stroke under way
    // starts one. `glow` is what the window read from its fields for this point, nothing where they are
    // bad (the stroke goes on without a stamp); `beforeStamp`, when given, runs inside the stroke just
    // before its stamp (the window's "Refresh on each click" reloads there, so undo takes the reload
    // back with the stroke). False where the stamp could not be painted; `problem` says why.
    bool press(const std::optional<GlowSettings>& glow, float x, float y,
               const std::function<void()>& beforeStamp = {}, QString* problem = nullptr);
    bool moveTo(const std::optional<GlowSettings>& glow, float x, float y,
                const std::function<void()>& beforeStamp = {}, QString* problem = nullptr);
    void release() { endEdit(); }

    // The strokes since the last new background or refresh, oldest first. Where the picture is not kept
    // (setKeepsPicture(false)) they are listed but there is no layer, and they cannot be edited.
    const QList<GlowStroke>& strokes() const { return m_strokes; }
    // The glow layer: the sum of the visible strokes, over shownRect().
    const GlowLayer& glows() const { return m_layer; }
    // The layer over the picture, at the picture's own size, black where no glow is (what glows on the
    // margin is not part of it); null (and `problem` says why) when memory for it runs short.
    QImage glowsImage(QString* problem = nullptr) const { return m_layer.image(pictureRect(), problem); }
    // The canvas as the picture alone makes it, at the picture's own size; null where it is not kept.
    QImage pictureOwnSize() const { return OwnSize(m_base, pictureRect()); }
    // Puts a layer and its strokes (as a layered file holds them) over the picture shown: the canvas
    // becomes min(255, picture + glows). `glows` is of the picture's size (what glows on the margin
    // beside it is painted again from `strokes`) or of shownRect()'s, as older files held it, the margin
    // in it. False, with nothing changed,
    // where the picture is not kept, the size differs or memory runs short; `problem` says which.
    bool setGlows(const QImage& glows, const QList<GlowStroke>& strokes, QString* problem = nullptr);

    // Edits of a past stroke (`index` into strokes()), each one edit to undo and one entry of the log. The
    // part of the canvas the stroke reaches, before and after, is painted again from the picture and the
    // edited strokes: exactly what painting the edited list from the start gives. False, with nothing
    // changed, where there is no such stroke, the picture is not kept or memory runs short; `problem`
    // says which.
    bool deleteStroke(int index, QString* problem = nullptr);
    // Moves every stamp of it by (dx, dy) canvas pixels.
    bool moveStroke(int index, int dx, int dy, QString* problem = nullptr);
    // Gives it another glow: colour, radius, steps and kind; a masked glow takes the document's mask.
    bool restyleStroke(int index, const GlowSettings& glow, QString* problem = nullptr);
    bool setStrokeVisible(int index, bool visible, QString* problem = nullptr);
    // What a stamp at (x, y) would paint, onto a copy of `part` of shownRect() (the margin in it as it is
    // shown, opaque); the canvas is untouched.
    // The copy lies in a buffer the document keeps for the next call (a preview moves often, and its
    // part may be many megabytes, which the allocator would otherwise map afresh each time): it is valid
    // until the next call or releasePreview().
    QImage stampedCopy(const GlowSettings& glow, float x, float y, const QRect& part);
    // Gives that buffer back, when the preview is turned off.
    void releasePreview();

    // Edits, what undo undoes: a stroke, or a reload. An edit still open is ended by undo and redo.
    // `name` says what it is, as Undo and Redo name it (history().undoName()); strokes and their edits
    // are named by the document.
    void beginEdit(const QString& name = QStringLiteral("Edit"));
    void endEdit();
    bool isEditOpen() const { return m_history.isOpen(); }
    // Puts back the state before the last edit, or after the edit undone last. False when there is none,
    // or when it could not be put back; then `problem` says why and the canvas is as it was.
    bool undo(QString* problem = nullptr);
    bool redo(QString* problem = nullptr);
    const EditHistory& history() const { return m_history; }
    // While off, edits cannot be undone and forget the history before them (a replay with no undo ahead).
    void setRecordsHistory(bool records) { m_history.setRecording(records); }
    // At most this many steps are kept to undo (0: no limit but the bound in bytes).
    void setHistoryStepLimit(int steps) { m_history.setStepLimit(steps); }

    // What changed the canvas since the last new picture, to paint it again elsewhere.
    const PaintingLog& log() const { return m_log; }
    void setKeepsLog(bool keeps) { m_keepsLog = keeps; }

    // Whether the canvas holds painting not saved: changed since the last new picture or markSaved()
    // (undoing back to that state counts as saved).
    bool hasUnsavedPainting() const { return m_history.stateId() != m_savedState; }
    void markSaved();

signals:
    // Pixels of shownRect() in `area` changed: of the canvas, of the margin, or both.
    void canvasChanged(const QRect& area);
    // The whole canvas was replaced, perhaps by one of another size.
    void canvasReplaced();
    // Undo or redo put back another picture (and path).
    void pictureRestored();
    void maskChanged();
    // Whether painting is saved may have changed: an edit ended, was undone or redone, or was saved.
    void stateChanged();
    // The list of strokes changed: one added or grown, edited, or the list replaced (a new picture, a
    // refresh, undo or redo).
    void strokesChanged();

private:
    EditHistory::Background background() const { return {m_picture, m_path, m_file}; }
    EditHistory::Glows glowsState() const { return {m_layer, m_strokes, m_glowsRevision}; }
    // Starts the list of strokes and the layer again, for a canvas of `size` (no layer where the picture
    // is not kept).
    void clearGlows(QSize size);
    void addToStroke(const GlowSettings& glow, float x, float y);
    // The layer over `area` as the visible strokes of `strokes` paint it, from black; null where memory
    // runs short. Its top-left is `area`'s rounded down to even pixels, so that a stamp at a half-pixel
    // position lands on the pixels it lands on in the canvas; `origin` says where that is.
    QImage paintedFrom(const QList<GlowStroke>& strokes, const QRect& area, QPoint& origin) const;
    // Replaces the strokes by `edited`, painting `area` again from them: one edit, logged as `entry`.
    bool applyEdit(QList<GlowStroke> edited, const QRect& area, const PaintingLog::Entry& entry,
                   QString* problem);
    bool editable(int index, QString* problem) const;
    bool pointer(bool press, const std::optional<GlowSettings>& glow, float x, float y,
                 const std::function<void()>& beforeStamp, QString* problem);
    // The margin: shownRect() beside the picture and below it, where it is not empty.
    QList<QRect> marginParts() const;
    // shownRect() for a canvas of `size`.
    QSize shownSizeOf(QSize size) const { return m_boxed ? size.expandedTo(kBox) : size; }
    // The pixels of `area` of shownRect() into `to` from `at`: the canvas's and the margin's.
    void copyShown(QImage& to, QPoint at, const QRect& area) const;
    // Puts the picture's alpha back over `area` of `image` (the canvas, or a copy of it from `at`).
    void keepAlpha(QImage& image, const QRect& area, QPoint at = {}) const;
    void logStep(PaintingLog::Entry::Op op);
    const mdlTavik::PreparedGlow& preparedGlow(const GlowSettings& glow);
    void changed(const QRect& area);
    void apply(const EditHistory::Restore& restore);
    // Undo or redo (`op`), logged as it.
    bool step(PaintingLog::Entry::Op op, QString* problem);

    QImage m_picture;
    QSize m_pictureSize;  // kept where the picture itself is not
    QSize m_shownSize;
    bool m_boxed = true;
    QString m_path;
    KeptFile m_file;
    QImage m_base;  // the canvas as the picture makes it, never painted on
    QImage m_canvas;
    QRect m_painted;
    GlowLayer m_layer;
    QList<GlowStroke> m_strokes;
    bool m_strokeOpen = false;  // whether the next stamp may add to the last stroke
    QRect m_editArea;           // what the stamps of the edit under way may have lit
    quint64 m_glowsRevision = 0;

    QImage m_mask;
    QString m_maskHash;  // worked out when a masked stamp is first logged
    mdlTavik::PreparedMask m_preparedMask;
    quint64 m_maskGeneration = 0;  // another with every new mask
    // the glow the last stamp painted, made ready for its settings
    GlowSettings m_glowSettings;
    quint64 m_glowMask = 0;
    bool m_glowReady = false;
    mdlTavik::PreparedGlow m_glow;
    mdlTavik::PreparedGlow m_layerGlow;  // the same with a larger table, for the layer's tiles

    std::vector<uchar> m_previewBuffer;


    EditHistory m_history;
    PaintingLog m_log;
    bool m_keepsLog = true;
    bool m_keepsPicture = true;
    quint64 m_savedState = 0;
};
