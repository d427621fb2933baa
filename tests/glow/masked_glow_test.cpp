/*
 * Checks StampMaskedGlow, which adds a glow to a picture around the pure white pixels of a mask. A
 * pixel at city-block distance d from the nearest white pixel gains the colour times (radius - d),
 * each channel stopping at 255, and nothing once d reaches the radius. The tests build a small
 * mask, stamp it through an Image's surface, then compare single pixels or the whole picture,
 * along with the returned ChangedRect. The last test holds the PreparedMask overload to the same
 * results as the call that takes a mask surface and size.
 */
#include "masked_glow.h"

#include <gtest/gtest.h>

#include "image.h"
#include "reference_glow.h"
#include "test_pictures.h"

using namespace mdlTavik;
using namespace testing_pictures;

TEST(MaskedGlow, WorkedExampleOfAThreeByTwoMask) {
    const Image mask = MaskWithWhite(3, 2, {{1, 0}});
    Image image(120, 120, Rgb(100, 100, 100));
    Surface s = image.surface();
    // The white mask pixel (1, 0) lands on (51, 60). With radius 2 it gains the colour twice: 100
    // + 2 * (10, 20, 30) = (120, 140, 160).
    const ChangedRect changed = StampMaskedGlow(s, mask.surface(), 3, 2, 50, 60, 10, 20, 30, 2);
    Image expected(120, 120, Rgb(100, 100, 100));
    Surface e = expected.surface();
    SetPixel(e, 51, 60, Rgb(120, 140, 160));
    // The four direct neighbours are at distance 1 and gain the colour once.
    for (auto [x, y] : {std::pair{50, 60}, {51, 59}, {51, 61}, {52, 60}})
        SetPixel(e, x, y, Rgb(110, 120, 130));
    // Comparing the whole picture also proves that pixels at distance 2 or more, diagonals
    // included, stay as they were.
    EXPECT_EQ(image, expected);
    EXPECT_TRUE(changed.contains(51, 60));
    EXPECT_TRUE(changed.contains(50, 60) && changed.contains(52, 60) && changed.contains(51, 59) &&
                changed.contains(51, 61));
}

// With radius 7 the seed gains 7 * (5, 15, 40) = (35, 105, 280), and blue stops at 255. The offset
// (4, 3) tells the metric apart: its straight-line distance is 5, but its city-block distance is
// 7, so it stays black. (3, -3) is at distance 6 and still gains the colour once.
TEST(MaskedGlow, DefaultFieldsFadeByOneColourPerPixelOfCityBlockDistance) {
    const Image mask = MaskWithWhite(1, 1, {{0, 0}});
    Image image(40, 40, 0);
    Surface s = image.surface();
    StampMaskedGlow(s, mask.surface(), 1, 1, 20, 20, 5, 15, 40, 7);
    struct Case {
        int dx, dy;
        Color color;
    } cases[] = {{0, 0, Rgb(35, 105, 255)}, {1, 0, Rgb(30, 90, 240)}, {0, -1, Rgb(30, 90, 240)},
                 {1, 1, Rgb(25, 75, 200)},  {-6, 0, Rgb(5, 15, 40)},  {3, -3, Rgb(5, 15, 40)},
                 {0, 7, Rgb(0, 0, 0)},      {4, 3, Rgb(0, 0, 0)},     {5, 5, Rgb(0, 0, 0)}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetPixel(s, 20 + c.dx, 20 + c.dy), c.color) << c.dx << "," << c.dy;
    }
}

TEST(MaskedGlow, OnlyPureWhiteSeedsAndAMaskWithoutItPaintsNothing) {
    Image mask(5, 5, Rgb(240, 240, 240));
    Surface m = mask.surface();
    // One channel short of 255 is enough to keep a pixel from seeding, so each near-white here has
    // a different channel lowered.
    SetPixel(m, 0, 0, Rgb(255, 255, 254));
    SetPixel(m, 1, 0, Rgb(254, 255, 255));
    Image image(30, 30, Rgb(10, 10, 10));
    const Image before = image;
    Surface s = image.surface();
    EXPECT_TRUE(StampMaskedGlow(s, mask.surface(), 5, 5, 10, 10, 20, 20, 20, 5).isEmpty());
    EXPECT_EQ(image, before);

    // one white pixel in the grey: the grey around it is reached by growth only
    SetPixel(m, 4, 4, kPureWhite);
    // The seed now lies at (14, 14) and gains 5, giving 15. Pixel (12, 13) is 2 + 1 = 3 away and
    // gains 5 - 3 = 2. The grey mask pixels neither seed nor block the growth.
    StampMaskedGlow(s, mask.surface(), 5, 5, 10, 10, 1, 1, 1, 5);
    EXPECT_EQ(Red(GetPixel(s, 14, 14)), 15);
    EXPECT_EQ(Red(GetPixel(s, 13, 14)), 14);
    EXPECT_EQ(Red(GetPixel(s, 10, 10)), 10);  // distance 8
    EXPECT_EQ(Red(GetPixel(s, 12, 13)), 12);  // distance 3
}

