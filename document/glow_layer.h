#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "canvas_format.h"
#include "prepared_glow.h"

// The glows painted since the last new background or refresh, kept apart from the picture: their sum,
// 8 bits a channel, clamped at 255, in tiles of canvas pixels. A tile is kept only where a glow
// brightened a pixel of it, and once trimmed only its part that is not black; what is not kept is
// black. What the document shows is min(255, picture + layer) in every channel, which equals painting
// the glows onto the picture itself, as every glow only adds and every channel clamps at 255.
//
// Copies share their tiles (each tile is a QImage): a copy costs a pointer per tile, and a tile painted
// on afterwards is copied then, once. The history keeps the layer as it was this way.
class GlowLayer {
public:
    // Both even, so that a tile's origin moves a stamp at a half-pixel position onto the same pixels
    // moved. Wider than tall: a big glow's rows are added piece by piece, a piece a tile they pass, and
    // at 128 x 128 the radius-1000 glow in a corner took a tenth longer than in tiles twice as wide.
    static constexpr int kTileWidth = 256;
    static constexpr int kTileHeight = 64;
    // The tiles' pixels are the engine's 0xFFBBGGRR words, as the canvas's are.
    static constexpr QImage::Format kFormat = kCanvasFormat;
    // The largest table of increments (in pixels) a round glow painted into the tiles is made with: one
    // worked out tile by tile costs several times the pixels it changes (each tile works out its own
    // part of the glow, where a whole picture shares each row among four quadrants), one added from a
    // table about what it changes. About 38 MB at most, for a glow of radius 3464.
    static constexpr std::int64_t kTablePixels = std::int64_t(24) * 1024 * 1024;

    GlowLayer() = default;
    // A black layer of `size` canvas pixels: no tile yet.
    explicit GlowLayer(QSize size);

    QSize size() const { return m_size; }
    QRect rect() const { return QRect(QPoint(0, 0), m_size); }
    bool isEmpty() const;
    // Memory the tiles kept take.
    qsizetype bytes() const;
    // Memory of the tiles this layer keeps that `other` does not share, their table included.
    qsizetype bytesNotIn(const GlowLayer& other) const;

    // Paints `glow` at canvas position (x, y) into the tiles meeting `area` (where it reaches), as the
    // engine paints it on one surface. A tile not kept is made black first and kept only if the stamp
    // changed something. False, with nothing changed and `problem` saying why, when a tile could not be
    // made. The tiles stay whole until trim().
    bool paint(const QRect& area, const mdlTavik::PreparedGlow& glow, float x, float y,
               QString* problem = nullptr);
    // Keeps, of each tile meeting `area`, only the part that is not black (at the end of a stroke).
    void trim(const QRect& area);
    // Sets `area` of the layer to `pixels`, whose pixel `from` lands on the area's top-left, trimmed.
    // False, with nothing changed, when a tile could not be made.
    bool setPixels(const QRect& area, const QImage& pixels, QPoint from = {}, QString* problem = nullptr);
    // min(255, picture + layer) over `area` of `canvas`, `base` the canvas as the picture alone makes it
    // (both of the layer's size). The fourth byte of each pixel is the base's.
    void compose(QImage& canvas, const QImage& base, const QRect& area) const;

    // The whole layer as one picture, black where no glow is; null when it cannot be had.
    QImage image(QString* problem = nullptr) const { return image(rect(), problem); }
    // The same of `area` of it alone (clipped to the layer).
    QImage image(const QRect& area, QString* problem = nullptr) const;
    // The pixels of row `y` from `x0` up to `x1` (within the layer) into `out`: opaque black where no
    // glow is. Safe to call from several threads at once while nothing paints.
    void readRow(int y, int x0, int x1, std::uint32_t* out) const;
    // The layer that `glows` is (of the layer's size: black where no glow is), kept only where not
    // black. Nothing changes and `problem` says why where memory runs short or the size is another.
    bool setImage(const QImage& glows, QString* problem = nullptr);

private:
    // A tile's pixels that are kept, `at` their top-left within the tile; null pixels where all black.
    struct Tile {
        QImage pixels;
        QPoint at;
    };
    int columns() const { return (m_size.width() + kTileWidth - 1) / kTileWidth; }
    // The columns c0 .. c1 and rows r0 .. r1 of tiles that a rectangle within the layer meets.
    struct TileSpan {
        int c0, c1, r0, r1;
    };
    static TileSpan tilesMeeting(const QRect& within);
    QRect tileRect(int column, int row) const;
    QRect tileRect(qsizetype index) const { return tileRect(int(index % columns()), int(index / columns())); }
    // The whole tile of its own, ready to be painted on; null where memory runs short.
    static QImage whole(const Tile& tile, QSize size);
    static Tile trimmed(QImage whole);

    QSize m_size;
    QList<Tile> m_tiles;  // row by row
};
