#include "vt_photo_core/measures/motion.hpp"

#include "vt_photo_core/image/resize.hpp"
#include "vt_photo_core/measures/sharpness.hpp"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

namespace vt_photo_core {
namespace {

constexpr int side = 256;
constexpr int bins = 36;
constexpr double band_low = 19.2;
constexpr double band_high = 76.8;

struct FftwFree {
    void operator()(fftw_complex* p) const { fftw_free(p); }
};
using Samples = std::unique_ptr<fftw_complex[], FftwFree>;

Samples allocate_samples() {
    return Samples(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * side * side)));
}

// The forward 256 × 256 transform, planned once per process. FFTW's planner is not thread-safe,
// so planning happens under a lock; executing a plan on arrays of the caller's own (fftw_execute_dft
// with arrays from fftw_malloc, which share the planning arrays' alignment) is.
fftw_plan forward_plan() {
    static std::mutex planning;
    static fftw_plan plan = nullptr;
    std::lock_guard lock(planning);
    if (plan == nullptr) {
        Samples in = allocate_samples();
        Samples out = allocate_samples();
        plan = fftw_plan_dft_2d(side, side, in.get(), out.get(), FFTW_FORWARD, FFTW_ESTIMATE);
    }
    return plan;
}

// Per coefficient (row-major), its orientation bin, or −1 outside the band of middle frequencies.
// Signed frequencies v = r (r ≤ 128) else r − 256, likewise u from the column; radius from 19.2 to
// 76.8 inclusive; θ = atan2(v, u) folded into 0 … π; bin = min(35, floor(36 θ / π)).
const std::array<std::int8_t, side * side>& bin_table() {
    static const auto table = [] {
        std::array<std::int8_t, side * side> t{};
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c) {
                const double v = r <= side / 2 ? r : r - side;
                const double u = c <= side / 2 ? c : c - side;
                const double radius = std::sqrt(u * u + v * v);
                std::int8_t bin = -1;
                if (radius >= band_low && radius <= band_high) {
                    double theta = std::atan2(v, u);
                    if (theta < 0) theta += std::numbers::pi;
                    bin = static_cast<std::int8_t>(
                        std::min(bins - 1, static_cast<int>(std::floor(bins * theta / std::numbers::pi))));
                }
                t[static_cast<std::size_t>(r * side + c)] = bin;
            }
        return t;
    }();
    return table;
}

const std::array<double, side>& hann() {
    static const auto window = [] {
        std::array<double, side> w{};
        for (int n = 0; n < side; ++n)
            w[static_cast<std::size_t>(n)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / (side - 1));
        return w;
    }();
    return window;
}

}  // namespace

// Motion blur from the orientation spectrum of the centre square:
//   mean power per 5-degree bin over the frequencies of radius 19.2 … 76.8 of the Hann-windowed
//   256 × 256 transform; anisotropy = (p90 − p10) / (p90 + p10) of the 36 means; the direction is
//   the centre of the poorest bin when anisotropy > 0.2.
MotionBlur detect_motion_blur(const LumaImage& luma) {
    MotionBlur result;
    if (luma.width == 0 || luma.height == 0) return result;
    const std::uint32_t s = std::min(luma.width, luma.height);
    const SourceRect square{static_cast<double>((luma.width - s) / 2), static_cast<double>((luma.height - s) / 2),
                            static_cast<double>(s), static_cast<double>(s)};
    const Result<LumaImage> small = resize(luma, side, side, square);
    if (!small) return result;

    const auto& window = hann();
    Samples in = allocate_samples();
    Samples out = allocate_samples();
    if (!in || !out) return result;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * side + x);
            in[i][0] = small->pixels[i] * window[static_cast<std::size_t>(x)] * window[static_cast<std::size_t>(y)];
            in[i][1] = 0;
        }
    const fftw_plan plan = forward_plan();
    if (plan == nullptr) return result;
    fftw_execute_dft(plan, in.get(), out.get());

    const auto& table = bin_table();
    std::array<double, bins> sums{};
    std::array<std::uint32_t, bins> counts{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int bin = table[i];
        if (bin < 0) continue;
        sums[static_cast<std::size_t>(bin)] += out[i][0] * out[i][0] + out[i][1] * out[i][1];
        ++counts[static_cast<std::size_t>(bin)];
    }
    std::array<double, bins> means{};
    double total = 0;
    for (std::size_t b = 0; b < bins; ++b) {
        means[b] = counts[b] == 0 ? 0.0 : sums[b] / counts[b];
        total += means[b];
    }
    if (!(total > 0)) return result;

    const double p90 = percentile(means, 0.9);
    const double p10 = percentile(means, 0.1);
    if (p90 + p10 > 0) result.anisotropy = std::clamp((p90 - p10) / (p90 + p10), 0.0, 1.0);
    if (result.anisotropy > 0.2) {
        std::size_t lowest = 0;
        for (std::size_t b = 1; b < bins; ++b)
            if (means[b] < means[lowest]) lowest = b;
        result.direction_deg = 5.0 * (static_cast<double>(lowest) + 0.5);
    }
    return result;
}

}  // namespace vt_photo_core
