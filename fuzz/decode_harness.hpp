// The body shared by the decode harnesses: the input is written to a file with the road's
// extension (the roads open paths and pick their decoder by extension), decoded, and a decoded
// photo is checked and turned into what analysis reads.
//
//   extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
//       return fuzz::decode_one("png", fuzz::bytes_of(data, size), codec::probe_png);
//   }
//
// A few bytes can claim an image of hundreds of megapixels that the road rightly decodes (within
// its pixel limit and allocation ceiling), which costs the fuzzer seconds per input for nothing
// new. With a probe given, such inputs stop after the probe; claims above the pixel limit still
// go through the road, whose refusal is under test.
#pragma once

#include "fuzz_support.hpp"

#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/decode/meta.hpp"

#include "decode/formats.hpp"

#include <fstream>

namespace fuzz {

// Writes the bytes to this process's scratch file of the given extension; answers its path.
inline std::filesystem::path scratch_file(std::string_view extension, std::string_view bytes) {
    const std::filesystem::path path = scratch_folder() / fmt::format("input.{}", extension);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    check(static_cast<bool>(out), "the input file is written");
    return path;
}

inline void check_image(const vt_photo_core::Image& image) {
    using namespace vt_photo_core;
    check(image.width > 0 && image.height > 0, "a decoded image has pixels");
    const std::size_t index = bytes_per_sample(image.layout) == 1 ? 0 : bytes_per_sample(image.layout) == 2 ? 1 : 2;
    check(image.samples.index() == index, "the samples have the layout's type");
    const std::size_t count = std::visit([](const auto& samples) { return samples.size(); }, image.samples);
    check(count == image.sample_count(), "the samples fill the image exactly");
    const LumaImage luma = to_luma8(image);
    check(luma.pixels.size() == image.pixel_count(), "the luma image has every pixel");
}

// The largest image the codec harnesses decode in full (see above).
inline constexpr std::uint64_t fuzz_pixel_cap = 1 << 20;

using Probe = vt_photo_core::Result<vt_photo_core::codec::ImageSize> (*)(const std::filesystem::path&);

inline int decode_one(std::string_view extension, std::string_view bytes, Probe probe = nullptr) {
    using namespace vt_photo_core;
    const std::filesystem::path path = scratch_file(extension, bytes);
    if (probe) {
        const Result<codec::ImageSize> size = probe(path);
        if (size) {
            const std::uint64_t pixels = std::uint64_t{size->width} * size->height;
            if (pixels > fuzz_pixel_cap && pixels <= DECODE_PIXEL_LIMIT) return 0;
        }
    }
    Result<DecodedPhoto> photo = decode_photo(path);
    if (!photo) {
        check(!photo.error().message().empty(), "a refusal says why");
        return 0;
    }
    check_image(photo->image);
    const PhotoClass kind = raw_or_heif(path);
    if (kind != PhotoClass::Raw) {
        check(photo->image.pixel_count() <= DECODE_PIXEL_LIMIT, "the pixel limit holds");
        check(!photo->raw_meta, "only RAW files carry a RAW metadata block");
    }
    if (photo->raw_meta) (void)meta_from_raw(*photo->raw_meta);
    return 0;
}

}  // namespace fuzz
