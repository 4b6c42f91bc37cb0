/*
 * Passes log lines to one process-wide sink that can be replaced at any time. write takes a shared
 * copy of the sink under the mutex and calls it after unlocking. Capture puts its own sink in
 * place and restores the earlier one when destroyed, so nested captures must end in reverse order.
 */
#include "vt_photo_core/base/log.hpp"

#include <atomic>
#include <memory>

namespace vt_photo_core::log {
namespace {

std::mutex sink_mutex;
std::shared_ptr<const Sink> current_sink;
// Mirrors whether current_sink is set, so that has_sink needs no lock.
std::atomic<bool> sink_installed{false};

// The returned pointer keeps the sink alive even if set_sink replaces it during a call.
std::shared_ptr<const Sink> load_sink() {
    std::lock_guard lock(sink_mutex);
    return current_sink;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::error: return "ERROR";
        case Level::warn: return "WARN";
        case Level::info: return "INFO";
        case Level::debug: return "DEBUG";
        case Level::trace: return "TRACE";
    }
    return "?";
}

void set_sink(Sink sink) {
    std::lock_guard lock(sink_mutex);
    if (sink) {
        current_sink = std::make_shared<const Sink>(std::move(sink));
    } else {
        current_sink.reset();
    }
    sink_installed.store(current_sink != nullptr, std::memory_order_release);
}

bool has_sink() { return sink_installed.load(std::memory_order_acquire); }

// Since no lock is held during the call, several threads may be in the sink at once and it must
// guard its own data, as Capture does with mutex_.
void write(Level level, std::string_view target, std::string message) {
    auto sink = load_sink();
    if (!sink) return;
    (*sink)(Line{level, std::string(target), std::move(message)});
}

Capture::Capture() {
    // Without a sink this stores an empty one, which set_sink later takes as "none".
    previous_ = [] {
        auto sink = load_sink();
        return sink ? *sink : Sink{};
    }();
    set_sink([this](const Line& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

Capture::~Capture() { set_sink(previous_); }

std::vector<Line> Capture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool Capture::contains(Level level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.level == level && line.message.find(text) != std::string::npos) return true;
    }
    return false;
}

bool Capture::contains(Level level, std::string_view target, std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.level == level && line.target == target && line.message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace vt_photo_core::log
