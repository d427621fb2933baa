/*
 * Checks packed colours at three levels: split into channels, read and written as pixels, and
 * brightened by a masked stamp. Pixels are reached through a Surface that refers to the Image's
 * own memory, so a write through it shows in the Image. Expected colours are written out in
 * tables, not computed by a second implementation.
 */
#include "color.h"

#include <gtest/gtest.h>

#include "channel_registers.h"

#include "image.h"
#include "masked_glow.h"
#include "test_pictures.h"

using namespace mdlTavik;
using namespace testing_pictures;

TEST(SplitColor, LoadsTheChannelRegistersFromTheLowThreeBytes) {
    struct Case {
        Color color;
        int red, green, blue;
    } cases[] = {{0x00123456u, 0x56, 0x34, 0x12},
                 {kInvalidColor, 255, 255, 255},
                 {0, 0, 0, 0},
                 {kPureWhite, 255, 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        // The split returns nothing here: it leaves the channels in shared variables, which must
        // be read before the next call overwrites them.
        reference::SplitColor(c.color);
        EXPECT_EQ(reference::ChannelRed, c.red);
        EXPECT_EQ(reference::ChannelGreen, c.green);
        EXPECT_EQ(reference::ChannelBlue, c.blue);
    }
}

TEST(PixelAccess, ReadsOutsideGiveTheInvalidColourAndWritesOutsideChangeNothing) {
    Image image(3, 2, Rgb(1, 2, 3));
    Surface s = image.surface();
    const Image before = image;
    // One step past each of the four edges, then the extremes of the coordinate range.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {INT32_MIN, INT32_MAX}}) {
        EXPECT_EQ(GetPixel(s, x, y), kInvalidColor);
        EXPECT_EQ(SetPixel(s, x, y, kPureWhite), kInvalidColor);
        EXPECT_FALSE(SetPixelV(s, x, y, kPureWhite));
    }
    EXPECT_EQ(image, before);
    EXPECT_EQ(SetPixel(s, 2, 1, Rgb(9, 8, 7)), Rgb(9, 8, 7));
    EXPECT_TRUE(SetPixelV(s, 0, 0, Rgb(4, 5, 6)));
    EXPECT_EQ(GetPixel(s, 2, 1), Rgb(9, 8, 7));
    EXPECT_EQ(GetPixel(s, 0, 0), Rgb(4, 5, 6));
    EXPECT_EQ(GetPixel(s, 1, 0), Rgb(1, 2, 3));
}

// Brightening clamps each channel at 255 on its own; one white mask pixel with radius 1 adds the colour once.
TEST(Brightening, ClampsEachChannelAt255Independently) {
    // In the first row 250 + 20 stops at 255, while 10 + 20 gives 30 and 0 + 20 gives 20: nothing
    // carries into a neighbouring channel.
    struct Case {
        Color before;
        int r, g, b;
        Color after;
    } cases[] = {{Rgb(250, 10, 0), 20, 20, 20, Rgb(255, 30, 20)},
                 {Rgb(255, 255, 255), 0, 0, 0, Rgb(255, 255, 255)},
                 {Rgb(0, 128, 255), 255, 127, 1, Rgb(255, 255, 255)},
                 {Rgb(127, 128, 129), 128, 127, 126, Rgb(255, 255, 255)},
                 {Rgb(1, 2, 3), 4, 5, 6, Rgb(5, 7, 9)}};
    const Image mask = MaskWithWhite(1, 1, {{0, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.before));
        Image image(4, 4, c.before);
        Surface s = image.surface();
        StampMaskedGlow(s, mask.surface(), 1, 1, 2, 1, std::uint8_t(c.r), std::uint8_t(c.g),
                        std::uint8_t(c.b), 1);
        EXPECT_EQ(GetPixel(s, 2, 1), c.after) << Describe(GetPixel(s, 2, 1));
        // The pixel next to the stamped one lies a whole step away, which radius 1 must not reach.
        EXPECT_EQ(GetPixel(s, 1, 1), c.before);
    }
}
