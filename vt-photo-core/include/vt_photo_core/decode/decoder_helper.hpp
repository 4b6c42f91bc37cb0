// The decoder helper: LibRaw and libheif never run in the application. A damaged file can crash
// them (LibRaw 0.20 writes past a buffer or aborts on a few damaged bytes while recognising a
// file) or make them ask for gigabytes, so the RAW and HEIF roads, and the HEIF Exif item read of
// the metadata, run in a small program of ours, `marlowen-decoder`:
//   - one helper per thread that decodes (a thread_local client), started on first use and reused
//     from file to file; each file is then served in a child forked from it, so that every file
//     starts from the same fresh library state (LibRaw 0.20 keeps static state between files) and
//     a crash ends only that child;
//   - requests and answers are small records over a socket pair; decoded pixels come back in a
//     sealed memory file that the application reads into the image once;
//   - the photo of most RAW files is their embedded JPEG preview: the helper answers that JPEG
//     still compressed (a few hundred kilobytes in the same kind of memory file), and the
//     application decodes it with the codec road's JPEG decoder, which runs in process anyway;
//     a preview that does not decode here is handed to the whole road in the helper, which goes
//     on as it would in process (to a develop, or to the road's error);
//   - the child's address space is bounded by the road's own ceiling with room for the library,
//     and a file is given TIME_LIMIT of wall clock, after which the helper is killed and started
//     again for the next file;
//   - a crash, a kill or the time limit becomes the file's ordinary error:
//     "raw: декодер упал на файле {} (сигнал 11)", "heif: декодер не уложился в 60 с на файле {},
//     остановлен".
//
// The program is looked for in $VT_DECODER_HELPER, then beside the running executable, then where
// the build put it (tests and benchmarks run from other folders).
//
//   Result<DecodedPhoto> photo = decoder_helper::decode(decoder_helper::Road::raw, path);
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/decode/decode.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vt_photo_core::decoder_helper {

enum class Road { raw, heif };

inline constexpr std::chrono::milliseconds DEFAULT_TIME_LIMIT{60'000};
inline constexpr const char* PROGRAM_NAME = "marlowen-decoder";

// The road's decode, in this thread's helper.
Result<DecodedPhoto> decode(Road road, const std::filesystem::path& path);
// The Exif item of a HEIF file's primary image, read by libheif in this thread's helper; none
// when libheif cannot read it, the image has none, or the helper failed.
std::optional<std::string> heif_exif_item(const std::filesystem::path& path);

// The helper program this process uses.
std::filesystem::path program();

// Starts this thread's helper now (it is otherwise started by the first decode): benchmarks
// measure the start apart from the files. Stops it again.
Result<void> start_for_this_thread();
void stop_for_this_thread();
// The pid of this thread's helper, when one runs.
std::optional<int> pid_for_this_thread();

// The wall-clock limit per file, for every thread (default DEFAULT_TIME_LIMIT).
void set_time_limit(std::chrono::milliseconds limit);
// Tests only: this thread's helper waits this long before each file (0: not at all), so that a
// hang can be shown without a file that hangs.
void set_delay_for_tests(std::chrono::milliseconds delay);

}  // namespace vt_photo_core::decoder_helper
