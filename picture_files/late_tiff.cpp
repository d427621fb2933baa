// libtiff's functions this program calls, handed on to libtiff loaded by the first (late_library.h).
#include <tiffio.h>

#include <cstdarg>

#include "late_library.h"

namespace {

// One object serves each function below, so libtiff is opened once, by whichever of them is called
// first, while each looks up its own address. constinit makes the compiler refuse a constructor
// that would have to run at start-up: the object is ready before dynamic initialisation begins, so
// even a call from another file's static initialiser finds it usable, and having it here loads
// nothing. LateLibrary has no destructor that closes the handle, so the addresses the functions
// keep in their statics stay good until the process ends.
constinit LateLibrary libtiff(LATE_TIFF_SONAME);

}  // namespace

// The functions that take their values after `tag`, each handed on as a va_list to libtiff's `real`.
#define TAVIK_LATE_TAG_FUNCTION(name, real)                                                      \
    extern "C" int name(TIFF* file, uint32_t tag, ...) {                                         \
        static const auto handOn = reinterpret_cast<decltype(&::real)>(libtiff.function(#real)); \
        va_list values;                                                                          \
        va_start(values, tag);                                                                   \
        const int done = handOn(file, tag, values);                                              \
        va_end(values);                                                                          \
        return done;                                                                             \
    }
// C++ cannot pass a `...` on to another variadic function, so these three go to libtiff's twins
// that take a va_list. TIFFSetField(file, TIFFTAG_IMAGEWIDTH, width), for example, gathers width
// into `values` and calls TIFFVSetField with it. The result waits in `done` because va_end has to
// run before the return. The compiler checks nothing after `tag`: a caller must pass just the
// types libtiff expects for that tag, pointers when getting. A function with a fixed parameter
// list belongs with TAVIK_LATE_FUNCTION below, where its arguments are checked.
TAVIK_LATE_TAG_FUNCTION(TIFFGetField, TIFFVGetField)
TAVIK_LATE_TAG_FUNCTION(TIFFGetFieldDefaulted, TIFFVGetFieldDefaulted)
TAVIK_LATE_TAG_FUNCTION(TIFFSetField, TIFFVSetField)

TAVIK_LATE_FUNCTION(libtiff, TIFF*, TIFFClientOpenExt,
                    (const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc read,
                     TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size,
                     TIFFMapFileProc map, TIFFUnmapFileProc unmap, TIFFOpenOptions* options),
                    (name, mode, handle, read, write, seek, close, size, map, unmap, options))
TAVIK_LATE_FUNCTION(libtiff, void, TIFFClose, (TIFF * file), (file))
TAVIK_LATE_FUNCTION(libtiff, uint64_t, TIFFGetStrileByteCount, (TIFF * file, uint32_t strile), (file, strile))
TAVIK_LATE_FUNCTION(libtiff, uint64_t, TIFFGetStrileOffset, (TIFF * file, uint32_t strile), (file, strile))
TAVIK_LATE_FUNCTION(libtiff, int, TIFFIsCODECConfigured, (uint16_t scheme), (scheme))
TAVIK_LATE_FUNCTION(libtiff, int, TIFFIsTiled, (TIFF * file), (file))
TAVIK_LATE_FUNCTION(libtiff, uint32_t, TIFFNumberOfStrips, (TIFF * file), (file))
TAVIK_LATE_FUNCTION(libtiff, uint32_t, TIFFNumberOfTiles, (TIFF * file), (file))
TAVIK_LATE_FUNCTION(libtiff, TIFFOpenOptions*, TIFFOpenOptionsAlloc, (void), ())
TAVIK_LATE_FUNCTION(libtiff, void, TIFFOpenOptionsFree, (TIFFOpenOptions * options), (options))
TAVIK_LATE_FUNCTION(libtiff, void, TIFFOpenOptionsSetErrorHandlerExtR,
                    (TIFFOpenOptions * options, TIFFErrorHandlerExtR handler, void* data),
                    (options, handler, data))
TAVIK_LATE_FUNCTION(libtiff, void, TIFFOpenOptionsSetWarningHandlerExtR,
                    (TIFFOpenOptions * options, TIFFErrorHandlerExtR handler, void* data),
                    (options, handler, data))
TAVIK_LATE_FUNCTION(libtiff, int, TIFFRGBAImageBegin,
                    (TIFFRGBAImage * image, TIFF* file, int stop, char message[1024]),
                    (image, file, stop, message))
TAVIK_LATE_FUNCTION(libtiff, void, TIFFRGBAImageEnd, (TIFFRGBAImage * image), (image))
TAVIK_LATE_FUNCTION(libtiff, int, TIFFRGBAImageGet,
                    (TIFFRGBAImage * image, uint32_t* raster, uint32_t w, uint32_t h), (image, raster, w, h))
TAVIK_LATE_FUNCTION(libtiff, int, TIFFRGBAImageOK, (TIFF * file, char message[1024]), (file, message))
TAVIK_LATE_FUNCTION(libtiff, tmsize_t, TIFFReadEncodedStrip,
                    (TIFF * file, uint32_t strip, void* buffer, tmsize_t size), (file, strip, buffer, size))
TAVIK_LATE_FUNCTION(libtiff, int, TIFFReadScanline,
                    (TIFF * file, void* buffer, uint32_t row, uint16_t sample), (file, buffer, row, sample))
TAVIK_LATE_FUNCTION(libtiff, tmsize_t, TIFFReadTile,
                    (TIFF * file, void* buffer, uint32_t x, uint32_t y, uint32_t z, uint16_t sample),
                    (file, buffer, x, y, z, sample))
TAVIK_LATE_FUNCTION(libtiff, uint64_t, TIFFScanlineSize64, (TIFF * file), (file))
TAVIK_LATE_FUNCTION(libtiff, TIFFErrorHandler, TIFFSetErrorHandler, (TIFFErrorHandler handler), (handler))
TAVIK_LATE_FUNCTION(libtiff, TIFFErrorHandler, TIFFSetWarningHandler, (TIFFErrorHandler handler), (handler))
TAVIK_LATE_FUNCTION(libtiff, uint64_t, TIFFTileSize64, (TIFF * file), (file))
TAVIK_LATE_FUNCTION(libtiff, int, TIFFWriteDirectory, (TIFF * file), (file))
TAVIK_LATE_FUNCTION(libtiff, int, TIFFWriteScanline,
                    (TIFF * file, void* buffer, uint32_t row, uint16_t sample), (file, buffer, row, sample))
