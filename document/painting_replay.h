#pragma once

#include <QImage>

#include "painting_document.h"
#include "painting_log.h"

// Paints a painting log again: its entries applied in order to a document, as the window applied them
// when it recorded the log. The same stamps at the same picture positions (clipped as any stamp is, on a
// picture of another size), the same refreshes, undos and redos.
namespace painting_replay {

// Applies every entry of `log` to `document`. History is kept only for edits that a later undo or redo
// in the log can reach; after the last of those, edits keep nothing.
void Apply(const PaintingLog& log, PaintingDocument& document);

// The canvas `log` paints onto `picture`: painted in place where the log never refreshes and nothing
// else shares the picture. Null where the picture makes no canvas; then `problem` says why.
QImage Replay(const PaintingLog& log, QImage picture, QString* problem = nullptr);

}  // namespace painting_replay
