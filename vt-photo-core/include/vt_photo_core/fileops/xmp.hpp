// XMP sidecars: a photo's star rating (`xmp:Rating`) and colour label (`xmp:Label`) written next
// to it in the file that other photo tools read.
//
//   Result<xmp::SidecarWrite> done = xmp::write_sidecar("/shoot/IMG_1.CR2", 4, "Red");
//   // /shoot/IMG_1.xmp now carries xmp:Rating="4" xmp:Label="Red"
//
// A photo without a sidecar gets a fresh packet. An existing sidecar is patched: every byte outside
// the tags that must change is written back exactly as it was read (line ends, entities, quoting,
// other tools' namespaces), the `xmp:Rating` and `xmp:Label` elements and attributes are dropped,
// and the first `rdf:Description` gets the new attributes. A sidecar that is not UTF-8, not
// well-formed or has no `rdf:Description` is left untouched and the call fails. The file is
// replaced whole: the new bytes go to `<sidecar>.tmp`, are flushed to disk and renamed over it.
// A process killed in between leaves that temporary. One rule says what of ours may be removed
// under such a name: a plain file, untouched for ten minutes and in flight in no write of this
// process, beside its photo, itself a plain file. The writer clears its own temporary name under
// that rule and otherwise writes under a unique name, leaving whatever lies there (a link, a FIFO,
// a folder, a fresh file) alone; the first write into a folder in each process sweeps the leftovers
// there under the same rule.
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vt_photo_core::xmp {

inline constexpr std::string_view log_target = "vt_photo_core::xmp";

// The namespace that the prefix `xmp` stands for.
inline constexpr std::string_view xmp_basic_namespace = "http://ns.adobe.com/xap/1.0/";

enum class SidecarWrite {
    created,  // no sidecar existed; a new packet was written
    merged,   // an existing sidecar was patched
};

// The sidecar of a photo: for the RAW formats arw, srw, cr2, cr3, dng, nef, pef, orf, raf and rw2
// (any ASCII case) the extension is replaced (IMG_1.CR2 → IMG_1.xmp); every other file gets
// ".xmp" appended to its full name (IMG_1.jpg → IMG_1.jpg.xmp, IMG_1 → IMG_1.xmp).
std::filesystem::path sidecar_path(const std::filesystem::path& photo);

// Writes the rating and label into the photo's sidecar, creating or patching it.
//   rating: absent keeps every existing rating; 0 removes every rating; above 5 is cut to 5.
//   label:  the label text ("Red", "Yellow", "Green", "Blue"); absent removes every label.
Result<SidecarWrite> write_sidecar(const std::filesystem::path& photo, std::optional<std::uint8_t> rating,
                                   std::optional<std::string_view> label);

// The sidecars written by one finishing run and the photo each was written for. Two RAW files of
// one stem (IMG_1.CR2 and IMG_1.DNG) share IMG_1.xmp, which can hold one rating only: the first
// photo of the run writes it, and the second is refused instead of replacing the first one's
// rating under the name of a merge.
//
//   xmp::SidecarClaims claims;
//   for (const Item& item : items) results.push_back(xmp::write_sidecar(item.photo, item.stars, item.label, claims));
class SidecarClaims {
public:
    // The photo the sidecar was written for in this run, if any.
    const std::filesystem::path* holder(const std::filesystem::path& sidecar) const;
    void claim(const std::filesystem::path& sidecar, const std::filesystem::path& photo);

private:
    std::map<std::filesystem::path, std::filesystem::path> holders_;
};

// `write_sidecar` within a finishing run: a sidecar already written in this run for another photo
// is left as it is, and the call fails with "сайдкар {} уже несёт рейтинг другого снимка ({}) -
// для {} не записан".
Result<SidecarWrite> write_sidecar(const std::filesystem::path& photo, std::optional<std::uint8_t> rating,
                                   std::optional<std::string_view> label, SidecarClaims& claims);

// The packet written for a photo that has no sidecar yet (the rating already cut to 0..5).
std::string new_packet(std::optional<std::uint8_t> rating, std::optional<std::string_view> label);

// The patched bytes of an existing sidecar, or the error that leaves it untouched.
Result<std::string> patch_sidecar(std::string_view sidecar, std::optional<std::uint8_t> rating,
                                  std::optional<std::string_view> label);

// What the patch has seen so far, shared by every tag of one sidecar.
struct SidecarFlags {
    bool first_description_done = false;
    bool xmp_ns_declared = false;
    bool description_found = false;
};

// One start tag ("<name ...>") or empty-element tag ("<name .../>") of an existing sidecar, as
// written in the file, → the tag to write in its place: the same bytes, or rebuilt without its
// `xmp:Label` (and, when a rating is given, `xmp:Rating`) attributes and, on the first
// `rdf:Description`, with `xmlns:xmp`, `xmp:Rating` and `xmp:Label` appended. Attributes copied
// into a rebuilt tag keep their bytes, re-quoted with double quotes (a double quote inside
// becomes &quot;); new values are escaped with the five standard entities.
Result<std::string> rewrite_element_attrs(std::string_view tag, std::optional<std::uint8_t> rating,
                                          std::optional<std::string_view> label, SidecarFlags& flags);

}  // namespace vt_photo_core::xmp
