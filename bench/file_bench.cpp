// Reading and writing photos: saving a 6000 x 3750 photo as PNG (the compressor, level and filters chosen here),
// as TIFF (the default compression chosen here), as WebP, and as JPEG, HEIC and AVIF; reading it as TIFF;
// loading one, and the replay command's batch against decoding and encoding the same files; a 16-bit photo
// read, painted and saved against an 8-bit one.
// Each is paired with its floor in the same run.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QProcess>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>
#include <tiffio.h>

#include <cstring>
#include <vector>

#include "bench_photos.h"
#include "jpeg_codec.h"
#include "layered_picture.h"
#include "memory_policy.h"
#include "painting_document.h"
#include "painting_log.h"
#include "painting_log_file.h"
#include "photo_metadata.h"
#include "picture_reader.h"
#include "picture_saver.h"
#include "png_codec.h"
#include "replay_batch.h"
#include "thread_count.h"
#include "tiff_codec.h"
#include "webp_codec.h"

using bench_photos::PhotoImage;

namespace {

QByteArray WithQtWriter(const QImage& picture, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(picture);
    return bytes;
}

// A PNG save of a 6000 x 3750 photo with grain (GrainyPhoto; range "luma" or "colour" grain) against
// ImageMagick's default for the same picture: the compressor, its level, the row filters and the
// threads are chosen here. Each case reports its file's size (MB) and its ratio to ImageMagick's
// (x_magick); ImageMagick's own time is its case's (a `convert` process given the picture as PPM, so
// run the cases on the same cores, as `taskset -c 12,13 file_bench --benchmark_filter=SavePng`).
enum class Deflater { Magick, LibpngZlib, Zlib, Libdeflate, Isal };

struct PngCase {
    const char* name;
    Deflater deflater;
    int level = 0;
    PngFilter filter = PngFilter::Adaptive;
    int threads = 1;
};

QString PpmOf(const QImage& picture, const QString& path) {
    picture.convertToFormat(QImage::Format_RGB888).save(path, "PPM");
    return path;
}

// ImageMagick's default PNG of the picture, made from its PPM beside it.
QByteArray MagickPng(const QString& ppm) {
    const QString png = ppm + QStringLiteral(".png");
    QFile::remove(png);
    QProcess convert;
    convert.start(QStringLiteral("convert"), {ppm, png});
    convert.waitForFinished(-1);
    QFile file(png);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The picture's rows filtered as one block, for the compressors that deflate them as one stream.
std::vector<unsigned char> FilteredRows(const QImage& picture, PngFilter filter) {
    PngRows rows{picture.width(), picture.height(), 3, [&picture](int y, unsigned char* out) {
                     const uchar* in = picture.constScanLine(y);
                     for (int x = 0; x < picture.width(); ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
                 }};
    std::vector<unsigned char> filtered(size_t(picture.height()) * (1 + size_t(picture.width()) * 3));
    FilterPngRows(rows, 0, picture.height(), filter, filtered.data());
    return filtered;
}

// The program's PNG save before: libpng's own rows and zlib, every row filtered by Sub.
QByteArray LibpngZlibPng(const QImage& picture, int level) {
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, [](png_structp p, png_bytep data, size_t n) {
        static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(n));
    }, nullptr);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < picture.height(); ++y) png_write_row(png, picture.constScanLine(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void SavePng(benchmark::State& state, const PngCase& c, bool colourGrain) {
    const QImage canvas = bench_photos::GrainyPhoto(colourGrain);
    static QTemporaryDir folder;
    static QString ppm[2];
    static qsizetype magickBytes[2] = {0, 0};
    QString& picturePpm = ppm[colourGrain];
    if (picturePpm.isEmpty())
        picturePpm = PpmOf(canvas, folder.filePath(colourGrain ? QStringLiteral("colour.ppm") : QStringLiteral("luma.ppm")));
    if (magickBytes[colourGrain] == 0) magickBytes[colourGrain] = MagickPng(picturePpm).size();
    if (magickBytes[colourGrain] == 0) {
        state.SkipWithError("ImageMagick's convert wrote nothing");
        return;
    }
    qsizetype bytes = 0;
    for (auto _ : state) {
        switch (c.deflater) {
            case Deflater::Magick:
                bytes = MagickPng(picturePpm).size();
                break;
            case Deflater::LibpngZlib:
                bytes = LibpngZlibPng(canvas, c.level).size();
                break;
            case Deflater::Zlib: {
                const std::vector<unsigned char> filtered = FilteredRows(canvas, c.filter);
                uLongf size = compressBound(uLong(filtered.size()));
                std::vector<Bytef> out(size);
                compress2(out.data(), &size, filtered.data(), uLong(filtered.size()), c.level);
                bytes = qsizetype(size);
                break;
            }
            case Deflater::Libdeflate: {
                const std::vector<unsigned char> filtered = FilteredRows(canvas, c.filter);
                libdeflate_compressor* compressor = libdeflate_alloc_compressor(c.level);
                std::vector<unsigned char> out(libdeflate_zlib_compress_bound(compressor, filtered.size()));
                bytes = qsizetype(
                    libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), out.data(), out.size()));
                libdeflate_free_compressor(compressor);
                break;
            }
            case Deflater::Isal:
                bytes = EncodePng(canvas, QByteArray(), PngSettings{c.level, c.filter, c.threads}, nullptr).size();
                break;
        }
    }
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["x_magick"] = double(bytes) / double(magickBytes[colourGrain]);
}

// The program's PNG save as it is: its settings, from the canvas, on every thread the process has.
void SavePngAsSaved(benchmark::State& state) {
    const QImage canvas = bench_photos::GrainyPhoto(false);
    qsizetype bytes = 0;
    for (auto _ : state) bytes = PictureSaver::encode(canvas, "png", PictureFile(), nullptr, nullptr).size();
    state.counters["MB"] = double(bytes) / 1e6;
}

// The photo saved as JPEG at quality 95, 4:2:0: range(0) 0 as the program saved before (converted to
// RGB32, Qt's writer, no metadata); 1 as it saves now, with a camera's EXIF and XMP and a wide-gamut
// profile carried over; 2 as it saves now, nothing to carry; 3 Qt's writer on the canvas as it is, the
// floor; 4 as 2 with Huffman tables made for the picture, as an original with such tables is saved.
void SaveJpeg(benchmark::State& state) {
    const QImage canvas = PhotoImage();
    PictureFile source;
    source.format = "jpeg";
    source.jpeg = JpegSettings{95, JpegSettings::Chroma::Quarter420, false};
    source.jpeg.optimizedHuffman = state.range(0) == 4;
    if (state.range(0) == 1) {
        source.iccProfile = bench_photos::WideGamut();
        source.metadata = PhotoMetadata::read(bench_photos::TaggedJpeg());
    }
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray jpeg;
        switch (state.range(0)) {
            case 0:
                jpeg = WithQtWriter(canvas.convertToFormat(QImage::Format_RGB32), "jpeg", 95);
                break;
            case 3:
                jpeg = WithQtWriter(canvas, "jpeg", 95);
                break;
            default:
                jpeg = PictureSaver::encode(canvas, "jpeg", source, nullptr, nullptr);
        }
        bytes = jpeg.size();
    }
    state.counters["MB"] = double(bytes) / 1e6;
}

