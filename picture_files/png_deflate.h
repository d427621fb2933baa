#pragma once

#include <QByteArray>
#include <QList>
#include <functional>

// A PNG's image data: its rows filtered and deflated into one zlib stream, as the IDAT chunks hold it.
// The rows are cut into strips of about a megabyte that are filtered and deflated on the program's
// threads (ThreadCount()), each strip after the previous one's last 32 KB given as its dictionary and
// ended with a sync flush, the last one finished; the Adler-32 of the whole is combined from the
// strips'. So the file is the same whatever the thread count, and within a few bytes of one stream.
//
// The defaults are chosen by SavePng in bench/file_bench.cpp on a 6000 x 3750 photo with grain (see the
// table there): ISA-L's deflate at level 3 with each row's filter chosen as the one with the smallest
// sum of its bytes taken as signed (libpng's choice) writes it within 1.03x of ImageMagick's default
// file in about a twentieth of its time on one core; zlib at any level is slower for a larger file,
// and libdeflate, as small, cannot continue one stream from another strip's thread.

enum class PngFilter { None, Sub, Up, Average, Paeth, Adaptive };  // the first five are the PNG types

struct PngDeflateSettings {
    int level = 3;  // ISA-L's levels, 0 (fastest) to 3
    PngFilter filter = PngFilter::Adaptive;
    int threads = 0;  // 0: ThreadCount(), one for a small picture
};

// The picture's rows as the PNG holds them. `pack(y, out)` writes row y's width * bytesPerPixel bytes
// (samples big-endian at 16 bits) into `out`; it is called from several threads at once, each row at
// least once. bytesPerPixel is 1 to 8, the distance the filters look back.
struct PngRows {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    std::function<void(int y, unsigned char* out)> pack;
};

// The zlib stream in pieces to be written one after another (IDAT chunks, say); empty when memory ran
// out.
QList<QByteArray> PngDeflate(const PngRows& rows, const PngDeflateSettings& settings = {});

// Rows [first, last) filtered into `out`, each as its filter type byte and its filtered bytes
// ((1 + width * bytesPerPixel) bytes a row), row first - 1 taken as the prior row.
void FilterPngRows(const PngRows& rows, int first, int last, PngFilter filter, unsigned char* out);
