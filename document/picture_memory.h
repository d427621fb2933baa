#pragma once

#include <QImage>

#include <cstddef>

// Where a picture-sized buffer's pixels live: the canvas a decoder writes into, the picture kept beside
// it, the canvas's own copy once painted on. A buffer of some megabytes gets memory of its own, aligned
// to 2 MiB and marked for the kernel's huge pages, so its first writing faults in a page every 2 MiB
// instead of every 4 KiB (a 24 MP canvas: 46 faults instead of 23,000). The kernel gives huge pages only
// to memory so marked (Debian's default); smaller buffers come from the allocator as any other.
class PictureMemory {
public:
    // From this size on a buffer is on pages of its own.
    static constexpr std::size_t kOwnPagesFrom = std::size_t(4) << 20;

    // `bytes` bytes of zeroed memory, or null where there is not enough memory. Given back with free().
    static void* allocate(std::size_t bytes);
    // Gives back what allocate(bytes) gave; null is allowed.
    static void free(void* memory, std::size_t bytes);

    // An image of the size and format, its pixels in such memory (zeroed, where large), freed with the
    // image's last copy; a normal image otherwise (it detaches, copies and converts as any). Null where
    // there is not enough memory.
    static QImage image(int width, int height, QImage::Format format);
    // The image over `memory`, which allocate(height * bytesPerLine) gave and which it then owns.
    static QImage adopt(void* memory, int width, int height, qsizetype bytesPerLine, QImage::Format format);
    // A copy of `picture` of its own, in such memory; null where there is not enough.
    static QImage copyOf(const QImage& picture);
    // `picture` in `format`: itself where it is in it already, else converted into such memory, pixel for
    // pixel as QImage::convertToFormat converts; null where there is not enough memory.
    static QImage converted(const QImage& picture, QImage::Format format);
};
