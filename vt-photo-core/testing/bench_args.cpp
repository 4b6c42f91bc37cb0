/*
 * Reads the arguments once from left to right; the first mistake or help request sets exit_code
 * and stops the parse. Callers must test exit_code first, as the other fields may then be half
 * filled.
 */
#include "bench_args.hpp"

#include <algorithm>
#include <cstdio>

namespace vt_photo_core::testing {

BenchArgs parse_bench_args(int argc, char** argv, std::string_view usage, std::size_t max_positional,
                           std::initializer_list<std::string_view> value_options) {
    BenchArgs args;
    const auto refuse = [&](std::string_view why) {
        std::fprintf(stderr, "%.*s\n%.*s", static_cast<int>(why.size()), why.data(), static_cast<int>(usage.size()),
                     usage.data());
        args.exit_code = 2;
        return args;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            args.exit_code = 0;
            return args;
        }
        // A lone "-" is positional, while "-5" counts as an option and is refused unless listed.
        if (arg.size() > 1 && arg.front() == '-') {
            if (std::find(value_options.begin(), value_options.end(), arg) == value_options.end()) {
                return refuse("unknown option " + std::string(arg));
            }
            if (i + 1 >= argc) return refuse("option " + std::string(arg) + " needs a value");
            // The next argument is taken whatever it looks like, even "--help"; a repeated option
            // keeps its last value.
            args.options[std::string(arg)] = argv[++i];
            continue;
        }
        if (args.positional.size() == max_positional) return refuse("too many arguments: " + std::string(arg));
        args.positional.emplace_back(arg);
    }
    return args;
}

}  // namespace vt_photo_core::testing
