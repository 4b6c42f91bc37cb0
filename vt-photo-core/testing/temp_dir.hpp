// A temporary folder for a test, removed with everything in it when the object goes.
//
//   TempDir dir;
//   write_file(dir.path() / "a.jpg", "bytes");
#pragma once

#include <filesystem>
#include <string_view>

namespace vt_photo_core::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes (replacing) a file with the given bytes, creating missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace vt_photo_core::testing
