#pragma once

// Internal to the engine: whether its vector paths are built. They use SSE2 where the processor has it;
// a build with TAVIK_SCALAR_ENGINE defined takes the plain C++ paths instead, which are what every other
// processor runs, so that they are tested here too. Both give the same pixels.
#if defined(__SSE2__) && !defined(TAVIK_SCALAR_ENGINE)
#define TAVIK_SSE2 1
#include <emmintrin.h>
#else
#define TAVIK_SSE2 0
#endif
