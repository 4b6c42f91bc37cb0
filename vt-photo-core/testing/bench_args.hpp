// The command line of a benchmark program. `--help` (or `-h`) prints the usage on standard
// output and ends the program with 0; an option the bench does not take, an option without its
// value or one argument too many prints the usage on standard error and ends it with 2, so that
// a mistyped option never becomes a folder name or a count.
//
//   int main(int argc, char** argv) {
//       const BenchArgs args = parse_bench_args(argc, argv, "usage: journal_bench [FOLDER]\n", 1);
//       if (args.exit_code) return *args.exit_code;
//       const fs::path folder = args.positional.empty() ? scratch : fs::path(args.positional[0]);
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt_photo_core::testing {

struct BenchArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string, std::less<>> options;  // "--models" → its value
    std::optional<int> exit_code;                             // set: end the program with it now
};

// `value_options` are the options that take the next argument as their value ("--models").
BenchArgs parse_bench_args(int argc, char** argv, std::string_view usage, std::size_t max_positional,
                           std::initializer_list<std::string_view> value_options = {});

}  // namespace vt_photo_core::testing
