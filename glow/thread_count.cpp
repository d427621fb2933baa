#include "thread_count.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include <omp.h>

#include "row_bands.h"

namespace mdlTavik {
namespace {

// The cores of the process's CPU set, taken once as the program starts, before a thread of it binds
// itself to fewer. Under OMP_PROC_BIND the OpenMP runtime has bound the first thread to one place
// before that: then the cores are those of the places it was given, which it took from the set.
int Cores() {
    static const int cores = [] {
        int available = detail::CoresAvailable();
        if (omp_get_proc_bind() != omp_proc_bind_false) {
            int placed = 0;
            for (int place = 0; place < omp_get_num_places(); ++place) placed += omp_get_place_num_procs(place);
            available = std::max(available, placed);
        }
        return available;
    }();
    return cores;
}
[[maybe_unused]] const int g_coresAtStart = Cores();

int StartCount() { return detail::ThreadCountFrom(std::getenv("TAVIK_THREADS"), Cores()); }

std::atomic<int>& Current() {
    static std::atomic<int> count{StartCount()};
    return count;
}

}  // namespace

namespace detail {

// The cores this process may run on: its CPU set (taskset, a container's cpuset), not the machine's.
int CoresAvailable() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1, int(std::thread::hardware_concurrency()));
}

int ThreadCountFrom(const char* setting, int cores) {
    if (setting && *setting) {
        char* end = nullptr;
        const long wanted = std::strtol(setting, &end, 10);
        if (*end == '\0' && wanted >= 1) return int(std::min<long>(wanted, cores));
    }
    return cores;
}

}  // namespace detail

namespace {
std::atomic<std::int64_t> g_parallelPixels{kParallelPixels};
}

std::int64_t ParallelPixels() { return g_parallelPixels.load(std::memory_order_relaxed); }

void SetParallelPixels(std::int64_t pixels) {
    g_parallelPixels.store(pixels >= 1 ? pixels : kParallelPixels, std::memory_order_relaxed);
}

int ThreadCount() { return Current().load(std::memory_order_relaxed); }

void SetThreadCount(int count) {
    Current().store(count >= 1 ? std::min(count, Cores()) : StartCount(), std::memory_order_relaxed);
}

}  // namespace mdlTavik
