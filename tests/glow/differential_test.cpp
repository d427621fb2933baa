// The engine against the literal reference on thousands of random cases: masks, backgrounds, pointer
// positions (whole, half and other fractions, near and beyond every edge), colours and radii.
#include <gtest/gtest.h>

#include <random>

#include "image.h"
#include "masked_glow.h"
#include "prepared_glow.h"
#include "prepared_mask.h"
#include "radial_glow.h"
#include "reference_glow.h"
#include "test_pictures.h"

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
