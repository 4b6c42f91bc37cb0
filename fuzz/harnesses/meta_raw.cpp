// meta_from_raw on any RAW metadata block: texts, rationals with zero or extreme parts, GPS
// references, dates and sub-seconds of any form. The block is built field by field from the input;
// the RAW road's harness (decode_raw) reaches the same code through LibRaw on real file bytes.
#include "fuzz_support.hpp"

#include "vt_photo_core/decode/meta.hpp"

#include <fuzzer/FuzzedDataProvider.h>

using namespace vt_photo_core;

namespace {

// Numbers with the edge values drawn often: 0, ±1, the extremes of 32 and 64 bits.
std::int64_t number(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return 0;
        case 1: return 1;
        case 2: return -1;
        case 3: return INT64_MIN;
        case 4: return INT64_MAX;
        case 5: return input.ConsumeIntegral<std::uint32_t>();
        case 6: return input.ConsumeIntegral<std::int32_t>();
        default: return input.ConsumeIntegral<std::int64_t>();
    }
}

std::optional<RawRational> rational(FuzzedDataProvider& input) {
    if (!input.ConsumeBool()) return std::nullopt;
    return RawRational{number(input), number(input)};
}

template <class T>
std::optional<T> maybe(FuzzedDataProvider& input, T value) {
    if (!input.ConsumeBool()) return std::nullopt;
    return value;
}

std::string text(FuzzedDataProvider& input) { return input.ConsumeRandomLengthString(48); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    RawMetaBlock block;
    block.make = text(input);
    block.model = text(input);
    block.date_time_original = maybe(input, text(input));
    block.sub_sec_time_original = maybe(input, text(input));
    block.iso_speed_ratings = maybe(input, input.ConsumeIntegral<std::uint32_t>());
    block.iso_speed = maybe(input, input.ConsumeIntegral<std::uint32_t>());
    block.recommended_exposure_index = maybe(input, input.ConsumeIntegral<std::uint32_t>());
    block.f_number = rational(input);
    block.exposure_time = rational(input);
    block.focal_length = rational(input);
    block.exposure_bias = rational(input);
    if (input.ConsumeBool()) {
        RawGps gps;
        for (RawRational& part : gps.latitude) part = {number(input), number(input)};
        gps.latitude_ref = text(input);
        for (RawRational& part : gps.longitude) part = {number(input), number(input)};
        gps.longitude_ref = text(input);
        block.gps = std::move(gps);
    }
    block.orientation = maybe(input, input.ConsumeIntegral<std::uint32_t>());

    const PhotoMeta meta = meta_from_raw(block);
    (void)exif_summary(meta);
    return 0;
}
