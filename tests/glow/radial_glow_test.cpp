/*
 * Checks StampRadialGlow, which adds a round glow made of nested discs. With n steps, disc i has
 * the rounded radius i * radius / n and the multiplier n - i, so the outermost disc adds nothing.
 * A pixel takes the multiplier of the smallest disc that holds it, and the colour times that
 * multiplier is added with each channel stopping at 255. The ladder tests run the engine and a
 * reference painter against the same tables. The others run the engine alone on clamping, empty
 * results, huge radii and centres far from the picture.
 */
#include "radial_glow.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "image.h"
#include "int_sqrt.h"
#include "reference_glow.h"
#include "test_pictures.h"

using namespace mdlTavik;
using namespace testing_pictures;

namespace {

using RadialStamp = std::function<void(Surface&, float, float, std::uint8_t, std::uint8_t, std::uint8_t,
                                       std::int32_t, std::int32_t)>;

// Gives both painters one signature so a test can loop over them. The engine's ChangedRect is
// dropped here, so tests that need it call StampRadialGlow directly. The table is built on the
// first call and then shared.
const std::vector<std::pair<const char*, RadialStamp>>& Stamps() {
    static const std::vector<std::pair<const char*, RadialStamp>> stamps = {
        {"engine",
         [](Surface& s, float x, float y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::int32_t radius,
            std::int32_t steps) { StampRadialGlow(s, x, y, r, g, b, radius, steps); }},
        {"reference",
         [](Surface& s, float x, float y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::int32_t radius,
            std::int32_t steps) { reference::RadialGlow(s, x, y, r, g, b, radius, steps); }},
    };
    return stamps;
}

// The multiplier is how many times the colour is added to pixels that lie in this disc but in no
// smaller one.
struct Disc {
    int radius, multiplier;
};

}  // namespace

// With colour (1, 1, 1) on black, each pixel shows its multiplier: along the axis it steps down at each
// disc's edge. The ties at 5, 9 and 13 go to the even disc radius; at 29 and 89 the double-precision
// product lies just above the tie.
TEST(RadialGlow, DiscRadiiAndMultipliersFollowTheRoundedLadder) {
    struct Case {
        int radius, steps;
        std::vector<Disc> discs;
    } cases[] = {
        {2, 1, {{2, 0}}},
        {3, 1, {{3, 0}}},
        {4, 2, {{2, 1}, {4, 0}}},
        {5, 2, {{2, 1}, {5, 0}}},
        {7, 3, {{2, 2}, {5, 1}, {7, 0}}},
        {9, 4, {{2, 3}, {4, 2}, {7, 1}, {9, 0}}},
        {10, 5, {{2, 4}, {4, 3}, {6, 2}, {8, 1}, {10, 0}}},
        {13, 6, {{2, 5}, {4, 4}, {6, 3}, {9, 2}, {11, 1}, {13, 0}}},
        {29,
         14,
         {{2, 13},
          {4, 12},
          {6, 11},
          {8, 10},
          {10, 9},
          {12, 8},
          {15, 7},
          {17, 6},
          {19, 5},
          {21, 4},
          {23, 3},
          {25, 2},
          {27, 1},
          {29, 0}}},
    };
    for (const auto& [name, stamp] : Stamps()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " radius " + std::to_string(c.radius));
            Image image(80, 80, 0);
            Surface s = image.surface();
            // Centre (5, 40) leaves room on the 80 x 80 picture for the largest radius, 29, both
            // to the right and upwards.
            stamp(s, 5, 40, 1, 1, 1, c.radius, c.steps);
            // Goes one pixel past the radius to check that nothing is painted outside.
            for (int d = 0; d <= c.radius + 1; ++d) {
                int expected = 0;
                // Walks from the largest disc to the smallest, so the last match is the smallest
                // disc containing d. For radius 7 and d = 4, disc 7 gives 0, disc 5 gives 1 and
                // disc 2 does not match, so 1 is expected.
                for (auto it = c.discs.rbegin(); it != c.discs.rend(); ++it)
                    if (d <= it->radius) expected = it->multiplier;
                EXPECT_EQ(Red(GetPixel(s, 5 + d, 40)), expected) << "distance " << d;
                EXPECT_EQ(Blue(GetPixel(s, 5, 40 - d)), expected) << "distance " << d;
            }
        }
    }
}

