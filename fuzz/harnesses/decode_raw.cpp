// decode_photo on any bytes written as a .dng file: the RAW road (LibRaw's preview or develop, in
// the decoder helper), then the RAW metadata block read into photo facts. LibRaw recognises every
// camera format by its content, so the one extension reaches them all. A crash of LibRaw ends only
// the helper's child and comes back as the file's error, so the harness mutates like the others;
// what it checks on this side is the answer the application accepts from the helper.
#include "decode_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::decode_one("dng", fuzz::bytes_of(data, size));
}
