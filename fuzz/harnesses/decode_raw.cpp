// decode_photo on any bytes written as a .dng file: the RAW road (LibRaw's preview or develop),
// then the RAW metadata block read into photo facts. LibRaw recognises every camera format by its
// content, so the one extension reaches them all.
#include "decode_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::decode_one("dng", fuzz::bytes_of(data, size));
}
