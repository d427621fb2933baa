#include "png_deflate.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "thread_count.h"

namespace {

using Byte = unsigned char;

constexpr size_t kStripBytes = size_t(1) << 20;  // filtered bytes a strip aims at
constexpr size_t kWindow = size_t(1) << 15;       // deflate's reach back
// a zlib header for a 32 KB window and a fast level, as zlib writes it for its levels 2 to 5
constexpr Byte kZlibHeader[] = {0x78, 0x5e};
constexpr size_t kLevelBuffer = std::max({size_t(ISAL_DEF_LVL1_DEFAULT), size_t(ISAL_DEF_LVL2_DEFAULT),
                                          size_t(ISAL_DEF_LVL3_DEFAULT)});

// The five filters, each reading only the raw row and the prior one, so the compiler can vectorise them.
void FilterNone(const Byte* row, const Byte*, Byte* out, size_t n, size_t) { std::memcpy(out, row, n); }

void FilterSub(const Byte* row, const Byte*, Byte* out, size_t n, size_t bpp) {
    for (size_t i = 0; i < bpp; ++i) out[i] = row[i];
    for (size_t i = bpp; i < n; ++i) out[i] = Byte(row[i] - row[i - bpp]);
}

void FilterUp(const Byte* row, const Byte* prior, Byte* out, size_t n, size_t) {
    for (size_t i = 0; i < n; ++i) out[i] = Byte(row[i] - prior[i]);
}

void FilterAverage(const Byte* row, const Byte* prior, Byte* out, size_t n, size_t bpp) {
    for (size_t i = 0; i < bpp; ++i) out[i] = Byte(row[i] - (prior[i] >> 1));
    for (size_t i = bpp; i < n; ++i) out[i] = Byte(row[i] - ((row[i - bpp] + prior[i]) >> 1));
}

// in 16 bits, where the distances fit, so that eight bytes go at once
void FilterPaeth(const Byte* row, const Byte* prior, Byte* out, size_t n, size_t bpp) {
    for (size_t i = 0; i < bpp; ++i) out[i] = Byte(row[i] - prior[i]);
    for (size_t i = bpp; i < n; ++i) {
        const int16_t a = row[i - bpp], b = prior[i], c = prior[i - bpp];
        int16_t pa = int16_t(b - c), pb = int16_t(a - c), pc = int16_t(pa + pb);
        pa = pa < 0 ? int16_t(-pa) : pa;
        pb = pb < 0 ? int16_t(-pb) : pb;
        pc = pc < 0 ? int16_t(-pc) : pc;
        const int16_t bOrC = pb <= pc ? b : c;
        out[i] = Byte(row[i] - (pa <= pb && pa <= pc ? a : bOrC));
    }
}

using Filter = void (*)(const Byte*, const Byte*, Byte*, size_t, size_t);
constexpr Filter kFilters[] = {FilterNone, FilterSub, FilterUp, FilterAverage, FilterPaeth};

// The bytes taken as signed, their magnitudes summed: small where the filter predicted well.
uint64_t Cost(const Byte* bytes, size_t n) {
    uint64_t total = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // sixteen at once: the magnitude as the smaller of x and -x unsigned, summed by psadbw
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_min_epu8(x, _mm_sub_epi8(zero, x)), zero));
    }
    total = uint64_t(_mm_cvtsi128_si64(sums)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; i < n; ++i) {
        const int v = int8_t(bytes[i]);
        total += uint64_t(v < 0 ? -v : v);
    }
    return total;
}

// Filters packed rows one after another, keeping the prior row and a scratch row a filter type.
class RowFilter {
public:
    RowFilter(const PngRows& rows, PngFilter filter)
        : m_rows(rows),
          m_filter(filter),
          m_bytes(size_t(rows.width) * size_t(rows.bytesPerPixel)),
          m_prior(m_bytes),
          m_row(m_bytes),
          m_scratch(filter == PngFilter::Adaptive ? 4 * m_bytes : 0) {}

    // rows [first, last) into `out`
    void filter(int first, int last, Byte* out) {
        if (first > 0)
            m_rows.pack(first - 1, m_prior.data());
        else
            std::fill(m_prior.begin(), m_prior.end(), Byte(0));
        const size_t bpp = size_t(m_rows.bytesPerPixel);
        for (int y = first; y < last; ++y, out += 1 + m_bytes) {
            m_rows.pack(y, m_row.data());
            if (m_filter != PngFilter::Adaptive) {
                out[0] = Byte(m_filter);
                kFilters[int(m_filter)](m_row.data(), m_prior.data(), out + 1, m_bytes, bpp);
            } else {
                // libpng's choice: the filter whose bytes, taken as signed, sum smallest
                int best = 0;
                uint64_t bestCost = Cost(m_row.data(), m_bytes);
                for (int type = 1; type < 5; ++type) {
                    Byte* filtered = m_scratch.data() + size_t(type - 1) * m_bytes;
                    kFilters[type](m_row.data(), m_prior.data(), filtered, m_bytes, bpp);
                    const uint64_t cost = Cost(filtered, m_bytes);
                    if (cost < bestCost) best = type, bestCost = cost;
                }
                out[0] = Byte(best);
                std::memcpy(out + 1, best == 0 ? m_row.data() : m_scratch.data() + size_t(best - 1) * m_bytes,
                            m_bytes);
            }
            m_prior.swap(m_row);
        }
    }

private:
    const PngRows& m_rows;
    PngFilter m_filter;
    size_t m_bytes;
    std::vector<Byte> m_prior, m_row, m_scratch;
};

