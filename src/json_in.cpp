#include "json_in.hpp"

namespace marlowen {

vt_photo_core::Result<nlohmann::json> parse_message(std::string_view text) {
    return vt_photo_core::read_json(text, vt_photo_core::RepeatedKey::mark);
}

}  // namespace marlowen