// 22 * 89 / 44 is 44.5, which must become 45 here. With 44 instead, the pixel at distance 45 would
// fall into disc 23 and show 21 rather than 22.
TEST(RadialGlow, Radius89HasItsTwentySecondDiscAt45) {
    for (const auto& [name, stamp] : Stamps()) {
        SCOPED_TRACE(name);
        Image image(100, 3, 0);
        Surface s = image.surface();
        stamp(s, 0, 1, 1, 1, 1, 89, 44);
        EXPECT_EQ(Red(GetPixel(s, 45, 1)), 44 - 22);
        EXPECT_EQ(Red(GetPixel(s, 46, 1)), 44 - 23);
    }
}

// Radius 7 in 3 steps gives discs of radius 2, 5 and 7 with multipliers 2, 1 and 0. At the centre
// red is 250 + 10 and green 250 + 30, both clamped to 255, while blue still gains its full 80.
TEST(RadialGlow, DefaultFieldsAddTwiceThenOnceTheColourAndChannelsClampAlone) {
    Image image(30, 30, Rgb(250, 250, 0));
    Surface s = image.surface();
    const ChangedRect changed = StampRadialGlow(s, 15, 15, 5, 15, 40, 7, 3);
    EXPECT_EQ(GetPixel(s, 15, 15), Rgb(255, 255, 80));
    EXPECT_EQ(GetPixel(s, 15 + 2, 15), Rgb(255, 255, 80));
    EXPECT_EQ(GetPixel(s, 15 + 3, 15), Rgb(255, 255, 40));
    EXPECT_EQ(GetPixel(s, 15 + 5, 15), Rgb(255, 255, 40));
    EXPECT_EQ(GetPixel(s, 15 + 6, 15), Rgb(250, 250, 0));
    // The rectangle runs from 15 - 5 to 15 + 5, which is 11 pixels. It follows the radius 5 disc,
    // because the outermost disc adds nothing.
    EXPECT_EQ(changed.x, 10);
    EXPECT_EQ(changed.y, 10);
    EXPECT_EQ(changed.width, 11);
    EXPECT_EQ(changed.height, 11);
}

// A single step has only the outermost disc with multiplier 0, so {2, 1} and {3, 1} paint nothing
// despite a positive radius.
TEST(RadialGlow, PaintsNothingWithoutAStepWorthAddingOrWithANegativeRadius) {
    struct Case {
        int radius, steps;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {-1, 5}, {-100, -3}, {7, -1}, {INT32_MIN, INT32_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.radius) + "/" + std::to_string(c.steps));
        Image image(20, 20, Rgb(3, 4, 5));
        const Image before = image;
        Surface s = image.surface();
        EXPECT_TRUE(StampRadialGlow(s, 10, 10, 50, 60, 70, c.radius, c.steps).isEmpty());
        EXPECT_EQ(image, before);
    }
}

