// The product's names: the window's title, the log's target and the identifier that names the
// cache and data folders.
#pragma once

#include <string_view>

namespace marlowen {

inline constexpr std::string_view log_target = "marlowen_lib";
inline constexpr std::string_view product_name = "Marlowen";
// The version shown in the window's title.
inline constexpr std::string_view title_version = "0.1.0";
// The application identifier: names the cache and data folders.
inline constexpr std::string_view app_identifier = "com.veltrane.marlowen";

}  // namespace marlowen