// At radius 1 only distance 0 has a multiplier above zero. Pixel (5, 4) touches both seeds and
// must still stay at 50.
TEST(MaskedGlow, RadiusZeroChangesNothingAndRadiusOneLightsOnlyTheShape) {
    const Image mask = MaskWithWhite(2, 2, {{0, 0}, {1, 1}});
    Image image(10, 10, Rgb(50, 50, 50));
    Surface s = image.surface();
    const Image before = image;
    EXPECT_TRUE(StampMaskedGlow(s, mask.surface(), 2, 2, 4, 4, 9, 9, 9, 0).isEmpty());
    EXPECT_EQ(image, before);
    StampMaskedGlow(s, mask.surface(), 2, 2, 4, 4, 9, 8, 7, 1);
    Image expected = before;
    Surface e = expected.surface();
    SetPixel(e, 4, 4, Rgb(59, 58, 57));
    SetPixel(e, 5, 5, Rgb(59, 58, 57));
    EXPECT_EQ(image, expected);
}

// The column covers x 39 to 40 and y 20 to 79 on the picture. Growth must not stop at the mask
// box, which spans x 30 to 49: at x = 51 the distance to the column is 11, so 12 - 11 = 1 is still
// added.
TEST(MaskedGlow, ATallMaskGlowsAllRoundItsShape) {
    // a white column 2 wide and 60 tall in a 20 x 60 mask
    Image mask(20, 60, 0);
    Surface m = mask.surface();
    for (int y = 0; y < 60; ++y) {
        SetPixel(m, 9, y, kPureWhite);
        SetPixel(m, 10, y, kPureWhite);
    }
    Image image(100, 100, 0);
    Surface s = image.surface();
    StampMaskedGlow(s, mask.surface(), 20, 60, 30, 20, 1, 1, 1, 12);
    // Every pixel of the column is a seed, yet this one gains just 12: only the nearest seed
    // counts, and contributions are not summed.
    EXPECT_EQ(Red(GetPixel(s, 39, 20)), 12);
    EXPECT_EQ(Red(GetPixel(s, 39, 79)), 12);
    EXPECT_EQ(Red(GetPixel(s, 39, 19)), 11);  // above the top
    EXPECT_EQ(Red(GetPixel(s, 40, 90)), 1);   // 11 below the bottom
    EXPECT_EQ(Red(GetPixel(s, 28, 50)), 1);   // 11 left of the column, left of the mask box
    EXPECT_EQ(Red(GetPixel(s, 51, 50)), 1);   // 11 right, beyond the mask box
    EXPECT_EQ(Red(GetPixel(s, 52, 50)), 0);
}

TEST(MaskedGlow, NegativeRadiusOrEmptyMaskPaintsNothing) {
    const Image mask = MaskWithWhite(3, 3, {{1, 1}});
    Image image(10, 10, 0);
    const Image before = image;
    Surface s = image.surface();
    EXPECT_TRUE(StampMaskedGlow(s, mask.surface(), 3, 3, 4, 4, 50, 50, 50, -1).isEmpty());
    // INT16_MIN has no positive counterpart in 16 bits, so a radius negated in that width would
    // stay negative.
    EXPECT_TRUE(StampMaskedGlow(s, mask.surface(), 3, 3, 4, 4, 50, 50, 50, INT16_MIN).isEmpty());
    EXPECT_TRUE(StampMaskedGlow(s, mask.surface(), -3, -3, 4, 4, 50, 50, 50, 1).isEmpty());  // empty window
    // The told size is 3 x 3 but the mask picture is empty, so no pixel can be read as a seed.
    EXPECT_TRUE(StampMaskedGlow(s, Image().surface(), 3, 3, 4, 4, 50, 50, 50, 3).isEmpty());
    EXPECT_EQ(image, before);
}

// colour x radius beyond 32767 overflowed the narrow products of old; the same formula now holds.
TEST(MaskedGlow, LargeRadiiPaintWithTheSameFormulaWithoutOverflow) {
    // A single seed makes the expected distance a plain sum of the two offsets.
    const Image mask = MaskWithWhite(1, 1, {{0, 0}});
    for (int radius : {200, 1000, 32767}) {
        SCOPED_TRACE(radius);
        Image image(60, 60, 0);
        Surface s = image.surface();
        const ChangedRect changed =
            StampMaskedGlow(s, mask.surface(), 1, 1, 30, 30, 255, 1, 0, std::int16_t(radius));
        // Red clamps at every radius, while green, with colour 1, shows the multiplier itself
        // until it reaches 255. For radius 200 the corner (0, 0) is 60 away, so its green is 140.
        for (auto [x, y] : {std::pair{30, 30}, {0, 0}, {59, 59}, {0, 59}}) {
            const int d = std::abs(x - 30) + std::abs(y - 30);
            EXPECT_EQ(GetPixel(s, x, y), Rgb(255, std::min(255, radius - d), 0));
        }
        // However large the radius, the reported rectangle is cut to the 60 x 60 surface.
        EXPECT_EQ(changed.width, 60);
        EXPECT_EQ(changed.height, 60);
    }
    // 199 pixels away the last non-zero ring of radius 200 still adds the colour once
    Image strip(400, 1, 0);
    Surface s = strip.surface();
    StampMaskedGlow(s, mask.surface(), 1, 1, 0, 0, 255, 200, 3, 200);
    EXPECT_EQ(GetPixel(s, 199, 0), Rgb(255, 200, 3));
    // One pixel nearer the multiplier is 2: green 400 clamps to 255 and blue becomes 6.
    EXPECT_EQ(GetPixel(s, 198, 0), Rgb(255, 255, 6));
    EXPECT_EQ(GetPixel(s, 200, 0), Rgb(0, 0, 0));
}

