// A stamp's groups of rows shared out in bands: each group is added exactly once, by the band's own
// thread from the front or by a thread done early from the back of the band with the most left.
#include "band_claims.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using mdlTavik::detail::BandClaims;

TEST(BandClaims, OwnersTakeFromTheFrontOthersFromTheBackOfTheBusiestBand) {
    BandClaims claims({0, 3, 4, 9});  // bands of 3, 1 and 5 groups
    ASSERT_EQ(claims.bands(), 3u);
    EXPECT_EQ(claims.takeFront(1), 3);
    EXPECT_EQ(claims.takeFront(1), -1);
    EXPECT_EQ(claims.takeFromBusiest(), 8);  // band 2: 4 .. 8
    EXPECT_EQ(claims.takeFront(2), 4);
    EXPECT_EQ(claims.takeFromBusiest(), 2);  // bands 0 and 2 have 3 left each: the first
    EXPECT_EQ(claims.takeFromBusiest(), 7);  // band 2: 5 .. 7 against band 0's 0, 1
    EXPECT_EQ(claims.takeFront(0), 0);
    EXPECT_EQ(claims.takeFront(0), 1);
    EXPECT_EQ(claims.takeFront(0), -1);
    EXPECT_EQ(claims.takeFromBusiest(), 6);
    EXPECT_EQ(claims.takeFromBusiest(), 5);
    EXPECT_EQ(claims.takeFromBusiest(), -1);
    EXPECT_EQ(claims.takeFront(2), -1);

    BandClaims empty({0, 0, 0});
    EXPECT_EQ(empty.takeFront(0), -1);
    EXPECT_EQ(empty.takeFromBusiest(), -1);
}

// Threads as a stamp runs them, one band each, the first band holding nearly all the groups: every
// group is taken once, and the threads without work take over much of the first band.
TEST(BandClaims, EveryGroupIsTakenOnceWhileThreadsTakeFromEachOther) {
    constexpr int kThreads = 4, kGroups = 20000;
    for (int round = 0; round < 20; ++round) {
        BandClaims claims({0, kGroups - 3, kGroups - 2, kGroups - 1, kGroups});
        std::vector<std::atomic<int>> taken(kGroups);
        std::atomic<int> takenFromOthers{0};
        std::vector<std::thread> threads;
        for (int b = 0; b < kThreads; ++b)
            threads.emplace_back([&, b] {
                for (std::int64_t g; (g = claims.takeFront(std::size_t(b))) >= 0;) ++taken[std::size_t(g)];
                for (std::int64_t g; (g = claims.takeFromBusiest()) >= 0;) {
                    ++taken[std::size_t(g)];
                    ++takenFromOthers;
                }
            });
        for (std::thread& thread : threads) thread.join();
        for (int g = 0; g < kGroups; ++g) ASSERT_EQ(taken[std::size_t(g)].load(), 1) << "group " << g;
        EXPECT_GT(takenFromOthers.load(), 0);
    }
}
