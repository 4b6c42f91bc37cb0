// Small helpers shared by the fuzz harnesses.
//
//   extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
//       std::string_view bytes = fuzz::bytes_of(data, size);
//       fuzz::check(read(bytes).ok_or_error(), "a reader answers a value or an error");
//       return 0;
//   }
#pragma once

#include <fmt/format.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzz {

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A broken property is a finding like a crash: say which, and abort so that the fuzzer keeps the
// input.
inline void check(bool holds, std::string_view property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(property.size()), property.data());
    std::abort();
}

// Takes the harness's own choices (a rating, a label, a mode) from the front of the input.
class Choices {
public:
    explicit Choices(std::string_view bytes) : bytes_(bytes) {}

    std::uint8_t byte() {
        if (bytes_.empty()) return 0;
        const auto value = static_cast<std::uint8_t>(bytes_.front());
        bytes_.remove_prefix(1);
        return value;
    }
    // What is left after the choices taken so far.
    std::string_view rest() const { return bytes_; }

private:
    std::string_view bytes_;
};

// A folder of this process's own for files a harness writes, in memory when /dev/shm is there;
// made at the first call and removed when the process exits normally.
inline const std::filesystem::path& scratch_folder() {
    // Never destroyed, so that the exit handler below can still read it.
    static const std::filesystem::path* const folder = [] {
        std::error_code code;
        std::filesystem::path parent = "/dev/shm";
        if (!std::filesystem::is_directory(parent, code) || ::access(parent.c_str(), W_OK) != 0) {
            parent = std::filesystem::temp_directory_path();
        }
        auto* made = new std::filesystem::path(parent / fmt::format("vt-fuzz-{}", ::getpid()));
        std::filesystem::remove_all(*made, code);
        std::filesystem::create_directories(*made, code);
        if (code) {
            std::fprintf(stderr, "cannot make the scratch folder %s\n", made->c_str());
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_folder(), ignored);
        });
        return made;
    }();
    return *folder;
}

}  // namespace fuzz
