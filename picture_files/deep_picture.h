#pragma once

#include <QImage>
#include <QString>
#include <functional>

#include "glow_layer.h"

// A picture kept at 16 bits a channel (PictureFile::deep) under the glows painted on its 8-bit canvas.
namespace deep_picture {

// A 16-bit picture as the PNG and TIFF encoders take it, one row at a time, so that the picture they
// write is never made whole beside the one it comes from.
struct Rows {
    int width = 0;
    int height = 0;
    bool alpha = false;
    // Row y's samples into `out`: four a pixel (red, green, blue, then alpha, or 65535 for an opaque
    // picture), `width` pixels. Called from several threads at once, each row at least once, in no
    // order. False where the row cannot be made: the encoding stops and fails with `refusal`.
    std::function<bool(int y, quint16* out)> row;
    QString refusal;
    bool isNull() const { return width <= 0 || height <= 0 || !row; }
};

// `deep` (RGBX64 or RGBA64, straight) with `glows` (the glow layer at its size, 8 bits a channel) added,
// row by row: each colour channel min(65535, value + 257 x glow), alpha as it is, so the picture's own
// values stay where no glow is and, reduced to 8 bits (v / 257 rounded), each channel is min(255, its
// reduction + glow), the canvas's own. `glows` null stands for none. Each row is checked against `shown`,
// the canvas as painted at the same size (RGBX8888 or RGBA8888): a row with a pixel that would not reduce
// to it (the glows are not those painted, or `deep` is not the picture under them) is refused, and so
// the encoding. The rows share the three images' pixels. Null, `problem` saying why in words for the
// user, where the images do not fit together at all or memory runs short.
Rows Painted(const QImage& deep, const QImage& glows, const QImage& shown, QString* problem = nullptr);
// The same with the glows read from `layer` a row at a time, the picture at its top left (a layer
// reaching past the picture, over the box's margin, is read within the picture alone). The rows share
// the layer's tiles, so they are read as they were when this was called.
Rows Painted(const QImage& deep, const GlowLayer& layer, const QImage& shown, QString* problem = nullptr);

}  // namespace deep_picture