// A mask size near the int32 limit makes the window's right part huge; distances there must not wrap.
TEST(MaskedGlow, AHugeToldMaskWidthFarRightDoesNotWrap) {
    const Image mask = MaskWithWhite(2, 2, {{0, 0}});
    const float x = -2147483648.0f;  // offsets on the picture pass 2^31
    for (float y : {0.0f, 0.5f}) {   // whole and half-pixel rows take different paths
        Image image(20, 4, 0);
        const Image before = image;
        Surface s = image.surface();
        // The told width far exceeds the 2 x 2 mask picture. The seed lies at x = -2^31, so every
        // picture pixel is at least 2^31 away, one more than an int32 can hold. Were that to wrap,
        // a pixel could appear to lie within radius 50.
        EXPECT_TRUE(StampMaskedGlow(s, mask.surface(), INT32_MAX, 2, x, y, 9, 9, 9, 50).isEmpty());
        EXPECT_EQ(image, before);
    }
}

// With the pointer at (7, 9), mask pixel (3, 3) lands on (10, 12). Pixel (8, 10) is 2 from the
// first seed and 4 from the second, so it gains 3 - 2 = 1.
TEST(MaskedGlow, TheMasksTopLeftCornerLiesAtThePointer) {
    const Image mask = MaskWithWhite(4, 4, {{0, 0}, {3, 3}});
    Image image(20, 20, 0);
    Surface s = image.surface();
    StampMaskedGlow(s, mask.surface(), 4, 4, 7, 9, 1, 0, 0, 3);
    EXPECT_EQ(Red(GetPixel(s, 7, 9)), 3);
    EXPECT_EQ(Red(GetPixel(s, 10, 12)), 3);
    EXPECT_EQ(Red(GetPixel(s, 8, 10)), 1);
}

TEST(PreparedMask, PaintsWhatTheOneShotCallPaintsAndOutlivesItsPicture) {
    Image picture = MaskWithWhite(6, 4, {{0, 0}, {5, 3}, {2, 1}});
    const PreparedMask mask(picture.surface());
    EXPECT_EQ(mask.width(), 6);
    EXPECT_EQ(mask.height(), 4);
    EXPECT_TRUE(mask.hasWhite());
    EXPECT_GT(mask.bytes(), 0);
    // Keeps the picture as it was when the mask was prepared, since the seed at (0, 0) is erased
    // below and the one-shot call must still see it.
    const Image oneShotBefore = picture;
    // the picture changes after preparing: the prepared mask still holds the old one
    Surface p = picture.surface();
    SetPixel(p, 0, 0, 0);
    // A whole position, a half-pixel position, and one that puts the mask's left half off the
    // picture.
    for (float x : {10.0f, 10.5f, -3.0f}) {
        SCOPED_TRACE(x);
        Image once(30, 20, Rgb(20, 30, 40)), prepared = once;
        Surface o = once.surface(), s = prepared.surface();
        const ChangedRect a = StampMaskedGlow(o, oneShotBefore.surface(), 6, 4, x, 8, 9, 8, 7, 5);
        // This overload takes no mask size; it uses the size held by the prepared mask.
        const ChangedRect b = StampMaskedGlow(s, mask, x, 8, 9, 8, 7, 5);
        EXPECT_EQ(prepared, once);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.width, b.width);
    }
    // The temporary picture is gone after this declaration, so the later uses of black work from
    // the prepared data alone. The default-constructed mask covers the null case, which is
    // distinct from a mask without white.
    const PreparedMask black(Image(5, 5, 0).surface()), none;
    Image image(10, 10, 0);
    Surface s = image.surface();
    EXPECT_FALSE(black.hasWhite());
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(StampMaskedGlow(s, black, 2, 2, 50, 50, 50, 3).isEmpty());
    EXPECT_TRUE(StampMaskedGlow(s, none, 2, 2, 50, 50, 50, 3).isEmpty());
    EXPECT_EQ(image, Image(10, 10, 0));
}
