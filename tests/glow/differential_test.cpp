// The engine against the literal reference on thousands of random cases: masks, backgrounds, pointer
// positions (whole, half and other fractions, near and beyond every edge), colours and radii.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "image.h"
#include "masked_glow.h"
#include "prepared_glow.h"
#include "prepared_mask.h"
#include "radial_glow.h"
#include "reference_glow.h"
#include "test_pictures.h"
#include "thread_count.h"
#include "tiled_surface.h"

using namespace mdlTavik;
using namespace testing_pictures;

namespace {

class RandomCases {
public:
    explicit RandomCases(std::uint32_t seed) : m_random(seed) {}

    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    Image background(int width, int height) {
        Image image(width, height, 0);
        Surface s = image.surface();
        const bool bright = chance(0.3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                SetPixel(s, x, y, PackColor(channel(bright), channel(bright), channel(bright)));
        return image;
    }

    // Black with white blobs and grey, near-white edges.
    Image mask(int width, int height) {
        Image image(width, height, 0);
        Surface s = image.surface();
        const double white = std::uniform_real_distribution<double>(0.0, 0.5)(m_random);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (chance(white))
                    SetPixel(s, x, y, kPureWhite);
                else if (chance(0.15))
                    SetPixel(s, x, y, PackColor(255, 255, between(200, 254)));
            }
        }
        return image;
    }

    // Pointer coordinate around a surface of `size`, reaching `reach` beyond it.
    float coordinate(int size, int reach) {
        const float whole = float(between(-reach, size + reach));
        switch (between(0, 4)) {
            case 0:
                return whole + 0.5f;
            case 1:
                return whole - 0.5f;
            case 2:
                return whole + float(between(1, 7)) / 8.0f;
            default:
                return whole;
        }
    }

    std::uint8_t color() { return std::uint8_t(chance(0.2) ? between(0, 255) : between(0, 60)); }

private:
    int channel(bool bright) { return bright ? between(200, 255) : between(0, 255); }
    std::mt19937 m_random;
};

void ExpectSame(const Image& engine, const Image& reference, const Image& before,
                const ChangedRect& changed) {
    ASSERT_EQ(engine.width(), reference.width());
    const Surface e = engine.surface(), r = reference.surface(), b = before.surface();
    for (int y = 0; y < engine.height(); ++y) {
        for (int x = 0; x < engine.width(); ++x) {
            ASSERT_EQ(GetPixel(e, x, y), GetPixel(r, x, y)) << "pixel " << x << "," << y;
            if (GetPixel(e, x, y) != GetPixel(b, x, y)) {
                ASSERT_TRUE(changed.contains(x, y)) << "pixel " << x << "," << y;
            }
        }
    }
}

}  // namespace

TEST(Differential, RadialGlowMatchesTheReference) {
    RandomCases random(20261222);
    for (int n = 0; n < 2500; ++n) {
        const int radius = random.chance(0.05) ? random.between(180, 200) : random.between(0, 18);
        int steps = radius / 2;
        if (random.chance(0.3)) steps = random.between(-1, radius + 6);
        if (radius > 100) steps = random.between(1, 8);
        const int width = random.between(1, 40), height = random.between(1, 40);
        const float x = random.coordinate(width, radius + 2), y = random.coordinate(height, radius + 2);
        const std::uint8_t r = random.color(), g = random.color(), b = random.color();
        SCOPED_TRACE("case " + std::to_string(n) + ": radius " + std::to_string(radius) + " steps " +
                     std::to_string(steps) + " at " + std::to_string(x) + "," + std::to_string(y) + " on " +
                     std::to_string(width) + "x" + std::to_string(height));
        const Image before = random.background(width, height);
        Image engine = before, literal = before;
        Surface es = engine.surface(), ls = literal.surface();
        const ChangedRect changed = StampRadialGlow(es, x, y, r, g, b, radius, steps);
        reference::RadialGlow(ls, x, y, r, g, b, radius, steps);
        ExpectSame(engine, literal, before, changed);
        if (HasFatalFailure()) return;
    }
}