// The photo (6000 x 4000, 24 MP) saved as HEIC (range(0) 0) and AVIF (1), as a phone's photo comes back,
// with a camera's EXIF and XMP and a wide-gamut profile carried over.
void SaveHeif(benchmark::State& state) {
    const QImage canvas = PhotoImage();
    PictureFile source;
    source.format = state.range(0) ? "avif" : "heif";
    source.iccProfile = bench_photos::WideGamut();
    source.metadata = PhotoMetadata::read(bench_photos::TaggedJpeg());
    qsizetype bytes = 0;
    for (auto _ : state) bytes = PictureSaver::encode(canvas, source.format, source, nullptr, nullptr).size();
    state.counters["MB"] = double(bytes) / 1e6;
}

// A camera's JPEG of the photo, quality 95, with its EXIF and XMP, in `folder`.
QString PhotoJpeg(const QString& folder) {
    PictureFile source;
    source.format = "jpeg";
    source.jpeg = JpegSettings{95, JpegSettings::Chroma::Quarter420, false};
    source.metadata = PhotoMetadata::read(bench_photos::TaggedJpeg());
    const QString path = folder + QStringLiteral("/photo.jpg");
    PictureSaver::save(PhotoImage(), path, source, nullptr);
    return path;
}

// The 6000 x 4000 JPEG opened: range(0) 0 as the program opens it (read, decoded upright with its
// metadata, made the document's picture and canvas); 1 Qt's reader and one conversion to the canvas
// format, the floor.
void Load(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = PhotoJpeg(folder.path());
    for (auto _ : state) {
        if (state.range(0) == 0) {
            PaintingDocument document;
            LoadedPicture loaded = ReadPicture(path);
            document.setPicture(std::move(loaded.picture), path, loaded.file);
            benchmark::DoNotOptimize(document.canvas().constBits());
        } else {
            QImageReader reader(path);
            const QImage canvas = reader.read().convertToFormat(QImage::Format_RGBX8888);
            benchmark::DoNotOptimize(canvas.constBits());
        }
    }
}

