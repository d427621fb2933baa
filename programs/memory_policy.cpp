#include "memory_policy.h"

#include <cstdlib>  // says whether the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void GiveBigBuffersBack() {
#if defined(__GLIBC__)
    // both fixed: glibc would raise them each time a mapped buffer is freed
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}
