// decode_photo on any bytes written as a .tif file: the codec road for TIFF files.
#include "decode_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::decode_one("tif", fuzz::bytes_of(data, size), vt_photo_core::codec::probe_tiff);
}