// The photo saved as TIFF from the canvas with each lossless compression and predictor libtiff writes:
// the default for a picture from another kind is chosen here (time and size), and range(0) 0 is Qt's
// writer as the program saved before (LZW, no predictor).
struct TiffCase {
    const char* name;
    TiffSettings settings;
};

void SaveTiff(benchmark::State& state, const TiffCase& c) {
    const QImage canvas = PhotoImage();
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray tiff;
        if (c.settings.compression < 0) {
            QBuffer buffer(&tiff);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "tiff");
            writer.setCompression(1);
            writer.write(canvas.convertToFormat(QImage::Format_RGB32));
        } else {
            tiff = EncodeTiff(canvas, c.settings, QByteArray(), QSizeF(), nullptr);
        }
        bytes = tiff.size();
    }
    state.counters["MB"] = double(bytes) / 1e6;
}

// The photo saved as WebP from the canvas: range(0) 0 lossy at quality 80, as a quality-80 original is
// saved again; 1 lossless, the colour under transparency kept; 2 Qt's writer at quality 90, as the program
// saved every WebP before; 3 Qt's writer at 100, its lossless, as the program saved a lossless one before.
void SaveWebp(benchmark::State& state) {
    const QImage canvas = PhotoImage();
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray webp;
        if (state.range(0) >= 2) {
            webp = WithQtWriter(canvas.convertToFormat(QImage::Format_RGB32), "webp", state.range(0) == 2 ? 90 : 100);
        } else {
            WebpSettings settings;
            settings.lossless = state.range(0) == 1;
            settings.quality = 80;
            webp = EncodeWebp(canvas, settings, QByteArray(), QByteArray(), QByteArray(), nullptr);
        }
        bytes = webp.size();
    }
    state.counters["MB"] = double(bytes) / 1e6;
}

// The process's resident memory now and at its peak since the peak was last reset, in MiB.
double StatusMiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The photo as an 8-bit RGB TIFF, uncompressed as a scanner writes one (`lzw` false), or with LZW and
// horizontal differencing as the program saves one, at TAVIK_BENCH_TIFF (the LZW one beside it, its name
// ending "-lzw.tif") or in a temporary folder: what ReadTiff reads, and what libvips is timed on from
// outside (`vips copy in.tif out.v`).
QString BenchTiff(bool lzw) {
    static QTemporaryDir folder;
    static const QString base = qEnvironmentVariableIsSet("TAVIK_BENCH_TIFF") ? qEnvironmentVariable("TAVIK_BENCH_TIFF")
                                                                              : folder.filePath(QStringLiteral("photo.tif"));
    static QString written[2];
    QString& path = written[lzw];
    if (path.isEmpty()) {
        path = lzw ? base.chopped(4) + QStringLiteral("-lzw.tif") : base;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(EncodeTiff(PhotoImage(), lzw ? TiffSettings{COMPRESSION_LZW, PREDICTOR_HORIZONTAL}
                                                : TiffSettings{COMPRESSION_NONE, PREDICTOR_NONE},
                              QByteArray(), QSizeF(), nullptr));
    }
    return path;
}

