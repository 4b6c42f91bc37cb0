// Patching an existing sidecar whose bytes are anything, with a rating and a label.
//
// The first input byte picks the rating (absent, or 0 to 9: above 5 as the writer would cut it),
// the second the label; the rest is the sidecar. A patched sidecar must patch again (it is still
// well-formed, with a Description) to the same bytes, and keep every byte before its first tag.
#include "fuzz_support.hpp"

#include "vt_photo_core/fileops/xmp.hpp"

#include <array>

using namespace vt_photo_core;

namespace {

// The four labels the application sends, no label, and texts that need every escape.
constexpr std::array<std::optional<std::string_view>, 8> labels = {
    std::nullopt, "Red", "Yellow", "Green", "Blue", "&<\"'>", "", "Сине-зелёный",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Choices choices(fuzz::bytes_of(data, size));
    const std::uint8_t rating_choice = choices.byte() % 11;
    const std::optional<std::uint8_t> rating =
        rating_choice == 10 ? std::nullopt : std::optional<std::uint8_t>(std::min(rating_choice, std::uint8_t{5}));
    const std::optional<std::string_view> label = labels[choices.byte() % labels.size()];
    const std::string_view sidecar = choices.rest();

    const Result<std::string> patched = xmp::patch_sidecar(sidecar, rating, label);
    if (!patched) {
        fuzz::check(!patched.error().message().empty(), "a refusal says why");
        return 0;
    }
    const std::size_t first_tag = std::min(sidecar.find('<'), sidecar.size());
    fuzz::check(patched->compare(0, first_tag, sidecar, 0, first_tag) == 0, "the bytes before the first tag are kept");
    const Result<std::string> again = xmp::patch_sidecar(*patched, rating, label);
    fuzz::check(again.ok(), "a patched sidecar patches again");
    fuzz::check(*again == *patched, "patching twice changes nothing more");
    return 0;
}
