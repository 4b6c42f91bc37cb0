/*
 * Computes SipHash-1-3 over a stream of bytes. Every write ends in write_u8, which gathers eight
 * bytes into a word and compresses it, so the hash depends on the bytes and not on how the calls
 * split them.
 */
#include "vt_photo_core/base/siphash.hpp"

#include <bit>

namespace vt_photo_core {
namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    // One compression round per message word (the "1" of SipHash-1-3).
    void compress(std::uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

}  // namespace

SipHash13::SipHash13(std::uint64_t key0, std::uint64_t key1)
    : v0_(key0 ^ 0x736f6d6570736575ull),
      v1_(key1 ^ 0x646f72616e646f6dull),
      v2_(key0 ^ 0x6c7967656e657261ull),
      v3_(key1 ^ 0x7465646279746573ull) {}

void SipHash13::write(std::string_view bytes) {
    for (const char c : bytes) write_u8(static_cast<std::uint8_t>(c));
}

void SipHash13::write_u8(std::uint8_t value) {
    // The first byte takes the lowest bits. tail_length_ is 0 to 7 here, so the shift is at most
    // 56.
    tail_ |= std::uint64_t{value} << (8 * tail_length_);
    ++tail_length_;
    ++length_;
    if (tail_length_ == 8) {
        State s{v0_, v1_, v2_, v3_};
        s.compress(tail_);
        v0_ = s.v0;
        v1_ = s.v1;
        v2_ = s.v2;
        v3_ = s.v3;
        tail_ = 0;
        tail_length_ = 0;
    }
}

// Shifting fixes the byte order, so the hash is the same on any machine.
void SipHash13::write_u32_le(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) write_u8(static_cast<std::uint8_t>(value >> (8 * i)));
}

void SipHash13::write_u64_le(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) write_u8(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Works on a copy of the state, so writing may go on afterwards.
std::uint64_t SipHash13::finish() const {
    State s{v0_, v1_, v2_, v3_};
    // After 19 bytes, two words are compressed; this last one holds the other 3 bytes, with 19 in
    // its top byte.
    s.compress(((length_ & 0xff) << 56) | tail_);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace vt_photo_core
