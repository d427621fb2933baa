#pragma once

// How the process's allocator treats the big buffers the document makes (pictures, canvases, undo
// tiles): each mapped apart and given back to the system when freed. By default glibc's allocator,
// once a big buffer has been freed, serves the next ones from its heaps, where freed memory stays with
// the process: painting a 12000 x 8000 photo with 50 strokes of radius 1000 then held 1,523 MiB against
// a floor of 1,022 (picture, canvas, the history's 256 MiB and the file), and 1,171 MiB with this
// (PeakMemory in bench/file_bench.cpp). For the window, whose memory is the user's; a batch replay keeps
// the allocator's own way, which spares it fresh pages, and their faults, for every file.
void GiveBigBuffersBack();
