#pragma once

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

namespace detail {
// The count a TAVIK_THREADS setting (may be null) gives on a machine of `cores` cores.
int ThreadCountFrom(const char* setting, int cores);
// The cores the calling thread may run on now.
int CoresAvailable();
}  // namespace detail

}  // namespace mdlTavik
