// decode_photo on any bytes written as a .bmp file: the codec road for BMP files.
#include "decode_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::decode_one("bmp", fuzz::bytes_of(data, size), vt_photo_core::codec::probe_bmp);
}
