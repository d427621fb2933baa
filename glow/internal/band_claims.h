#pragma once

// Internal to the engine: a stamp's groups of rows shared out among threads in bands, one band a thread,
// so that a thread keeps the same part of the stamp from one stamp of a drag to the next and finds its
// rows still in its cache. A thread done with its band takes groups from the far end of the band with
// the most left: on a machine where other programs run, one core may go at half speed for a while, and
// the stamp would wait for it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace mdlTavik::detail {

class BandClaims {
public:
    // Band b holds the groups starts[b] .. starts[b + 1] - 1 (starts ascending, fewer than 2^32 groups).
    explicit BandClaims(const std::vector<std::int64_t>& starts)
        : m_count(starts.empty() ? 0 : starts.size() - 1), m_bands(new Band[m_count]) {
        for (std::size_t b = 0; b < m_count; ++b)
            m_bands[b].left.store(Pack(starts[b], starts[b + 1]), std::memory_order_relaxed);
    }

    std::size_t bands() const { return m_count; }

    // The next group of band b from its front, or -1 when the band has none left.
    std::int64_t takeFront(std::size_t b) {
        std::atomic<std::uint64_t>& left = m_bands[b].left;
        std::uint64_t range = left.load(std::memory_order_relaxed);
        while (Front(range) < Back(range))
            if (left.compare_exchange_weak(range, Pack(Front(range) + 1, Back(range)),
                                           std::memory_order_relaxed))
                return Front(range);
        return -1;
    }

    // The last group of the band with the most groups left, or -1 when no band has any.
    std::int64_t takeFromBusiest() {
        for (;;) {
            std::size_t busiest = m_count;
            std::int64_t most = 0;
            for (std::size_t b = 0; b < m_count; ++b) {
                const std::uint64_t range = m_bands[b].left.load(std::memory_order_relaxed);
                if (Back(range) - Front(range) > most) busiest = b, most = Back(range) - Front(range);
            }
            if (busiest == m_count) return -1;
            std::atomic<std::uint64_t>& left = m_bands[busiest].left;
            std::uint64_t range = left.load(std::memory_order_relaxed);
            while (Front(range) < Back(range))
                if (left.compare_exchange_weak(range, Pack(Front(range), Back(range) - 1),
                                               std::memory_order_relaxed))
                    return Back(range) - 1;
            // its owner took the last of it meanwhile: look again
        }
    }

private:
    // The groups a band has left, front .. back - 1, in one word so that its owner and a thread taking
    // from its other end never both take the last group. Each on a cache line of its own: the owners
    // take a group at a time.
    struct alignas(64) Band {
        std::atomic<std::uint64_t> left{0};
    };
    static std::uint64_t Pack(std::int64_t front, std::int64_t back) {
        return std::uint64_t(back) << 32 | std::uint64_t(front);
    }
    static std::int64_t Front(std::uint64_t range) { return std::int64_t(range & 0xFFFFFFFFu); }
    static std::int64_t Back(std::uint64_t range) { return std::int64_t(range >> 32); }

    std::size_t m_count;
    std::unique_ptr<Band[]> m_bands;
};

}  // namespace mdlTavik::detail
