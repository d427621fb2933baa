/*
 * Loads a library once, on the first request for one of its functions, then finds each function by
 * name, ending the process when either step fails.
 */
#include "late_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Unloadable(const char* soname) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "error while loading shared libraries: %s: %s\n", soname,
                 why ? why : "cannot be loaded");
    std::_Exit(127);
}

}  // namespace

void* LateLibrary::function(const char* name) {
    std::call_once(m_loaded, [this] {
        // RTLD_NOW resolves the library's undefined functions here, so a missing one fails this
        // load and not some later call.
        m_handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) Unloadable(m_soname);
    });
    void* address = ::dlsym(m_handle, name);
    if (!address) Unloadable(m_soname);
    return address;
}
