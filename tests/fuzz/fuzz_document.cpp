// The document's fuzz target: bytes from the fuzzer are decoded as a picture, which then goes where a
// picture read by the window or a replay goes: onto the document's canvas, under a round and a masked
// glow, through an undo and a redo, and out again as the bytes of a saved file, read back. None of it may
// crash or touch memory it does not own; a picture is painted on whole or refused with a reason.
#include <cstddef>
#include <cstdint>

#include "layered_picture.h"
#include "painting_document.h"
#include "picture_reader.h"
#include "picture_saver.h"
#include "quiet_application.h"

namespace {

// Pictures larger than this are put on the canvas and refused or painted once, in place, but not undone
// or encoded: a fuzz run would spend its time copying and compressing them, not finding faults.
constexpr qint64 kMaxWholePixels = 1024 * 1024;

QImage Mask() {
    QImage mask(24, 16, QImage::Format_RGBX8888);
    mask.fill(Qt::black);
    for (int y = 4; y < 12; ++y)
        for (int x = 3; x < 21; ++x) mask.setPixel(x, y, qRgb(255, 255, 255));
    return mask;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    LoadedPicture loaded = DecodePicture(bytes, 2000);
    if (!loaded.ok()) return 0;
    const QSize pictureSize = loaded.picture.size();
    // the canvas is the picture's own size; the window shows it on the box's margin where smaller
    const QSize canvas = pictureSize.expandedTo(PaintingDocument::kBox);
    const bool whole = qint64(pictureSize.width()) * pictureSize.height() <= kMaxWholePixels;
    PaintingDocument document;
    document.setKeepsPicture(whole);
    QString problem;
    const PaintingDocument::Change change =
        document.setPicture(std::move(loaded.picture), QStringLiteral("fuzzed"), loaded.file, &problem);
    // refused with a reason, the document as it was, or painted on whole
    if ((change == PaintingDocument::Change::Refused) == problem.isEmpty()) __builtin_trap();
    if (change == PaintingDocument::Change::Refused) {
        if (document.canvas().size() != PaintingDocument::kBox || !document.picture().isNull())
            __builtin_trap();
        return 0;
    }
    if (document.canvas().size() != pictureSize || document.shownRect().size() != canvas ||
        qint64(pictureSize.width()) * pictureSize.height() > kMaxPixels)
        __builtin_trap();
    if (!whole) {
        if (document.stamp({false, 40, 20, 10, 30, 12}, 10.5f, 10.5f).isEmpty()) __builtin_trap();
        return 0;
    }

    // a glow at the picture's middle and one across its far corner, where the canvas is clipped
    const float middleX = pictureSize.width() / 2.0f, middleY = pictureSize.height() / 2.0f;
    document.beginEdit();
    const auto round = document.stamp({false, 40, 20, 10, 30, 12}, middleX, middleY);
    document.setMask(Mask());
    document.stamp({true, 5, 30, 60, 9, 0}, float(canvas.width()) - 3.5f, float(canvas.height()) - 2.5f);
    document.endEdit();
    if (round.isEmpty() ||
        !document.shownRect().contains(QRect(round.x, round.y, round.width, round.height)))
        __builtin_trap();
    const QImage painted = document.canvas();
    if (!document.undo() || !document.redo() || document.canvas() != painted) __builtin_trap();

    // saved as its own kind where the program writes it, else as PNG, and read back whole; a 16-bit
    // picture with its glows added to its own values
    QByteArray format = loaded.file.format;
    if (PictureSaver::formatFor(QStringLiteral("x.") + QString::fromLatin1(format)).isEmpty()) format = "png";
    QString report;
    const QByteArray saved = PictureSaver::encode(painted, format, PictureFile::of(document.pictureFile()), &report,
                                                  &problem, layered_picture::LayersToSave(document, format));
    if (saved.isEmpty() == problem.isEmpty()) __builtin_trap();
    if (saved.isEmpty()) return 0;
    const LoadedPicture again = DecodePicture(saved, 20000);
    if (!again.ok() || again.picture.size() != pictureSize) __builtin_trap();
    // kept at 16 bits, it is read back as it was painted
    if (PictureSaver::bitsWritten(format, PictureFile::of(document.pictureFile())) == 16 &&
        (again.file.deep.isNull() || again.picture != painted))
        __builtin_trap();
    return 0;
}
