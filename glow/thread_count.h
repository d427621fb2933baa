#pragma once

#include <cstdint>

namespace mdlTavik {

// How many threads a big stamp may split its rows across. Small stamps always run on the calling
// thread. The count is capped by the cores the process may run on (its CPU set when the program
// started, whatever a thread binds itself to later); at start it is the
// TAVIK_THREADS environment variable when that holds a whole number of at least 1 (1 means
// single-threaded), else every one of those cores.
// Whatever the count, a stamp writes exactly the same pixels.
int ThreadCount();
// Sets the count; 0 or less goes back to the start value.
void SetThreadCount(int count);

// Below this many pixels a stamp stays on the calling thread: waking other threads costs more than
// they win back. Measured with Split/* in bench/photo_bench.cpp: a round glow of 100 k pixels took
// 60 us on one thread, 37 on two and 43 on four; at 50 k pixels four threads gained nothing.
inline constexpr std::int64_t kParallelPixels = 100000;
// The fewest pixels a stamp may touch for it to be split across threads: kParallelPixels unless set
// otherwise, as a caller does that reads back at once all that each stamp wrote (a window's zoomed-out
// redraw): on a machine whose cores do not share their caches, reading from the cores that wrote can
// cost more than splitting saved. 0 or less goes back to kParallelPixels.
std::int64_t ParallelPixels();
void SetParallelPixels(std::int64_t pixels);

namespace detail {
// The count a TAVIK_THREADS setting (may be null) gives on a machine of `cores` cores.
int ThreadCountFrom(const char* setting, int cores);
// The cores the calling thread may run on now.
int CoresAvailable();
}  // namespace detail

}  // namespace mdlTavik