// One thread's deflate state: ISA-L's stream is large, and its level buffer more so.
struct Deflater {
    isal_zstream stream;
    std::vector<Byte> levelBuffer = std::vector<Byte>(kLevelBuffer);
};

// `size` filtered bytes at `data` deflated after `dictionary` bytes before them, ended with a sync flush,
// or finished when `last`.
QByteArray DeflateStrip(Deflater& d, int level, const Byte* data, size_t size, size_t dictionary, bool last) {
    isal_zstream& z = d.stream;
    isal_deflate_init(&z);
    z.level = uint32_t(level);
    z.level_buf = d.levelBuffer.data();
    z.level_buf_size = uint32_t(d.levelBuffer.size());
    z.gzip_flag = IGZIP_DEFLATE;
    if (dictionary > 0) isal_deflate_set_dict(&z, const_cast<Byte*>(data - dictionary), uint32_t(dictionary));
    z.next_in = const_cast<Byte*>(data);
    z.avail_in = uint32_t(size);
    z.end_of_stream = last ? 1 : 0;
    z.flush = last ? NO_FLUSH : SYNC_FLUSH;
    QByteArray out(qsizetype(size + size / 8 + 1024), Qt::Uninitialized);
    for (;;) {
        z.next_out = reinterpret_cast<Byte*>(out.data()) + z.total_out;
        z.avail_out = uint32_t(size_t(out.size()) - z.total_out);
        if (isal_deflate(&z) != COMP_OK) return {};  // only for a setting out of range
        // all is written once the output has room left over
        if (z.avail_in == 0 && z.avail_out > 0) break;
        out.resize(out.size() * 2);
    }
    out.resize(qsizetype(z.total_out));
    return out;
}

}  // namespace

void FilterPngRows(const PngRows& rows, int first, int last, PngFilter filter, unsigned char* out) {
    RowFilter(rows, filter).filter(first, last, out);
}

QList<QByteArray> PngDeflate(const PngRows& rows, const PngDeflateSettings& settings) {
    if (rows.width < 1 || rows.height < 1 || rows.bytesPerPixel < 1 || rows.bytesPerPixel > 8) return {};
    const size_t lineBytes = 1 + size_t(rows.width) * size_t(rows.bytesPerPixel);
    const int stripRows = int(std::clamp(kStripBytes / lineBytes, size_t(1), size_t(std::max(rows.height, 1))));
    const int strips = std::max(1, (rows.height + stripRows - 1) / stripRows);
    // rows enough before a strip to give it a full window
    const int windowRows = int(std::min(size_t(rows.height), (kWindow + lineBytes - 1) / lineBytes));
    int threads = settings.threads > 0 ? settings.threads : mdlTavik::ThreadCount();
    if (int64_t(rows.width) * rows.height < mdlTavik::kParallelPixels) threads = 1;
    threads = std::min(threads, strips);

    std::vector<QByteArray> pieces(static_cast<size_t>(strips));
    std::vector<uint32_t> adlers(static_cast<size_t>(strips));
    std::vector<size_t> sizes(static_cast<size_t>(strips));
    std::atomic<bool> failed{false};
    const int level = std::clamp(settings.level, ISAL_DEF_MIN_LEVEL, ISAL_DEF_MAX_LEVEL);
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        // each thread's own, made at its first strip
        std::unique_ptr<Deflater> deflater;
        std::unique_ptr<RowFilter> filter;
        std::vector<Byte> filtered;
#pragma omp for schedule(dynamic)
        for (int s = 0; s < strips; ++s) {
            if (failed) continue;
            try {
                if (!deflater) deflater = std::make_unique<Deflater>();
                if (!filter) filter = std::make_unique<RowFilter>(rows, settings.filter);
                const int first = s * stripRows, last = std::min(rows.height, first + stripRows);
                const int from = std::max(0, first - windowRows);
                const size_t before = size_t(first - from) * lineBytes, size = size_t(last - first) * lineBytes;
                filtered.resize(before + size);
                filter->filter(from, last, filtered.data());
                const Byte* data = filtered.data() + before;
                adlers[size_t(s)] = isal_adler32(1, data, size);
                sizes[size_t(s)] = size;
                QByteArray& piece = pieces[size_t(s)];
                piece = DeflateStrip(*deflater, level, data, size, std::min(before, kWindow), s == strips - 1);
                if (piece.isEmpty()) failed = true;
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        }
    }
    if (failed) return {};
    uint32_t adler = adlers[0];
    for (size_t s = 1; s < adlers.size(); ++s) adler = uint32_t(adler32_combine(adler, adlers[s], z_off_t(sizes[s])));
    pieces.front().prepend(reinterpret_cast<const char*>(kZlibHeader), 2);
    const char trailer[] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
    pieces.back().append(trailer, 4);
    return QList<QByteArray>(pieces.begin(), pieces.end());
}