TEST(Differential, MaskedGlowMatchesTheReference) {
    RandomCases random(1229);
    for (int n = 0; n < 2500; ++n) {
        const int radius = random.chance(0.05) ? random.between(30, 60) : random.between(0, 10);
        // some masks wide enough for several vectors per row in the distance sweeps
        const bool wide = random.chance(0.15);
        const int maskWidth = wide ? random.between(10, 41) : random.between(1, 9);
        const int maskHeight = wide ? random.between(2, 12) : random.between(1, 9);
        const Image mask = random.mask(maskWidth, maskHeight);
        // Now and then the stamp is told a size other than the mask picture's.
        const int toldWidth = random.chance(0.1) ? random.between(-3, 12) : maskWidth;
        const int toldHeight = random.chance(0.1) ? random.between(-3, 12) : maskHeight;
        const int width = random.between(1, 36), height = random.between(1, 36);
        const float x = random.coordinate(width, radius + maskWidth + 2);
        const float y = random.coordinate(height, radius + maskHeight + 2);
        const std::uint8_t r = random.color(), g = random.color(), b = random.color();
        SCOPED_TRACE("case " + std::to_string(n) + ": radius " + std::to_string(radius) + " mask " +
                     std::to_string(maskWidth) + "x" + std::to_string(maskHeight) + " told " +
                     std::to_string(toldWidth) + "x" + std::to_string(toldHeight) + " at " +
                     std::to_string(x) + "," + std::to_string(y) + " on " + std::to_string(width) + "x" +
                     std::to_string(height));
        const Image before = random.background(width, height);
        Image engine = before, literal = before;
        Surface es = engine.surface(), ls = literal.surface();
        const ChangedRect changed =
            StampMaskedGlow(es, mask.surface(), toldWidth, toldHeight, x, y, r, g, b, std::int16_t(radius));
        reference::MaskedGlow(ls, mask.surface(), toldWidth, toldHeight, x, y, r, g, b, std::int16_t(radius));
        ExpectSame(engine, literal, before, changed);
        if (HasFatalFailure()) return;
        // the prepared mask, which always counts the whole picture, where the told size is the picture's
        if (toldWidth == maskWidth && toldHeight == maskHeight) {
            Image prepared = before;
            Surface ps = prepared.surface();
            const ChangedRect preparedChanged =
                StampMaskedGlow(ps, PreparedMask(mask.surface()), x, y, r, g, b, std::int16_t(radius));
            ExpectSame(prepared, literal, before, preparedChanged);
            if (HasFatalFailure()) return;
        }
    }
}

