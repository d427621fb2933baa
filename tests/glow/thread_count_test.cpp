// Big stamps split their rows across threads; the pixels must not depend on how many.
#include "thread_count.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>

#include "image.h"
#include "masked_glow.h"
#include "prepared_mask.h"
#include "radial_glow.h"

using namespace mdlTavik;

namespace {

// A background with something in every channel, so a wrong increment anywhere shows.
Image Textured(int width, int height) {
    Image image(width, height, 0);
    Surface s = image.surface();
    // The channels stay at or below 127, 127 and 63, so increments have room to show before a
    // channel reaches 255.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetPixel(s, x, y, PackColor((x * 7) & 127, (y * 5) & 127, (x ^ y) & 63));
    return image;
}

// Sets the thread count for one scope. The destructor also runs when a failed ASSERT leaves the
// test early, so the count cannot leak into later tests. It resets to 0, the default, and not to
// the count set before, so scopes should not be nested.
class ThreadCountScope {
public:
    explicit ThreadCountScope(int count) { SetThreadCount(count); }
    ~ThreadCountScope() { SetThreadCount(0); }
};

}  // namespace

TEST(ThreadCount, ComesFromTheSettingCappedByTheCores) {
    // With 8 cores, "3" is taken as it is and "64" is capped to 8. An unset, zero, negative or
    // partly numeric setting such as "2x" falls back to all 8 cores.
    struct Case {
        const char* setting;
        int expected;
    } cases[] = {{nullptr, 8}, {"", 8},   {"1", 1},  {"3", 3},   {"64", 8},
                 {"0", 8},     {"-2", 8}, {"2x", 8}, {"many", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        EXPECT_EQ(detail::ThreadCountFrom(c.setting, 8), c.expected);
    }
    const int cores = detail::CoresAvailable();
    // More than the machine has, so the cap must act: with 4 cores, asking for 9 gives 4.
    SetThreadCount(cores + 5);
    EXPECT_EQ(ThreadCount(), cores);
    SetThreadCount(1);
    EXPECT_EQ(ThreadCount(), 1);
    SetThreadCount(0);
    // Zero drops the explicit count and goes back to the environment. The expected value is worked
    // out from the same variable, so the test passes whatever it is set to.
    EXPECT_EQ(ThreadCount(), detail::ThreadCountFrom(std::getenv("TAVIK_THREADS"), cores));
}

// Under a CPU set (taskset, a container), the cores are those of the set, not the machine's.
TEST(ThreadCount, CoresAreThoseOfTheCpuSet) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first CPU already allowed, since CPU 0 may be outside the set this process was
    // given.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int cores = detail::CoresAvailable();
    // a thread bound to one core later (as OpenMP binds its threads) leaves the count to the set's
    SetThreadCount(2);
    // Both readings are stored and compared only after the full set is restored, so a failed check
    // cannot leave later tests bound to one core.
    const int count = ThreadCount();
    SetThreadCount(0);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(cores, 1);
    EXPECT_EQ(detail::CoresAvailable(), CPU_COUNT(&all));
    // With four cores in the set this is 2, although CoresAvailable gave 1 while the thread was
    // bound.
    EXPECT_EQ(count, std::min(2, CPU_COUNT(&all)));
}

TEST(ThreadCount, BigStampsPaintTheSamePixelsOnAnyNumberOfThreads) {
    const Image background = Textured(1500, 1100);
    Image maskPicture(300, 200, 0);
    Surface m = maskPicture.surface();
    // White 20 x 25 blocks on every third diagonal of the grid, crossed by a line one pixel wide:
    // block (0, 0) is white, block (1, 0) black but for that line.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            if ((x / 20 + y / 25) % 3 == 0 || x == y) SetPixel(m, x, y, kPureWhite);
    const PreparedMask mask(maskPicture.surface());
    struct Stamp {
        const char* name;
        float x, y;
        bool masked;
        std::int32_t radius;
    } stamps[] = {
        {"radial centred", 700, 500, false, 600},
        {"radial at a corner", 3, 1090, false, 900},
        {"radial at a half pixel", 700.5f, 500.5f, false, 400},
        {"masked", 600, 400, true, 200},
        {"masked off the top left", -150, -120, true, 300},
        {"masked at a half pixel", 600.5f, 400, true, 120},
    };
    for (const Stamp& stamp : stamps) {
        SCOPED_TRACE(stamp.name);
        Image single;
        // One thread must come first: its picture is what the other counts are compared with.
        for (int threads : {1, 2, 3, 4}) {
            ThreadCountScope scope(threads);
            // Each run starts from a fresh copy, or the glows of earlier runs would add up.
            Image image = background;
            Surface s = image.surface();
            // The masked glow takes a 16-bit radius, so masked rows in the table must stay within
            // 32767.
            const ChangedRect changed =
                stamp.masked ? StampMaskedGlow(s, mask, stamp.x, stamp.y, 3, 2, 1, std::int16_t(stamp.radius))
                             : StampRadialGlow(s, stamp.x, stamp.y, 3, 2, 1, stamp.radius, stamp.radius / 2);
            ASSERT_GT(std::int64_t(changed.width) * changed.height, 150000);  // big enough to be split
            if (threads == 1)
                single = image;
            else
                ASSERT_TRUE(image == single) << threads << " threads";
        }
    }
}
