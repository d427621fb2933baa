#pragma once

#include <QDeadlineTimer>
#include <QImage>

#include "painting_document.h"
#include "painting_log.h"

// Paints a painting log again: its entries applied in order to a document, as the window applied them
// when it recorded the log. The same stamps at the same picture positions (clipped as any stamp is, on a
// picture of another size), the same refreshes, undos and redos.
namespace painting_replay {

// Applies every entry of `log` to `document`. History is kept only for edits that a later undo or redo
// in the log can reach; after the last of those, edits keep nothing.
// Stops between two entries once `deadline` has passed: true when every entry was applied.
bool Apply(const PaintingLog& log, PaintingDocument& document,
           QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// The picture `log` paints onto `picture`, at its own size (a replay has no box, so no margin beside
// it): painted in place where the log never refreshes and nothing else shares the picture. Null where the picture makes no canvas (then `problem` says why), or where
// `deadline` passed before the log was painted whole (then `problem` is left empty).
QImage Replay(const PaintingLog& log, QImage picture, QString* problem = nullptr,
              QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

}  // namespace painting_replay
