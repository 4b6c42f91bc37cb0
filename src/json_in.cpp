#include "json_in.hpp"

#include <set>
#include <string>
#include <vector>

namespace marlowen {
namespace {

using nlohmann::json;

// Builds the document like the library's own reader, but renames a key met again in the same
// object, so that the repeat stays visible to the records that refuse it.
class MarkingReader {
public:
    explicit MarkingReader(json& result) : dom_(result, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) { return dom_.number_float(value, text); }
    bool string(json::string_t& value) { return dom_.string(value); }
    bool binary(json::binary_t& value) { return dom_.binary(value); }
    bool start_object(std::size_t size) {
        keys_.emplace_back();
        return dom_.start_object(size);
    }
    bool key(json::string_t& value) {
        if (!keys_.back().insert(value).second) value = std::string(duplicate_key_prefix) + value;
        return dom_.key(value);
    }
    bool end_object() {
        keys_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t size) { return dom_.start_array(size); }
    bool end_array() { return dom_.end_array(); }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        message_ = error.what();
        return dom_.parse_error(position, token, error);
    }
    const std::string& message() const { return message_; }

private:
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::vector<std::set<std::string>> keys_;
    std::string message_;
};

}  // namespace

vt_photo_core::Result<nlohmann::json> parse_message(std::string_view text) {
    json result;
    MarkingReader reader(result);
    const bool ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true);
    if (!ok) return vt_photo_core::Error(reader.message().empty() ? std::string("malformed JSON") : reader.message());
    return result;
}

}  // namespace marlowen
