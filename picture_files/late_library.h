#pragma once

#include <mutex>

// A library of the field that this program loads when a file first needs it rather than when it starts:
// libtiff, libwebp and its mux and demux, libzip (which brings libcrypto) and ISA-L cost each process
// about 5 ms of processor time to load and relocate, which a replay of one small JPEG (27 ms in all with
// them) never needs. The program calls their functions by their own names; the definitions in
// late_*.cpp hand each call on to the library, loaded by the first of them. The package depends on each
// by name. A function of theirs newly called is added to its late_*.cpp: without it the program does not
// link ("undefined reference to TIFFReadEncodedTile").
class LateLibrary {
public:
    // `soname` as the program was built against it (LATE_*_SONAME from the build)
    explicit constexpr LateLibrary(const char* soname) : m_soname(soname) {}
    LateLibrary(const LateLibrary&) = delete;
    LateLibrary& operator=(const LateLibrary&) = delete;

    // The address of the library's function `name`, the library loaded by the first call (from any
    // thread). A library that cannot be loaded, or lacks the function, ends the process with the
    // loader's own words and status, as the loader ends one that cannot load a library at its start:
    // the package depends on each, so only a broken installation meets this.
    void* function(const char* name);

private:
    const char* m_soname;
    std::once_flag m_loaded;
    void* m_handle = nullptr;
};

// Defines the C function `name` as the library's own, with its declaration's `parameters` (checked by
// the compiler against the library's header) and the `arguments` it passes on.
#define TAVIK_LATE_FUNCTION(library, result, name, parameters, arguments)                      \
    extern "C" result name parameters {                                                        \
        static const auto real = reinterpret_cast<decltype(&::name)>(library.function(#name)); \
        return real arguments;                                                                 \
    }
