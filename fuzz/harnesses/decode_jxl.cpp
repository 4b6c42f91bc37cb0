// decode_photo on any bytes written as a .jxl file: the codec road for JXL files.
#include "decode_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::decode_one("jxl", fuzz::bytes_of(data, size), vt_photo_core::codec::probe_jxl);
}
