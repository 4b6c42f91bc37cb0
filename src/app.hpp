// The application's beginning. `run` assembles the window, the command router and the managed
// state, then runs the window's event loop; `setup_app` runs once when the loop starts: it sets up
// the AI runtime, logs the outcome, titles the window and shows it. The shared state is in
// app_state.hpp, what the commands need of the window in app_handle.hpp, the product's names in
// product.hpp.
#pragma once

#include "product.hpp"

#include <filesystem>

namespace marlowen {

// The application cache folder: $XDG_CACHE_HOME (when absolute), else .cache in the home
// (platform::home_folder), followed by the application identifier; empty without a home.
std::filesystem::path application_cache_dir();
// The folder for the webview's persistent data: $XDG_DATA_HOME (when absolute), else
// .local/share in the home, followed by the application identifier; empty without a home.
std::filesystem::path application_data_dir();

// Starts the application; returns the process's exit status once the window is closed.
int run(int argc, char** argv);

}  // namespace marlowen