// A 6000 x 4000 TIFF read into the canvas format, range(1) 0 uncompressed, 1 with LZW and predictor:
// range(0) 0 as the program reads it (the pixels decoded by libtiff from the file itself, row by row into
// the canvas, metadata read); 1 as it read it first (Qt's reader, the whole file decoded into one image,
// then converted); 2 the decoding alone, from the file's bytes already in memory. peak_MiB: the most
// memory the read held besides what was held before it (the canvas is 91.6 MiB).
void ReadTiff(benchmark::State& state) {
    const QString path = BenchTiff(state.range(1) == 1);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = state.range(0) == 2 ? file.readAll() : QByteArray();
    double peak = 0;
    for (auto _ : state) {
        const double before = StatusMiB("VmRSS:");
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) state.SkipWithError("cannot reset the peak");
        reset.close();
        {
            QImage canvas;
            if (state.range(0) == 0) {
                canvas = ReadPicture(path).picture;
            } else if (state.range(0) == 2) {
                canvas = DecodeTiff(bytes, kMaxPixels, 20000).picture;
            } else {
                QImageReader reader(path);
                canvas = reader.read().convertToFormat(QImage::Format_RGBX8888);
            }
            if (canvas.size() != QSize(6000, 4000)) state.SkipWithError("not read");
            benchmark::DoNotOptimize(canvas.constBits());
        }
        peak = std::max(peak, StatusMiB("VmHWM:") - before);
    }
    state.counters["peak_MiB"] = peak;
}

// A 6000 x 4000 RGB TIFF in tiles of 256 x 256, uncompressed or with Deflate and predictor 2, written
// by libtiff in a temporary folder (or at TAVIK_BENCH_TILED, "-deflate" before the suffix for the
// second), for ReadTiledTiff and for libvips timed from outside (`vips avg`).
QString BenchTiledTiff(bool deflate) {
    static QTemporaryDir folder;
    static const QString base = qEnvironmentVariableIsSet("TAVIK_BENCH_TILED") ? qEnvironmentVariable("TAVIK_BENCH_TILED")
                                                                               : folder.filePath(QStringLiteral("tiled.tif"));
    static QString written[2];
    QString& path = written[deflate];
    if (!path.isEmpty()) return path;
    path = deflate ? base.chopped(4) + QStringLiteral("-deflate.tif") : base;
    const QImage photo = PhotoImage();
    constexpr int kTile = 256;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff) return path;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(photo.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(photo.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(kTile));
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(kTile));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE));
    if (deflate) TIFFSetField(tiff, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    std::vector<uchar> tile(size_t(kTile) * kTile * 3);
    for (int ty = 0; ty < photo.height(); ty += kTile)
        for (int tx = 0; tx < photo.width(); tx += kTile) {
            std::fill(tile.begin(), tile.end(), uchar(0));
            for (int y = 0; y < kTile && ty + y < photo.height(); ++y) {
                const uchar* from = photo.constScanLine(ty + y) + 4 * tx;
                for (int x = 0; x < kTile && tx + x < photo.width(); ++x)
                    std::memcpy(&tile[(size_t(y) * kTile + size_t(x)) * 3], from + 4 * x, 3);
            }
            TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
        }
    TIFFClose(tiff);
    return path;
}

// That tiled TIFF read as the program reads it, range(0) 0 uncompressed, 1 Deflate and predictor, on
// range(1) threads (rows of tiles side by side; 1 as every tiled TIFF was read before).
void ReadTiledTiff(benchmark::State& state) {
    const QString path = BenchTiledTiff(state.range(0) == 1);
    mdlTavik::SetThreadCount(int(state.range(1)));
    for (auto _ : state) {
        const QImage canvas = ReadPicture(path).picture;
        if (canvas.size() != QSize(6000, 4000)) state.SkipWithError("not read");
        benchmark::DoNotOptimize(canvas.constBits());
    }
    mdlTavik::SetThreadCount(0);
}

// The batch of the replay command's benchmarks: 40 camera JPEGs of 2560 x 1600 (quality 95, 4:2:0, EXIF
// and XMP), each a different part of the photo, and a log of 200 masked stamps: 20 strokes of 10, each
// stroke with its own colour and radius, the lettering as the mask. Made in a temporary folder, or kept
// in the folder TAVIK_BENCH_BATCH names (for bench/opencv_glows.py).
struct PhotoBatch {
    QTemporaryDir temporary;
    QDir folder;
    QStringList inputs;
    QString log;

