// Finding the photographs of a shoot: a depth-first walk of the opened folder down to
// FOLDER_DEPTH_LIMIT levels that hands every supported photo file to a callback.
//
//   std::atomic<bool> cancel{false};
//   folder_walk(root, cancel, [&](std::filesystem::path photo) { queue.push(std::move(photo)); return true; });
//
// Symbolic links are never followed nor handed out, and only regular files are handed out (a FIFO
// or a device named like a photo would block a reader forever). Nothing fails: unreadable folders
// and entries are passed over; a folder too deep is skipped with one warning.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace vt_photo_core {

inline constexpr std::uint32_t FOLDER_DEPTH_LIMIT = 32;

// `on_file` answers whether the walk goes on. `cancel` is read before each folder and each entry.
// `on_other_file`, when given, is shown every other regular file of the walk (a video, a sidecar)
// as the listing reaches it, so that one walk serves both; it cannot stop the walk.
void folder_walk(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                 const std::function<bool(std::filesystem::path)>& on_file,
                 const std::function<void(const std::filesystem::path&)>& on_other_file = {});

}  // namespace vt_photo_core
