#include "vt_photo_core/decode.hpp"
#include "vt_photo_core/text.hpp"

namespace vt_photo_core {

Result<DecodedPhoto> decode_raw(const std::filesystem::path& path) {
    return make_error("raw: open {}: not yet", path_text(path));
}

}  // namespace vt_photo_core