    PhotoBatch() : folder(qEnvironmentVariableIsSet("TAVIK_BENCH_BATCH") ? qEnvironmentVariable("TAVIK_BENCH_BATCH")
                                                                          : temporary.path()) {
        QDir().mkpath(folder.path());
        const QImage photo = PhotoImage();
        PictureFile source;
        source.format = "jpeg";
        source.jpeg = JpegSettings{95, JpegSettings::Chroma::Quarter420, false};
        source.metadata = PhotoMetadata::read(bench_photos::TaggedJpeg());
        for (int i = 0; i < 40; ++i) {
            inputs << folder.filePath(QStringLiteral("photo%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
            const QImage part = photo.copy((i % 8) * 430, (i / 8) * 600, 2560, 1600);
            PictureSaver::save(part, inputs.last(), source, nullptr);
        }
        PaintingLog painting;
        const QString hash = painting.keepMask(bench_photos::CanvasOf(bench_pictures::Lettering()));
        using Op = PaintingLog::Entry::Op;
        std::uint32_t r = 4242;
        auto next = [&r](std::uint32_t n) { return (r = r * 1103515245u + 12345u) / 65536u % n; };
        for (int stroke = 0; stroke < 20; ++stroke) {
            painting.add(PaintingLog::Entry::Step(Op::Begin));
            PaintingLog::Entry e = PaintingLog::Entry::Step(Op::Stamp);
            e.masked = true, e.mask = hash;
            e.red = std::uint8_t(next(40)), e.green = std::uint8_t(next(40)), e.blue = std::uint8_t(next(40));
            e.radius = int(4 + next(37));
            const int x = int(next(2300)), y = int(next(1500));
            for (int k = 0; k < 10; ++k) {
                e.x = x + 6 * k, e.y = y + 3 * k;
                painting.add(e);
            }
            painting.add(PaintingLog::Entry::Step(Op::End));
        }
        log = folder.filePath(QStringLiteral("strokes.json"));
        PaintingLogFile::save(painting, log);
    }
};

PhotoBatch& Batch() {
    static PhotoBatch batch;
    return batch;
}

void PerFile(benchmark::State& state, int files) {
    state.counters["ms_per_file"] = benchmark::Counter(double(files) * double(state.iterations()) / 1000.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The replay command on the batch, by range(0) workers (give the process as many cores).
void ReplayBatchPhotos(benchmark::State& state) {
    PhotoBatch& files = Batch();
    painting_replay::Batch batch;
    batch.log = files.log;
    batch.inputs = files.inputs;
    batch.outDir = files.folder.filePath(QStringLiteral("painted"));
    batch.workers = int(state.range(0));
    for (auto _ : state) painting_replay::Run(batch, stderr);
    PerFile(state, int(files.inputs.size()));
}

// The floor of the batch: each file only read, decoded, encoded again as it was and written, by as
// many workers.
void DecodeEncode(benchmark::State& state) {
    PhotoBatch& files = Batch();
    const QString out = files.folder.filePath(QStringLiteral("plain"));
    QDir().mkpath(out);
    QThreadPool pool;
    pool.setMaxThreadCount(int(state.range(0)));
    auto one = [&](const QString& input) {
        QFile in(input);
        in.open(QIODevice::ReadOnly);
        const DecodedJpeg decoded = DecodeJpeg(in.readAll(), kMaxPixels, 20000);
        QFile written(QDir(out).filePath(QFileInfo(input).fileName()));
        written.open(QIODevice::WriteOnly);
        written.write(EncodeJpeg(decoded.picture, decoded.settings, decoded.iccProfile, nullptr));
    };
    for (auto _ : state) QtConcurrent::blockingMap(&pool, files.inputs, one);
    PerFile(state, int(files.inputs.size()));
}

// The most memory a 12000 x 8000 camera JPEG takes, opened as the window opens it (read whole, decoded,
// made the document's picture) and painted with 50 strokes of a round glow of radius 1000, each an edit
// the history keeps (within its 256 MiB). Against the floor: the file's bytes, the picture kept for
// refresh, the canvas painted on, and the history's bound. With TAVIK_BENCH_ALLOCATOR=default, with the
// allocator's default way instead of the window's.
void PeakMemory(benchmark::State& state) {
    // as the window runs (for the rest of the run: this benchmark goes last)
    if (qEnvironmentVariable("TAVIK_BENCH_ALLOCATOR") != QLatin1String("default")) GiveBigBuffersBack();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("big.jpg"));
    {
        const QImage photo = PhotoImage();
        QImage big(12000, 8000, QImage::Format_RGBX8888);
        for (int y = 0; y < 8000; ++y)
            for (int half = 0; half < 2; ++half)
                std::memcpy(big.scanLine(y) + half * 6000 * 4, photo.constScanLine(y % 4000), 6000 * 4);
        PictureFile source;
        source.format = "jpeg";
        source.jpeg = JpegSettings{95, JpegSettings::Chroma::Quarter420, false};
        source.metadata = PhotoMetadata::read(bench_photos::TaggedJpeg());
        PictureSaver::save(big, path, source, nullptr);
    }
    const double fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    for (auto _ : state) {
        const double before = StatusMiB("VmRSS:");
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) state.SkipWithError("cannot reset the peak");
        reset.close();
        {
            PaintingDocument document;
            LoadedPicture loaded = ReadPicture(path);
            document.setPicture(std::move(loaded.picture), path, loaded.file);
            for (int stroke = 0; stroke < 50; ++stroke) {
                document.beginEdit();
                document.stamp(GlowSettings{false, 3, 2, 1, 1000, 500}, 1100.0f + float(stroke % 10) * 1100.0f,
                               1100.0f + float(stroke / 10) * 1400.0f);
                document.endEdit();
            }
            state.counters["steps_kept"] = document.history().undoCount();
        }
        const double canvasMiB = 12000.0 * 8000.0 * 4.0 / (1024.0 * 1024.0);
        state.counters["peak_MiB"] = StatusMiB("VmHWM:") - before;
        state.counters["floor_MiB"] = fileMiB + 2 * canvasMiB + 256.0;
    }
}

// A 6000 x 4000 photo read, painted with 10 glows of radius 300 and saved in its own kind, range(0) 0 as
// PNG, 1 as TIFF, range(1) at 8 or 16 bits a channel (a 16-bit one keeps its own values besides the 8-bit
// picture and canvas, and adds the glows to them when saved). held_MiB: what the painted document holds;
// save_MiB: the most the save held above that; peak_MiB: the most the whole held; read_ms and save_ms.
void SixteenBits(benchmark::State& state) {
    const bool tiff = state.range(0) == 1;
    const bool deep = state.range(1) == 16;
    QTemporaryDir folder;
    const QString path = folder.filePath(tiff ? QStringLiteral("photo.tif") : QStringLiteral("photo.png"));
    {
        const QImage photo = PhotoImage();
        QImage picture(photo.size(), deep ? QImage::Format_RGBX64 : QImage::Format_RGBX8888);
        for (int y = 0; y < photo.height(); ++y) {
            const uchar* from = photo.constScanLine(y);
            if (!deep) {
                std::memcpy(picture.scanLine(y), from, size_t(photo.width()) * 4);
                continue;
            }
            // the photo's values with the low bits a 16-bit scan has
            auto* to = reinterpret_cast<quint16*>(picture.scanLine(y));
            for (int i = 0; i < 4 * photo.width(); ++i)
                to[i] = (i & 3) == 3 ? 0xFFFF : quint16(std::min(65535, from[i] * 257 + ((i * 37 + y * 11) & 127)));
        }
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(tiff ? EncodeTiff(picture, TiffSettings{}, QByteArray(), QSizeF(), nullptr)
                        : EncodePng(picture, QByteArray(), PngSettings{}, nullptr));
    }
    const QString saved = folder.filePath(tiff ? QStringLiteral("saved.tif") : QStringLiteral("saved.png"));
    for (auto _ : state) {
        const double before = StatusMiB("VmRSS:");
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) state.SkipWithError("cannot reset the peak");
        reset.close();
        double held = 0, readMs = 0, saveMs = 0, savePeak = 0;
        {
            QElapsedTimer clock;
            clock.start();
            PaintingDocument document;
            LoadedPicture loaded = ReadPicture(path);
            document.setPicture(std::move(loaded.picture), path, loaded.file);
            readMs = double(clock.elapsed());
            for (int stroke = 0; stroke < 10; ++stroke) {
                document.press(GlowSettings{false, 40, 30, 20, 300, 150}, 500.0f + float(stroke) * 550.0f,
                               700.0f + float(stroke % 3) * 1300.0f);
                document.release();
            }
            held = StatusMiB("VmRSS:") - before;
            const double peakBefore = StatusMiB("VmHWM:");
            if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) state.SkipWithError("cannot reset the peak");
            reset.close();
            clock.restart();
            QString report;
            const QString problem = PictureSaver::save(document.ownSize(), saved, PictureFile::of(document.pictureFile()), &report,
                                                       layered_picture::LayersToSave(document, tiff ? "tiff" : "png"));
            saveMs = double(clock.elapsed());
            if (!problem.isEmpty()) state.SkipWithError(qPrintable(problem));
            if (deep != report.contains(QStringLiteral("16 bits"))) state.SkipWithError(qPrintable(report));
            savePeak = StatusMiB("VmHWM:");
            state.counters["peak_MiB"] = std::max(peakBefore, savePeak) - before;
            savePeak -= before + held;
        }
        state.counters["held_MiB"] = held;
        state.counters["save_MiB"] = savePeak;
        state.counters["read_ms"] = readMs;
        state.counters["save_ms"] = saveMs;
    }
}

}  // namespace

