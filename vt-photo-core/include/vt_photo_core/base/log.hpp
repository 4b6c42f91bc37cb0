// The logging facade. Every information, warning and error line of the program goes through here
// with a level and a target (the module path: "vt_photo_core::journal", "marlowen_lib::commands").
// No sink is installed by default, so nothing is stored or printed; the application or a test
// installs one to see the lines.
//
//   log::warn(log_target, "журнал: отрезан оборванный хвост, {} байт", cut);
//
//   log::Capture capture;                       // in a test: collects every line while alive
//   ... ;
//   EXPECT_TRUE(capture.contains(log::Level::warn, "оборванный хвост"));
#pragma once

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vt_photo_core::log {

enum class Level { error, warn, info, debug, trace };

std::string_view level_name(Level level);

struct Line {
    Level level;
    std::string target;
    std::string message;
};

using Sink = std::function<void(const Line&)>;

// Installs the process-wide sink (an empty function removes it). Thread-safe.
void set_sink(Sink sink);
bool has_sink();
void write(Level level, std::string_view target, std::string message);

template <class... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!has_sink()) return;
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::debug, target, format, std::forward<Args>(args)...);
}

// Collects every line written while it lives (then restores the previous sink). For tests.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Line> lines() const;
    // True when some line has this level and its message contains the given text.
    bool contains(Level level, std::string_view text) const;
    // True when some line of this target has this level and its message contains the text.
    bool contains(Level level, std::string_view target, std::string_view text) const;

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    Sink previous_;
};

}  // namespace vt_photo_core::log
