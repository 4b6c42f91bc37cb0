// The EXIF reader on any bytes in a JPEG, TIFF, PNG, WebP or HEIF file: the photo facts, the
// subject area and the orientation the codec road turns by.
//
// The first input byte picks the container's extension (its value modulo 5) and which of the three
// readers runs (the rest of its value divided by 5, modulo 3): each parses the whole EXIF block,
// so one of them per input finds the same faults three times as fast. The rest is the file. exiv2
// finds the format by content, so any container's bytes may stand behind any extension.
#include "decode_harness.hpp"

#include <array>

using namespace vt_photo_core;

namespace {

constexpr std::array<std::string_view, 5> extensions = {"jpg", "tif", "png", "webp", "heic"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Choices choices(fuzz::bytes_of(data, size));
    const std::uint8_t choice = choices.byte();
    const std::string_view extension = extensions[choice % extensions.size()];
    const std::filesystem::path path = fuzz::scratch_file(extension, choices.rest());

    switch (choice / extensions.size() % 3) {
        case 0: (void)exif_summary(read_exif_file(path)); return 0;
        case 1: (void)read_exif_orientation(path); return 0;
        default: break;
    }
    if (const std::optional<SubjectArea> area = exif_subject_area(path)) {
        for (const auto& [width, height] : {std::pair{6000u, 4000u}, std::pair{1u, 1u}, std::pair{65535u, 17u}}) {
            const std::optional<PixelRect> crop = subject_area_to_crop(*area, width, height);
            if (!crop) continue;
            fuzz::check(crop->width >= 16 && crop->height >= 16, "a subject crop is at least 16 pixels wide and high");
            fuzz::check(
                std::uint64_t{crop->x} + crop->width <= width && std::uint64_t{crop->y} + crop->height <= height,
                "a subject crop lies inside the image");
        }
    }
    return 0;
}
