// SipHash-1-3 (one compression round, three finalisation rounds) with a 128-bit key given as two
// 64-bit halves; 64-bit result. Used where a name must be a stable function of its inputs, such as
// the file names of the preview cache.
//
//   SipHash13 hasher(0, 0);
//   hasher.write(bytes);
//   std::uint64_t h = hasher.finish();
#pragma once

#include <cstdint>
#include <string_view>

namespace vt_photo_core {

class SipHash13 {
public:
    SipHash13(std::uint64_t key0, std::uint64_t key1);

    void write(std::string_view bytes);
    void write_u8(std::uint8_t value);
    void write_u32_le(std::uint32_t value);
    void write_u64_le(std::uint64_t value);
    // The hash of everything written so far; the hasher is left as it was.
    std::uint64_t finish() const;

private:
    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;  // pending bytes, little-endian
    unsigned tail_length_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace vt_photo_core
