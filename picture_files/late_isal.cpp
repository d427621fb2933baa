// ISA-L's functions this program calls (for a PNG's image data), handed on to ISA-L loaded by the first
// (late_library.h).
#include <isa-l/igzip_lib.h>

#include "late_library.h"

namespace {

constinit LateLibrary libisal(LATE_ISAL_SONAME);

}  // namespace

TAVIK_LATE_FUNCTION(libisal, void, isal_deflate_init, (isal_zstream * stream), (stream))
TAVIK_LATE_FUNCTION(libisal, int, isal_deflate_set_dict,
                    (isal_zstream * stream, uint8_t* dictionary, uint32_t size), (stream, dictionary, size))
TAVIK_LATE_FUNCTION(libisal, int, isal_deflate, (isal_zstream * stream), (stream))
TAVIK_LATE_FUNCTION(libisal, uint32_t, isal_adler32,
                    (uint32_t start, const unsigned char* data, uint64_t size), (start, data, size))
