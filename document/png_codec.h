#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// PNG written with libpng straight from the canvas's rows: RGB for an opaque RGBX8888 picture (the
// fourth byte skipped by libpng itself), RGBA for an RGBA8888 one, its colour profile written in.
struct PngSettings {
    int zlibLevel = 2;            // measured: the best time for a size within a tenth of level 6's
    int filters = 0x08 | 0x10;    // PNG_FILTER_SUB | PNG_FILTER_UP: chosen per row, as measured
};

QByteArray EncodePng(const QImage& picture, const QByteArray& iccProfile, const PngSettings& settings,
                     QString* problem);
