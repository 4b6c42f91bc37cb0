#include "vt_photo_core/image/box_thumbnail.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt_photo_core {
namespace {

// How source pixels along one axis fall into the output cells. On a common scale where a source
// pixel is `out` units long and an output cell `in` units long, cell i covers [i·in, (i+1)·in) and
// source pixel j covers [j·out, (j+1)·out); the overlap of the two is the pixel's weight in the
// cell. The weights of one cell add up to `in`.
struct Coverage {
    struct Share {
        std::uint32_t source;
        std::uint64_t weight;
    };
    std::vector<Share> shares;
    std::vector<std::size_t> first;  // cell i uses shares[first[i] .. first[i + 1])
    // Inside a cell every source pixel but the first and the last lies wholly in it and weighs
    // `out`; those runs are summed first and weighed once.
    std::uint64_t whole = 0;
};

Coverage coverage(std::uint32_t in, std::uint32_t out) {
    Coverage c;
    c.whole = out;
    c.first.reserve(std::size_t{out} + 1);
    c.shares.reserve(std::size_t{in} + out);
    for (std::uint64_t i = 0; i < out; ++i) {
        c.first.push_back(c.shares.size());
        const std::uint64_t lo = i * in;
        const std::uint64_t hi = lo + in;
        for (std::uint64_t j = lo / out; j * out < hi; ++j) {
            const std::uint64_t weight = std::min(hi, (j + 1) * out) - std::max(lo, j * out);
            c.shares.push_back({static_cast<std::uint32_t>(j), weight});
        }
    }
    c.first.push_back(c.shares.size());
    return c;
}

// The sum of n bytes.
std::uint64_t byte_sum(const std::uint8_t* p, std::size_t n) {
    std::uint64_t sum = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    __m128i lanes = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16)
        lanes = _mm_add_epi64(
            lanes, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), _mm_setzero_si128()));
    sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes)) +
          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
#endif
    for (; k < n; ++k) sum += p[k];
    return sum;
}

// Σ level × weight over the shares of one cell of a row.
std::uint64_t cell_sum(const std::uint8_t* row, const Coverage& columns, std::size_t from, std::size_t to) {
    if (to - from <= 2) {
        std::uint64_t across = 0;
        for (std::size_t c = from; c < to; ++c) across += row[columns.shares[c].source] * columns.shares[c].weight;
        return across;
    }
    const Coverage::Share& first = columns.shares[from];
    const Coverage::Share& last = columns.shares[to - 1];
    return row[first.source] * first.weight + row[last.source] * last.weight +
           byte_sum(row + first.source + 1, last.source - first.source - 1) * columns.whole;
}

}  // namespace

LumaImage box_thumbnail(const LumaImage& image, std::uint32_t width, std::uint32_t height) {
    LumaImage thumb{width, height, PixelVector<std::uint8_t>(std::size_t{width} * height, 0)};
    if (width == 0 || height == 0) return thumb;
    const std::uint64_t source_pixels = std::uint64_t{image.width} * image.height;
    if (source_pixels == 0 || image.pixels.size() < source_pixels) return thumb;

    const Coverage columns = coverage(image.width, width);
    const Coverage rows = coverage(image.height, height);

    // Sums of level × horizontal weight × vertical weight; each cell's weights total
    // image.width × image.height, so a sum stays below 255 × that pixel count. A source row cut by
    // an output row boundary is summed across once for each of its two rows.
    const std::uint64_t area = source_pixels;
    std::vector<std::uint64_t> sums(width);
    for (std::uint32_t r = 0; r < height; ++r) {
        std::fill(sums.begin(), sums.end(), 0);
        for (std::size_t k = rows.first[r]; k < rows.first[r + 1]; ++k) {
            const std::uint8_t* row = image.pixels.data() + std::size_t{rows.shares[k].source} * image.width;
            const std::uint64_t row_weight = rows.shares[k].weight;
            for (std::uint32_t i = 0; i < width; ++i) {
                sums[i] += cell_sum(row, columns, columns.first[i], columns.first[i + 1]) * row_weight;
            }
        }
        std::uint8_t* out = thumb.pixels.data() + std::size_t{r} * width;
        for (std::uint32_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>((sums[i] + area / 2) / area);
    }
    return thumb;
}

}  // namespace vt_photo_core
