#pragma once

#include <QImage>
#include <QString>

// A picture kept at 16 bits a channel (PictureFile::deep) under the glows painted on its 8-bit canvas.
namespace deep_picture {

// `deep` (RGBX64 or RGBA64, straight) with `glows` (the glow layer at its size, 8 bits a channel) added:
// each colour channel min(65535, value + 257 x glow), alpha as it is, so the picture's own values stay
// where no glow is and, reduced to 8 bits (v / 257 rounded), each channel is min(255, its reduction +
// glow), the canvas's own. `glows` null stands for none. Checked against `shown`, the canvas as painted at
// the same size (RGBX8888 or RGBA8888): null, `problem` saying why in words for the user, where a pixel
// of the result would not reduce to it (the glows are not those painted, or `deep` is not the picture
// under them) or memory runs short.
QImage Painted(const QImage& deep, const QImage& glows, const QImage& shown, QString* problem = nullptr);

}  // namespace deep_picture