// Photo-sized glows: long rows that the vector loops and the column-by-column classes run through many
// times, and a mask far larger than the small cases'. The reference is slow, so there are only a few.
TEST(Differential, PhotoSizedGlowsMatchTheReference) {
    RandomCases random(6000);
    const Image before = random.background(900, 700);
    const Image bigMask = random.mask(260, 150);
    struct Case {
        const char* name;
        float x, y;
        int radius, steps;
        bool masked;
    } cases[] = {
        {"round, centred", 450, 350, 300, 150, false},
        // two offsets on one pixel, each of over 127 steps: their sum must stop at full strength
        {"round, half a pixel, strengths past 127", 200.5f, 350, 300, 150, false},
        // the same down a column: two rows' strengths summed for one pixel row
        {"round, half a pixel in y, strengths past 127", 450, 350.5f, 300, 150, false},
        {"round, half a pixel both ways, strengths past 127", 450.5f, 350.5f, 300, 150, false},
        {"round, at a corner, many steps", 2, 697, 420, 400, false},
        {"round, far left, few steps", -200, 300, 500, 7, false},
        {"masked, radius 60", 300, 250, 60, 0, true},
        {"masked, over the bottom right", 760, 610, 45, 0, true},
        // the masked glow's half positions go through the same sums, with strengths past 127 too
        {"masked, half a pixel in x, strengths past 127", 300.5f, 250, 200, 0, true},
        {"masked, half a pixel in y, strengths past 127", 300, 250.5f, 200, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image engine = before, literal = before;
        Surface es = engine.surface(), ls = literal.surface();
        ChangedRect changed;
        if (c.masked) {
            changed = StampMaskedGlow(es, PreparedMask(bigMask.surface()), c.x, c.y, 3, 5, 7,
                                      std::int16_t(c.radius));
            reference::MaskedGlow(ls, bigMask.surface(), bigMask.width(), bigMask.height(), c.x, c.y, 3, 5, 7,
                                  std::int16_t(c.radius));
        } else {
            changed = StampRadialGlow(es, c.x, c.y, 1, 2, 3, c.radius, c.steps);
            reference::RadialGlow(ls, c.x, c.y, 1, 2, 3, c.radius, c.steps);
        }
        ExpectSame(engine, literal, before, changed);
        if (HasFatalFailure()) return;
    }
}

// A glow prepared for a drag paints what the stamps paint (which the tests above hold to the
// reference): whole and half positions, near and beyond every edge, both kinds.
TEST(Differential, PreparedGlowsPaintWhatTheStampsPaint) {
    RandomCases random(2412);
    for (int n = 0; n < 1500; ++n) {
        const bool masked = random.chance(0.5);
        const int radius = random.chance(0.1) ? random.between(40, 90) : random.between(0, 14);
        const int steps = random.chance(0.2) ? random.between(-1, radius + 3) : radius / 2;
        const Image mask = random.mask(random.between(1, 12), random.between(1, 9));
        const PreparedMask prepared(mask.surface());
        const int width = random.between(1, 60), height = random.between(1, 50);
        const float x = random.coordinate(width, radius + 14), y = random.coordinate(height, radius + 10);
        const std::uint8_t r = random.color(), g = random.color(), b = random.color();
        SCOPED_TRACE("case " + std::to_string(n) + (masked ? ": masked" : ": round") + " radius " +
                     std::to_string(radius) + " at " + std::to_string(x) + "," + std::to_string(y));
        const PreparedGlow glow = masked ? PreparedGlow::Masked(prepared, r, g, b, std::int16_t(radius))
                                         : PreparedGlow::Radial(r, g, b, radius, steps);
        // every glow here that paints anything is small enough for a table, so the table path is tested
        const bool paints = (r | g | b) != 0 && radius >= 0 && (masked ? prepared.hasWhite() : steps >= 2);
        EXPECT_EQ(glow.hasTable(), paints);
        const Image before = random.background(width, height);
        Image once = before, twice = before;
        Surface o = once.surface(), t = twice.surface();
        const ChangedRect direct = masked ? StampMaskedGlow(o, prepared, x, y, r, g, b, std::int16_t(radius))
                                          : StampRadialGlow(o, x, y, r, g, b, radius, steps);
        const ChangedRect changed = glow.stamp(t, x, y);
        ExpectSame(twice, once, before, changed);
        if (HasFatalFailure()) return;
        (void)direct;
    }
}

// With more steps than twice the radius the last disc that adds anything reaches the radius itself, so
// the prepared round glow's outermost table row paints too (radius 3 with 20 steps lights the pixels
// three above and below the centre), which the cases above, at most radius + 3 steps, never ask for.
TEST(Differential, PreparedRoundGlowsKeepTheirOuterRowWhenStepsPassTwiceTheRadius) {
    for (int radius = 1; radius <= 24; ++radius) {
        for (const int steps : {2 * radius + 1, 3 * radius, 5 * radius + 2, 20}) {
            SCOPED_TRACE("radius " + std::to_string(radius) + " steps " + std::to_string(steps));
            const PreparedGlow glow = PreparedGlow::Radial(1, 1, 1, radius, steps);
            ASSERT_TRUE(glow.hasTable());
            // black, so that a strength of one shows; the glow whole on it, and cut by its top edge
            const Image before(2 * radius + 9, 2 * radius + 9, 0);
            for (const float y : {float(radius + 4), 2.0f}) {
                Image once = before, twice = before;
                Surface o = once.surface(), t = twice.surface();
                StampRadialGlow(o, float(radius + 4), y, 1, 1, 1, radius, steps);
                const ChangedRect changed = glow.stamp(t, float(radius + 4), y);
                ExpectSame(twice, once, before, changed);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// A round glow too big for the default table, prepared with a larger one (as a glow painted into tiles
// is), paints what the stamp paints, on tiles around its centre and far out.
TEST(Differential, ALargerTableThanTheDefaultPaintsWhatTheStampPaints) {
    const std::int32_t radius = 1500, steps = 750;
    const PreparedGlow plain = PreparedGlow::Radial(40, 30, 20, radius, steps);
    const PreparedGlow larger = PreparedGlow::Radial(40, 30, 20, radius, steps, std::int64_t(8) << 20);
    ASSERT_FALSE(plain.hasTable());
    ASSERT_TRUE(larger.hasTable());
    RandomCases random(77);
    for (const float dx : {0.0f, -37.0f, 700.0f, 1380.0f, -1499.0f}) {
        SCOPED_TRACE(dx);
        const Image before = random.background(64, 48);
        Image table = before, stamped = before;
        Surface t = table.surface(), s = stamped.surface();
        const ChangedRect fromTable = larger.stamp(t, 20.0f + dx, 30.0f - dx / 2);
        StampRadialGlow(s, 20.0f + dx, 30.0f - dx / 2, 40, 30, 20, radius, steps);
        ExpectSame(table, stamped, before, fromTable);
    }
}

namespace {

// An image cut into tiles of its own, each with its own rows (a stride wider than the tile, so a
// run that passed a tile's edge would land on pixels no one reads back), and put back together.
class Tiles {
public:
    // `leftOut(column, row)`: a tile given to the stamp without pixels, as one it is known not to change.
    template <class LeftOut>
    Tiles(const Image& whole, std::int32_t tileWidth, std::int32_t tileHeight, LeftOut leftOut)
        : m_width(whole.width()), m_height(whole.height()), m_tileWidth(tileWidth), m_tileHeight(tileHeight) {
        const std::int32_t columns = (m_width + tileWidth - 1) / tileWidth;
        const std::int32_t rows = (m_height + tileHeight - 1) / tileHeight;
        const Surface from = whole.surface();
        std::vector<Surface> given;
        for (std::int32_t r = 0; r < rows; ++r) {
            for (std::int32_t c = 0; c < columns; ++c) {
                const std::int32_t w = std::min(tileWidth, m_width - c * tileWidth);
                const std::int32_t h = std::min(tileHeight, m_height - r * tileHeight);
                m_pixels.emplace_back(std::size_t(h) * std::size_t(w + kSpare), kGuard);
                std::uint32_t* const pixels = m_pixels.back().data();
                for (std::int32_t y = 0; y < h; ++y)
                    std::copy(from.row(r * tileHeight + y) + c * tileWidth,
                              from.row(r * tileHeight + y) + c * tileWidth + w,
                              pixels + std::size_t(y) * std::size_t(w + kSpare));
                m_own.emplace_back(pixels, w, h, w + kSpare);
                given.push_back(leftOut(c, r) ? Surface() : m_own.back());
            }
        }
        m_surface = TiledSurface(m_width, m_height, tileWidth, tileHeight, std::move(given));
    }
    const TiledSurface& surface() const { return m_surface; }

    // The tiles as one image (those left out as they were); false where a pixel beside a tile's own was
    // written.
    bool join(Image& whole) const {
        whole = Image(m_width, m_height, 0);
        Surface to = whole.surface();
        for (std::size_t i = 0; i < m_own.size(); ++i) {
            const Surface& t = m_own[i];
            const std::int32_t c = std::int32_t(i % std::size_t(m_surface.columns()));
            const std::int32_t r = std::int32_t(i / std::size_t(m_surface.columns()));
            for (std::int32_t y = 0; y < t.height(); ++y) {
                std::copy(t.row(y), t.row(y) + t.width(), to.row(r * m_tileHeight + y) + c * m_tileWidth);
                for (std::int32_t s = 0; s < kSpare; ++s)
                    if (t.row(y)[t.width() + s] != kGuard) return false;
            }
        }
        return true;
    }

private:
    static constexpr std::int32_t kSpare = 3;
    static constexpr std::uint32_t kGuard = 0x00123456u;
    std::int32_t m_width, m_height, m_tileWidth, m_tileHeight;
    std::vector<std::vector<std::uint32_t>> m_pixels;
    std::vector<Surface> m_own;
    TiledSurface m_surface;
};

}  // namespace

// A glow stamped onto tiles paints, tile by tile, the literal glow on the one surface they make up:
// round and masked, with and without a table, at whole, half and other positions, over the tiles' and
// the surface's edges, onto tiles of several even widths and heights (the last column and row cut short),
// square and not; each tile
// says where it changed, and a tile the glow is said not to change (left out) is one the literal glow
// leaves as it was.
TEST(Differential, StampsOntoTilesPaintTheLiteralGlowOfTheWholeSurface) {
    RandomCases random(128);
    for (int n = 0; n < 1200; ++n) {
        const bool masked = random.chance(0.4);
        const int radius = random.chance(0.15) ? random.between(30, 70) : random.between(0, 16);
        const int steps = random.chance(0.2) ? random.between(-1, radius + 3) : radius / 2 + 1;
        const Image mask = random.mask(random.between(1, 12), random.between(1, 9));
        const PreparedMask prepared(mask.surface());
        // now and then no table, so each tile is stamped on its own
        const bool table = !random.chance(0.25);
        const std::int32_t tileWidth = 2 * random.between(1, 12);
        const std::int32_t tileHeight = random.chance(0.5) ? tileWidth : 2 * random.between(1, 12);
        const int width = random.between(1, 90), height = random.between(1, 70);
        const float x = random.coordinate(width, radius + 14), y = random.coordinate(height, radius + 10);
        const std::uint8_t r = random.color(), g = random.color(), b = random.color();
        SCOPED_TRACE("case " + std::to_string(n) + (masked ? ": masked" : ": round") + " radius " +
                     std::to_string(radius) + " steps " + std::to_string(steps) + " at " + std::to_string(x) +
                     "," + std::to_string(y) + " on " + std::to_string(width) + "x" + std::to_string(height) +
                     " in tiles of " + std::to_string(tileWidth) + "x" + std::to_string(tileHeight) +
                     (table ? "" : ", no table"));
        const PreparedGlow glow = masked ? PreparedGlow::Masked(prepared, r, g, b, std::int16_t(radius))
                                 : table ? PreparedGlow::Radial(r, g, b, radius, steps)
                                         : PreparedGlow::Radial(r, g, b, radius, steps, 0);
        if (!table && masked) continue;  // a masked glow this small always has its table
        const Image before = random.background(width, height);
        Image literal = before;
        Surface l = literal.surface();
        if (masked)
            reference::MaskedGlow(l, mask.surface(), mask.width(), mask.height(), x, y, r, g, b,
                                  std::int16_t(radius));
        else
            reference::RadialGlow(l, x, y, r, g, b, radius, steps);
        // the tiles the glow cannot change are given without pixels, as the layer gives them; the literal
        // glow must leave them as they were
        auto leftOut = [&](std::int32_t c, std::int32_t row) {
            const ChangedRect tile{c * tileWidth, row * tileHeight,
                                   std::min(tileWidth, width - c * tileWidth),
                                   std::min(tileHeight, height - row * tileHeight)};
            return !glow.mayChange(x, y, tile);
        };
        const Tiles tiles(before, tileWidth, tileHeight, leftOut);
        const std::vector<ChangedRect> changed = glow.stamp(tiles.surface(), x, y);
        ASSERT_EQ(changed.size(), tiles.surface().count());
        Image joined;
        ASSERT_TRUE(tiles.join(joined)) << "a pixel beside a tile was written";
        const Surface j = joined.surface(), e = literal.surface(), o = before.surface();
        for (int py = 0; py < height; ++py) {
            for (int px = 0; px < width; ++px) {
                ASSERT_EQ(GetPixel(j, px, py), GetPixel(e, px, py)) << "pixel " << px << "," << py;
                const std::size_t tile =
                    std::size_t(py / tileHeight) * std::size_t(tiles.surface().columns()) +
                    std::size_t(px / tileWidth);
                if (GetPixel(j, px, py) != GetPixel(o, px, py)) {
                    ASSERT_TRUE(changed[tile].contains(px % tileWidth, py % tileHeight))
                        << "pixel " << px << "," << py;
                }
            }
        }
    }
}

// Photo-sized: a big round glow's rows cut at many tiles' edges on the engine's threads (rows of very
// different lengths in a corner), its rows above and below the centre from one table row, and a big
// masked one, against the literal glows; bright ones
// too, whose rows hold one increment over hundreds of pixels (the core, where every channel is at 255),
// added without their table there, onto the tiles and onto the one surface.
TEST(Differential, BigStampsOntoTilesPaintTheLiteralGlow) {
    RandomCases random(4000);
    const Image before = random.background(700, 520);
    const Image bigMask = random.mask(120, 90);
    Image block(150, 110, 0);  // a solid mask, whose window rows are one increment over it
    Surface blockPixels = block.surface();
    for (int y = 10; y < 100; ++y)
        for (int x = 10; x < 140; ++x) SetPixel(blockPixels, x, y, kPureWhite);
    struct Case {
        const char* name;
        float x, y;
        int radius, steps;
        const Image* mask;  // null for a round glow
        std::uint8_t red, green, blue;
    } cases[] = {
        {"round, centred", 350, 260, 300, 150, nullptr, 1, 2, 3},
        {"round, centre near the top", 333, 7, 400, 200, nullptr, 1, 2, 3},
        {"round, centre below the picture", 120, 700, 330, 40, nullptr, 1, 2, 3},
        {"round, half a pixel", 351.5f, 259, 280, 140, nullptr, 1, 2, 3},
        {"round, centre on the top-left corner", 0, 0, 450, 225, nullptr, 1, 2, 3},
        {"round, bright, centred", 350, 260, 300, 150, nullptr, 90, 40, 200},
        {"round, bright, centre left of the picture", -61, 131, 290, 145, nullptr, 30, 20, 40},
        {"masked, centred", 300, 250, 60, 0, &bigMask, 3, 5, 7},
        {"masked, half a pixel in y", 290, 240.5f, 70, 0, &bigMask, 3, 5, 7},
        {"masked, bright, a solid mask", 263, 197, 90, 0, &block, 40, 90, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreparedMask prepared = c.mask ? PreparedMask(c.mask->surface()) : PreparedMask();
        const PreparedGlow glow = c.mask ? PreparedGlow::Masked(prepared, c.red, c.green, c.blue,
                                                                std::int16_t(c.radius))
                                         : PreparedGlow::Radial(c.red, c.green, c.blue, c.radius, c.steps);
        ASSERT_TRUE(glow.hasTable());
        Image literal = before;
        Surface l = literal.surface();
        if (c.mask)
            reference::MaskedGlow(l, c.mask->surface(), c.mask->width(), c.mask->height(), c.x, c.y, c.red,
                                  c.green, c.blue, std::int16_t(c.radius));
        else
            reference::RadialGlow(l, c.x, c.y, c.red, c.green, c.blue, c.radius, c.steps);
        // on as many threads as may be, and on a few counts that share the rows out unevenly
        for (const int threads : {0, 1, 2, 3, 5}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            SetThreadCount(threads);
            // wider than tall, as the layer's
            const Tiles tiles(before, 128, 32, [](std::int32_t, std::int32_t) { return false; });
            glow.stamp(tiles.surface(), c.x, c.y);
            SetThreadCount(0);
            Image joined;
            ASSERT_TRUE(tiles.join(joined));
            EXPECT_TRUE(joined == literal);
        }
        Image whole = before;
        Surface w = whole.surface();
        const ChangedRect changed = glow.stamp(w, c.x, c.y);
        ExpectSame(whole, literal, before, changed);
    }
}
