#pragma once

#include <libheif/heif.h>

// What the HEIF reader and writer share of libheif: setting it up once, before its first use, and
// handing back what it handed out.
inline void InitialiseHeif() {
    static const bool done = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)done;
}

// Releases what libheif handed out when it goes out of scope.
template <class T, auto Release>
struct HeifOwned {
    T* p = nullptr;
    HeifOwned() = default;
    explicit HeifOwned(T* owned) : p(owned) {}
    HeifOwned(const HeifOwned&) = delete;
    HeifOwned& operator=(const HeifOwned&) = delete;
    ~HeifOwned() {
        if (p) Release(p);
    }
};
