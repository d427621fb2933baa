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
// The defaults are chosen by SavePng in bench/file_bench.cpp on a 6000 x 3750 photo with luminance or
// colour grain, against ImageMagick's default (9.0 s / 24.7 MB and 4.2 s / 41.0 MB on two cores): ISA-L's
// level 3 with each row's filter chosen as libpng chooses it (the smallest sum of its bytes taken as
// signed) writes 1.032x and 1.022x its size in 0.25 and 0.36 s on two cores, 0.43 and 0.60 s on one.
// Its levels 1 and 2 are up to 8 % larger; zlib is slower at every level and as small only from level 6
// (3.8 s); libdeflate is 0.95 to 1.0x the size but, having no flush, cannot be cut into strips, so one
// core does it all (0.4 to 1.2 s). Sub, Up or Paeth alone cost up to 8 % on photos; Average alone is as
// small on them but 1.3x larger on a drawing (3000 x 2000: a gradient, flat shapes, lines and text),
// where the choice a row comes to 0.98x ImageMagick's file.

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
