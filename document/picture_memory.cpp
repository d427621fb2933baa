#include "picture_memory.h"

#include <QColorSpace>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPage = 4096;

std::size_t RoundedUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// What an image over such memory gives back when its last copy goes.
struct Owned {
    void* memory;
    std::size_t bytes;
};

void FreeOwned(void* info) {
    auto* owned = static_cast<Owned*>(info);
    PictureMemory::free(owned->memory, owned->bytes);
    delete owned;
}

// What QImage's own copy and conversion carry besides the pixels.
void CopyMetadata(const QImage& from, QImage& to) {
    to.setColorSpace(from.colorSpace());
    to.setDotsPerMeterX(from.dotsPerMeterX());
    to.setDotsPerMeterY(from.dotsPerMeterY());
    to.setOffset(from.offset());
    for (const QString& key : from.textKeys()) to.setText(key, from.text(key));
}

}  // namespace

void* PictureMemory::allocate(std::size_t bytes) {
    if (bytes < kOwnPagesFrom) return std::calloc(1, std::max<std::size_t>(bytes, 1));
    // a mapping 2 MiB longer than asked, cut to the aligned part: the pages past its last whole 2 MiB
    // stay small ones, so nothing is held beyond the buffer
    const std::size_t length = RoundedUp(bytes, kPage);
    if (length > SIZE_MAX - kHugePage) return nullptr;
    void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = RoundedUp(start, kHugePage);
    if (aligned > start) munmap(mapped, aligned - start);
    if (const std::uintptr_t end = start + length + kHugePage; end > aligned + length)
        munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    // a kernel without huge pages says no, and the memory is as good on small ones
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void PictureMemory::free(void* memory, std::size_t bytes) {
    if (!memory) return;
    if (bytes < kOwnPagesFrom) {
        std::free(memory);
        return;
    }
    munmap(memory, RoundedUp(bytes, kPage));
}

QImage PictureMemory::image(int width, int height, QImage::Format format) {
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid) return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // rows as QImage lays them out: whole 32-bit words
    const qsizetype bytesPerLine = (qsizetype(width) * depth + 31) / 32 * 4;
    if (bytesPerLine / 4 < qsizetype(width) * depth / 32 || qsizetype(height) > PTRDIFF_MAX / bytesPerLine) return {};
    const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(height);
    if (bytes < kOwnPagesFrom) return QImage(width, height, format);
    void* memory = allocate(bytes);
    if (!memory) return {};
    return adopt(memory, width, height, bytesPerLine, format);
}

QImage PictureMemory::adopt(void* memory, int width, int height, qsizetype bytesPerLine, QImage::Format format) {
    const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(height);
    auto* owned = new Owned{memory, bytes};
    QImage made(static_cast<uchar*>(memory), width, height, bytesPerLine, format, FreeOwned, owned);
    if (made.isNull()) FreeOwned(owned);
    return made;
}

QImage PictureMemory::copyOf(const QImage& picture) {
    if (picture.sizeInBytes() < qsizetype(kOwnPagesFrom)) return picture.copy();
    QImage copy = image(picture.width(), picture.height(), picture.format());
    if (copy.isNull()) return copy;
    const std::size_t row = std::size_t(std::min(picture.bytesPerLine(), copy.bytesPerLine()));
    for (int y = 0; y < picture.height(); ++y) std::memcpy(copy.scanLine(y), picture.constScanLine(y), row);
    CopyMetadata(picture, copy);
    return copy;
}

QImage PictureMemory::converted(const QImage& picture, QImage::Format format) {
    if (picture.isNull() || picture.format() == format) return picture;
    // a palette, grey levels or bits below a byte convert through what a band of rows would not carry
    const bool plain = picture.colorCount() == 0 && picture.depth() >= 8 && !picture.isGrayscale();
    if (!plain) return picture.convertToFormat(format);
    QImage to = image(picture.width(), picture.height(), format);
    if (to.isNull()) return to;
    if (to.sizeInBytes() < qsizetype(kOwnPagesFrom)) return picture.convertToFormat(format);
    // a band of rows at a time: each pixel converts on its own, so the bands make what one whole
    // conversion makes
    constexpr int kBand = 32;
    for (int y = 0; y < picture.height(); y += kBand) {
        const int rows = std::min(kBand, picture.height() - y);
        const QImage band(picture.constScanLine(y), picture.width(), rows, picture.bytesPerLine(), picture.format());
        const QImage done = band.convertToFormat(format);
        if (done.isNull()) return {};
        const std::size_t row = std::size_t(std::min(done.bytesPerLine(), to.bytesPerLine()));
        for (int i = 0; i < rows; ++i) std::memcpy(to.scanLine(y + i), done.constScanLine(i), row);
    }
    CopyMetadata(picture, to);
    return to;
}
