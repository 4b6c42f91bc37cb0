// The verdict on a frame: keep, maybe or reject. Fusion proposes one per frame, the user decides
// one, and the journal records it; all three speak of it in the same words.
//
//   std::string_view word = verdict_text(Verdict::maybe);          // "maybe"
//   std::optional<Verdict> v = verdict_from_text("reject");        // Verdict::reject
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vt_photo_core {

enum class Verdict : std::uint8_t { keep, maybe, reject };

constexpr std::string_view verdict_text(Verdict verdict) {
    switch (verdict) {
        case Verdict::keep: return "keep";
        case Verdict::maybe: return "maybe";
        case Verdict::reject: return "reject";
    }
    return "keep";
}

// The verdict written as one of its words, exactly; any other text is none.
constexpr std::optional<Verdict> verdict_from_text(std::string_view text) {
    if (text == "keep") return Verdict::keep;
    if (text == "maybe") return Verdict::maybe;
    if (text == "reject") return Verdict::reject;
    return std::nullopt;
}

}  // namespace vt_photo_core
