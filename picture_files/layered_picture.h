#pragma once

#include <QString>

#include "painting_document.h"
#include "picture_reader.h"
#include "picture_saver.h"

// A document as a layered file keeps it, and back: the picture under the glows, the glow layer, and
// the strokes it is painted from, carried as a painting log that paints each visible stroke once (and
// hides the hidden ones), with the masks it used.
namespace layered_picture {

// The name the strokes' log is carried under in a layered file's program data; its masks lie beside it
// as kStrokesLog + ".masks/<hash>.png".
inline const QString kStrokesLog = QStringLiteral("painting-log.json");

// What a layered save of `document` writes beside its canvas. Empty layers (the canvas then stands for
// the picture, under black glows) where the document does not keep its picture apart; `problem` says why
// where memory ran short.
PictureSaver::Layers LayersOf(const PaintingDocument& document, QString* problem = nullptr);

// What a save of `document` as `format` (PictureSaver::formatFor) writes beside its canvas: the layers
// for a layered kind, the glow layer alone (its tiles shared) for a picture written at 16 bits
// (PictureSaver::bitsWritten), else nothing. Empty, `problem` saying why, where memory ran short.
PictureSaver::Layers LayersToSave(const PaintingDocument& document, const QByteArray& format,
                                  QString* problem = nullptr);

// Puts the glows of a layered file of Tavik's (loaded.layerGlows) over the document, whose picture is
// already loaded.layerPicture: with the strokes of its log where the log paints exactly that layer on
// that picture, else the layer alone, its strokes not editable. False, nothing changed, where the layer
// could not be put there (`problem` says why).
bool Restore(PaintingDocument& document, const LoadedPicture& loaded, QString* problem = nullptr);

}  // namespace layered_picture
