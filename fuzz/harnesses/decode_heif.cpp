// decode_photo on any bytes written as a .heic file: the HEIF road (libheif).
#include "decode_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::decode_one("heic", fuzz::bytes_of(data, size));
}
