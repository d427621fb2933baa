#include "heif_library.h"

#include <dlfcn.h>

namespace {

// The library this program was built against: libheif 1's interface, whatever its minor version.
constexpr const char* kLibheif = "libheif.so.1";

}  // namespace

const HeifLibrary* Heif() {
    static const HeifLibrary* const loaded = []() -> const HeifLibrary* {
        void* library = ::dlopen(kLibheif, RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static HeifLibrary heif;
        bool whole = true;
#define TAVIK_HEIF_SYMBOL(name)                                                              \
    heif.name = reinterpret_cast<decltype(heif.name)>(::dlsym(library, "heif_" #name)); \
    whole = whole && heif.name;
        TAVIK_HEIF_FUNCTIONS(TAVIK_HEIF_SYMBOL)
#undef TAVIK_HEIF_SYMBOL
        // one that lacks a function this program calls is an older libheif than it was built for: none
        if (!whole) return nullptr;
        heif.init(nullptr);
        return &heif;
    }();
    return loaded;
}
