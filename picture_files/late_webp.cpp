// libwebp's functions this program calls, and those of its mux and demux libraries, handed on to each
// library loaded by the first (late_library.h). The header's inline functions (WebPGetFeatures,
// WebPMuxCreate, ...) call the library's versioned entry points, which are these.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "late_library.h"

namespace {

// Holds the decoding and encoding functions. Each of the three objects has its own once_flag and
// handle, so a call into one library does not open the other two through this file, though the
// system's loader still brings in whatever a library itself depends on.
constinit LateLibrary libwebp(LATE_WEBP_SONAME);
// The object named in a TAVIK_LATE_FUNCTION line must be the library that has the function. The
// linker cannot tell: WebPMuxAssemble listed under libwebp would still build, then end the process
// at its first call, when dlsym fails to find it.
constinit LateLibrary libwebpmux(LATE_WEBPMUX_SONAME);
// Serves both the chunk reading and the animation decoding below, since the WebPAnimDecoder
// functions belong to the demux library and not to libwebp.
constinit LateLibrary libwebpdemux(LATE_WEBPDEMUX_SONAME);

}  // namespace

// WebPGetFeatures(data, size, &features) in the header becomes a call of this with the header's
// own ABI version as `version`. That number has to reach the library unchanged, as the library
// compares it with its own and refuses an incompatible caller; the same holds for the other
// functions here that take a version. Memory the library hands out goes back through its own
// functions, so WebPFree is handed on too, and the header's WebPDataClear relies on it.
TAVIK_LATE_FUNCTION(libwebp, VP8StatusCode, WebPGetFeaturesInternal,
                    (const uint8_t* data, size_t size, WebPBitstreamFeatures* features, int version),
                    (data, size, features, version))
TAVIK_LATE_FUNCTION(libwebp, int, WebPInitDecoderConfigInternal, (WebPDecoderConfig * config, int version),
                    (config, version))
TAVIK_LATE_FUNCTION(libwebp, VP8StatusCode, WebPDecode,
                    (const uint8_t* data, size_t size, WebPDecoderConfig* config), (data, size, config))
TAVIK_LATE_FUNCTION(libwebp, void, WebPFreeDecBuffer, (WebPDecBuffer * buffer), (buffer))
TAVIK_LATE_FUNCTION(libwebp, void, WebPFree, (void* memory), (memory))
TAVIK_LATE_FUNCTION(libwebp, int, WebPConfigInitInternal,
                    (WebPConfig * config, WebPPreset preset, float quality, int version),
                    (config, preset, quality, version))
TAVIK_LATE_FUNCTION(libwebp, int, WebPPictureInitInternal, (WebPPicture * picture, int version),
                    (picture, version))
TAVIK_LATE_FUNCTION(libwebp, int, WebPPictureImportRGBA,
                    (WebPPicture * picture, const uint8_t* rgba, int stride), (picture, rgba, stride))
TAVIK_LATE_FUNCTION(libwebp, int, WebPPictureImportRGBX,
                    (WebPPicture * picture, const uint8_t* rgbx, int stride), (picture, rgbx, stride))
TAVIK_LATE_FUNCTION(libwebp, int, WebPEncode, (const WebPConfig* config, WebPPicture* picture),
                    (config, picture))
TAVIK_LATE_FUNCTION(libwebp, void, WebPPictureFree, (WebPPicture * picture), (picture))

TAVIK_LATE_FUNCTION(libwebpmux, WebPMux*, WebPMuxCreateInternal,
                    (const WebPData* data, int copy, int version), (data, copy, version))
TAVIK_LATE_FUNCTION(libwebpmux, WebPMuxError, WebPMuxSetChunk,
                    (WebPMux * mux, const char fourcc[4], const WebPData* data, int copy),
                    (mux, fourcc, data, copy))
TAVIK_LATE_FUNCTION(libwebpmux, WebPMuxError, WebPMuxAssemble, (WebPMux * mux, WebPData* assembled),
                    (mux, assembled))
TAVIK_LATE_FUNCTION(libwebpmux, void, WebPMuxDelete, (WebPMux * mux), (mux))

TAVIK_LATE_FUNCTION(libwebpdemux, WebPDemuxer*, WebPDemuxInternal,
                    (const WebPData* data, int partial, WebPDemuxState* state, int version),
                    (data, partial, state, version))
TAVIK_LATE_FUNCTION(libwebpdemux, int, WebPDemuxGetChunk,
                    (const WebPDemuxer* demuxer, const char fourcc[4], int number, WebPChunkIterator* chunk),
                    (demuxer, fourcc, number, chunk))
TAVIK_LATE_FUNCTION(libwebpdemux, void, WebPDemuxReleaseChunkIterator, (WebPChunkIterator * chunk), (chunk))
TAVIK_LATE_FUNCTION(libwebpdemux, void, WebPDemuxDelete, (WebPDemuxer * demuxer), (demuxer))
TAVIK_LATE_FUNCTION(libwebpdemux, int, WebPAnimDecoderOptionsInitInternal,
                    (WebPAnimDecoderOptions * options, int version), (options, version))
TAVIK_LATE_FUNCTION(libwebpdemux, WebPAnimDecoder*, WebPAnimDecoderNewInternal,
                    (const WebPData* data, const WebPAnimDecoderOptions* options, int version),
                    (data, options, version))
TAVIK_LATE_FUNCTION(libwebpdemux, int, WebPAnimDecoderGetInfo,
                    (const WebPAnimDecoder* decoder, WebPAnimInfo* info), (decoder, info))
TAVIK_LATE_FUNCTION(libwebpdemux, int, WebPAnimDecoderGetNext,
                    (WebPAnimDecoder * decoder, uint8_t** frame, int* timestamp), (decoder, frame, timestamp))
TAVIK_LATE_FUNCTION(libwebpdemux, void, WebPAnimDecoderDelete, (WebPAnimDecoder * decoder), (decoder))