// Beyond radius 181 the narrow products of old overflowed; the same formulas now hold at any radius, and
// only the part of the glow on the surface is visited.
TEST(RadialGlow, HugeRadiusFollowsTheSameFormulasOnTheVisiblePart) {
    const int radius = 100000, steps = 50000;  // disc i has radius exactly 2i
    const int cx = -99800, cy = 138;
    Image image(415, 276, 0);
    Surface s = image.surface();
    const ChangedRect changed = StampRadialGlow(s, float(cx), float(cy), 1, 1, 1, radius, steps);
    int painted = 0;
    for (int py = 0; py < image.height(); ++py) {
        for (int px = 0; px < image.width(); ++px) {
            // The offsets reach about 100000, whose square does not fit in 32 bits.
            const std::int64_t dx = px - cx, dy = py - cy;
            // Disc radii are whole numbers, so a pixel lies in a disc exactly when its distance
            // rounded up does not exceed the radius.
            const auto q = std::int64_t(detail::CeilSqrt(std::uint64_t(dx * dx + dy * dy)));
            // The smallest i with 2i >= q is (q + 1) / 2, and at least 1 because the discs start
            // there. At pixel (0, 138) q is 99800, so i is 49900 and the multiplier is 100.
            const std::int64_t m = q <= radius ? steps - std::max<std::int64_t>(1, (q + 1) / 2) : 0;
            // Asserting stops at the first wrong pixel instead of reporting up to 114540 of them.
            ASSERT_EQ(Red(GetPixel(s, px, py)), std::min<std::int64_t>(255, m)) << px << "," << py;
            if (m > 0) {
                ++painted;
                EXPECT_TRUE(changed.contains(px, py));
            }
        }
    }
    // These bounds make sure the glow's edge really crosses the picture, so that both painted and
    // untouched pixels were compared.
    EXPECT_GT(painted, 10000);
    EXPECT_LT(painted, 415 * 276);

    Image whole(415, 276, 0);
    Surface w = whole.surface();
    // The multipliers here run to hundreds of millions, so even a colour of 1 must clamp to 255
    // rather than wrap.
    const ChangedRect all = StampRadialGlow(w, 207, 138, 0, 0, 1, INT32_MAX, INT32_MAX / 2);
    EXPECT_EQ(all.width, 415);
    EXPECT_EQ(all.height, 276);
    EXPECT_EQ(GetPixel(w, 0, 0), Rgb(0, 0, 255));
    EXPECT_EQ(GetPixel(w, 414, 275), Rgb(0, 0, 255));
}

// Far from the picture only the distances its pixels have may be tabled: from 0 they would need gigabytes.
TEST(RadialGlow, HugeRadiusFarFromThePictureCostsOnlyThePicture) {
    Image image(60, 40, 0);
    Surface s = image.surface();
    // The centre is about 1.1e9 pixels away, still well inside the radius of 2^31 - 1, so the
    // whole picture is lit.
    const ChangedRect all = StampRadialGlow(s, -1.0e9f, -5.0e8f, 0, 0, 1, INT32_MAX, INT32_MAX / 2);
    EXPECT_EQ(all.width, 60);
    EXPECT_EQ(all.height, 40);
    EXPECT_EQ(GetPixel(s, 0, 0), Rgb(0, 0, 255));
    EXPECT_EQ(GetPixel(s, 59, 39), Rgb(0, 0, 255));

    // the edge of a huge glow crossing the picture, 2^30 pixels from its centre: disc i has radius 2i
    Image edge(30, 3, 0);
    Surface e = edge.surface();
    const int radius = 1 << 30, steps = 1 << 29;
    // Floats just below 2^30 are 64 apart, and 128 is a multiple of that, so the cast below loses
    // nothing.
    const int centre = -(radius - 128);  // a float holds it exactly
    StampRadialGlow(e, float(centre), 1, 1, 1, 1, radius, steps);
    for (int px = 0; px < 30; ++px) {
        const std::int64_t q = std::int64_t(px) - centre;  // on the centre row, the distance itself
        const std::int64_t m = q <= radius ? steps - (q + 1) / 2 : 0;
        // The multipliers run from 64 at px 0 down to 49 at px 29. Staying below the clamp lets
        // the next check compare them exactly.
        ASSERT_LT(m, 255);
        EXPECT_EQ(Red(GetPixel(e, px, 1)), m) << px;
    }
}

// C++ leaves converting any of these values to a 32-bit integer undefined, so they have to be
// rejected while still floats. Each is tried as x and as y alone, since one bad coordinate must be
// enough to paint nothing.
TEST(RadialGlow, PointersFarOffOrNotANumberPaintNothing) {
    for (float p :
         {1e12f, -1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        Image image(10, 10, 0);
        const Image before = image;
        Surface s = image.surface();
        EXPECT_TRUE(StampRadialGlow(s, p, 5, 9, 9, 9, INT32_MAX, 1000).isEmpty());
        EXPECT_TRUE(StampRadialGlow(s, 5, p, 9, 9, 9, INT32_MAX, 1000).isEmpty());
        EXPECT_EQ(image, before);
    }
}