BENCHMARK(SaveJpeg)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveHeif)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadTiff)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(ReadTiledTiff)->ArgsProduct({{0, 1}, {1, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveWebp)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SavePngAsSaved)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayBatchPhotos)->Arg(1)->Arg(3)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeEncode)->Arg(1)->Arg(3)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QGuiApplication::setAttribute(Qt::AA_PluginApplication);  // no platform wanted: images only
    QCoreApplication app(argc, argv);
    using F = PngFilter;
    static const PngCase pngCases[] = {
        {"ImageMagick", Deflater::Magick},
        {"libpng_zlib2/sub", Deflater::LibpngZlib, 2, F::Sub},
        {"zlib1/adaptive", Deflater::Zlib, 1},
        {"zlib2/adaptive", Deflater::Zlib, 2},
        {"zlib3/adaptive", Deflater::Zlib, 3},
        {"zlib6/adaptive", Deflater::Zlib, 6},
        {"libdeflate1/sub", Deflater::Libdeflate, 1, F::Sub},
        {"libdeflate1/average", Deflater::Libdeflate, 1, F::Average},
        {"libdeflate1/adaptive", Deflater::Libdeflate, 1},
        {"libdeflate2/adaptive", Deflater::Libdeflate, 2},
        {"libdeflate4/adaptive", Deflater::Libdeflate, 4},
        {"libdeflate6/adaptive", Deflater::Libdeflate, 6},
        {"isal0/adaptive/threads:1", Deflater::Isal, 0},
        {"isal1/sub/threads:1", Deflater::Isal, 1, F::Sub},
        {"isal1/adaptive/threads:1", Deflater::Isal, 1},
        {"isal2/adaptive/threads:1", Deflater::Isal, 2},
        {"isal3/none/threads:1", Deflater::Isal, 3, F::None},
        {"isal3/sub/threads:1", Deflater::Isal, 3, F::Sub},
        {"isal3/up/threads:1", Deflater::Isal, 3, F::Up},
        {"isal3/average/threads:1", Deflater::Isal, 3, F::Average},
        {"isal3/paeth/threads:1", Deflater::Isal, 3, F::Paeth},
        {"isal3/adaptive/threads:1", Deflater::Isal, 3},
        {"isal1/adaptive/threads:2", Deflater::Isal, 1, F::Adaptive, 2},
        {"isal3/average/threads:2", Deflater::Isal, 3, F::Average, 2},
        {"isal3/adaptive/threads:2", Deflater::Isal, 3, F::Adaptive, 2},
        {"isal3/adaptive/threads:6", Deflater::Isal, 3, F::Adaptive, 6},
    };
    for (const bool colourGrain : {false, true})
        for (const PngCase& c : pngCases) {
            const bool slow = c.deflater == Deflater::Magick || (c.deflater == Deflater::Zlib && c.level > 3);
            const std::string name = std::string("SavePng/") + (colourGrain ? "colour/" : "luma/") + c.name;
            benchmark::RegisterBenchmark(name.c_str(), SavePng, c, colourGrain)
                ->Iterations(slow ? 1 : 3)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    static const TiffCase tiffCases[] = {
        {"QImageWriter_LZW", {-1, 0}},
        {"none", {COMPRESSION_NONE, PREDICTOR_NONE}},
        {"LZW", {COMPRESSION_LZW, PREDICTOR_NONE}},
        {"LZW_predictor2", {COMPRESSION_LZW, PREDICTOR_HORIZONTAL}},
        {"Deflate", {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE}},
        {"Deflate_predictor2", {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL}},
        {"Zstd_predictor2", {COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL}},
        {"PackBits", {COMPRESSION_PACKBITS, PREDICTOR_NONE}},
        {"default", {}},
    };
    for (const TiffCase& c : tiffCases)
        benchmark::RegisterBenchmark((std::string("SaveTiff/") + c.name).c_str(), SaveTiff, c)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SixteenBits", SixteenBits)
        ->ArgsProduct({{0, 1}, {8, 16}})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PeakMemory", PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
