// libzip's functions this program calls (for OpenRaster files), handed on to libzip loaded by the first
// (late_library.h). libzip brings libcrypto, the dearest of the libraries a process used to load at its
// start.
#include <zip.h>

#include "late_library.h"

namespace {

// Shared by all the functions below, so the cost of loading libzip, and libcrypto with it, falls
// on the first of them called, however small its work: a zip_error_init or zip_stat_init that only
// fills in a struct opens the library just as zip_open_from_source does. Code that wants to avoid
// the load must therefore make no libzip call at all, not even to prepare an error or a stat.
constinit LateLibrary libzip(LATE_ZIP_SONAME);

}  // namespace

// On the first call the static `real` is set from libzip.function("zip_source_buffer_create");
// later calls go straight through the kept pointer, and C++ makes that first setting happen once
// even between threads. Arguments and result pass through untouched, so libzip's own rules on who
// frees a source or its data hold for callers as they stand. The header's declaration checks the
// parameter types but not the order of the second list: index and flags swapped in zip_get_name
// would still compile, as both are integers.
TAVIK_LATE_FUNCTION(libzip, zip_source_t*, zip_source_buffer_create,
                    (const void* data, zip_uint64_t size, int freed, zip_error_t* error),
                    (data, size, freed, error))
TAVIK_LATE_FUNCTION(libzip, zip_source_t*, zip_source_buffer,
                    (zip_t * archive, const void* data, zip_uint64_t size, int freed),
                    (archive, data, size, freed))
TAVIK_LATE_FUNCTION(libzip, int, zip_source_open, (zip_source_t * source), (source))
TAVIK_LATE_FUNCTION(libzip, zip_int64_t, zip_source_read,
                    (zip_source_t * source, void* data, zip_uint64_t size), (source, data, size))
TAVIK_LATE_FUNCTION(libzip, int, zip_source_stat, (zip_source_t * source, zip_stat_t* stat), (source, stat))
TAVIK_LATE_FUNCTION(libzip, int, zip_source_close, (zip_source_t * source), (source))
TAVIK_LATE_FUNCTION(libzip, void, zip_source_keep, (zip_source_t * source), (source))
TAVIK_LATE_FUNCTION(libzip, void, zip_source_free, (zip_source_t * source), (source))
TAVIK_LATE_FUNCTION(libzip, zip_t*, zip_open_from_source,
                    (zip_source_t * source, int flags, zip_error_t* error), (source, flags, error))
TAVIK_LATE_FUNCTION(libzip, int, zip_close, (zip_t * archive), (archive))
TAVIK_LATE_FUNCTION(libzip, void, zip_discard, (zip_t * archive), (archive))
TAVIK_LATE_FUNCTION(libzip, zip_int64_t, zip_get_num_entries, (zip_t * archive, zip_flags_t flags),
                    (archive, flags))
TAVIK_LATE_FUNCTION(libzip, const char*, zip_get_name,
                    (zip_t * archive, zip_uint64_t index, zip_flags_t flags), (archive, index, flags))
TAVIK_LATE_FUNCTION(libzip, zip_int64_t, zip_name_locate,
                    (zip_t * archive, const char* name, zip_flags_t flags), (archive, name, flags))
TAVIK_LATE_FUNCTION(libzip, void, zip_stat_init, (zip_stat_t * stat), (stat))
TAVIK_LATE_FUNCTION(libzip, int, zip_stat_index,
                    (zip_t * archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat),
                    (archive, index, flags, stat))
TAVIK_LATE_FUNCTION(libzip, zip_file_t*, zip_fopen_index,
                    (zip_t * archive, zip_uint64_t index, zip_flags_t flags), (archive, index, flags))
TAVIK_LATE_FUNCTION(libzip, zip_int64_t, zip_fread, (zip_file_t * file, void* data, zip_uint64_t size),
                    (file, data, size))
TAVIK_LATE_FUNCTION(libzip, int, zip_fclose, (zip_file_t * file), (file))
TAVIK_LATE_FUNCTION(libzip, zip_int64_t, zip_file_add,
                    (zip_t * archive, const char* name, zip_source_t* source, zip_flags_t flags),
                    (archive, name, source, flags))
TAVIK_LATE_FUNCTION(libzip, int, zip_set_file_compression,
                    (zip_t * archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level),
                    (archive, index, method, level))
TAVIK_LATE_FUNCTION(libzip, void, zip_error_init, (zip_error_t * error), (error))
TAVIK_LATE_FUNCTION(libzip, void, zip_error_fini, (zip_error_t * error), (error))
TAVIK_LATE_FUNCTION(libzip, const char*, zip_error_strerror, (zip_error_t * error), (error))
TAVIK_LATE_FUNCTION(libzip, const char*, zip_strerror, (zip_t * archive), (archive))
