// The literal reference is only worth checking the engine against if it paints what the glows are
// defined to paint; these pin it to the worked examples, write by write.
#include <gtest/gtest.h>

#include "reference_glow.h"
#include "test_pictures.h"

using namespace mdlTavik;
using namespace testing_pictures;
using reference::Write;

TEST(Reference, MaskedWorkedExampleMakesThirteenWritesInOrder) {
    const Image mask = MaskWithWhite(3, 2, {{1, 0}});
    Image image(120, 120, Rgb(100, 100, 100));
    Surface s = image.surface();
    std::vector<Write> log;
    reference::MaskedGlow(s, mask.surface(), 3, 2, 50, 60, 10, 20, 30, 2, &log);
    const Color seed = Rgb(120, 140, 160), ring = Rgb(110, 120, 130), edge = Rgb(100, 100, 100);
    const std::vector<Write> expected = {{51, 60, seed}, {50, 60, ring}, {51, 59, ring}, {51, 61, ring},
                                         {52, 60, ring}, {49, 60, edge}, {50, 59, edge}, {50, 61, edge},
                                         {51, 58, edge}, {51, 62, edge}, {52, 59, edge}, {52, 61, edge},
                                         {53, 60, edge}};
    EXPECT_EQ(log, expected);
}

TEST(Reference, RadialWritesNothingWithoutStepsAndEveryDiscPixelOnceWithOne) {
    Image image(40, 40, Rgb(7, 8, 9));
    Surface s = image.surface();
    std::vector<Write> log;
    reference::RadialGlow(s, 20, 20, 50, 50, 50, 1, 0, &log);
    EXPECT_TRUE(log.empty());
    reference::RadialGlow(s, 20, 20, 50, 50, 50, 3, 1, &log);
    EXPECT_EQ(log.size(), 29u);  // lattice points with dx^2 + dy^2 <= 9
    for (const Write& w : log) EXPECT_EQ(w.color, Rgb(7, 8, 9));
}
