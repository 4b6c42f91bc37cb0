// What the commands need of the application around them: event emission, the cache folder and
// the two task pools. The window implements it; the router's tests use a fake. The groups take it
// for the cache folder and the pools; only the command files build the events they emit (the JSON
// is declared here, not brought along).
#pragma once

#include "tasks.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string_view>

namespace marlowen {

class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Sends the event with its payload to every listener of the page. Callable from any thread;
    // a failed send is ignored.
    virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
    // The application's cache folder ($XDG_CACHE_HOME/com.veltrane.marlowen); may not exist yet.
    virtual std::filesystem::path cache_dir() const = 0;
    // Where the asynchronous commands run.
    virtual TaskPool& runtime() = 0;
    // Where long blocking work runs.
    virtual TaskPool& blocking() = 0;
};

}  // namespace marlowen
