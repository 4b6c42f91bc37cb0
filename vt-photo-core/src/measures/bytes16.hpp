// Sixteen 8-bit lanes at a time for the measures that walk luma rows: the compiler's own vector
// type, so that the same code builds with or without SSE2, and the lane operations they share.
//
//   const Bytes16 step = absolute_difference(load16(row + x), load16(row + x + 1));
#pragma once

#include <cstdint>
#include <cstring>

namespace vt_photo_core {

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// Sixteen bytes from p, which need not be aligned.
inline Bytes16 load16(const std::uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Bytes16 min16(Bytes16 x, Bytes16 y) { return x < y ? x : y; }
inline Bytes16 max16(Bytes16 x, Bytes16 y) { return x > y ? x : y; }
// |x − y| lane by lane, without wrapping.
inline Bytes16 absolute_difference(Bytes16 x, Bytes16 y) { return max16(x, y) - min16(x, y); }

}  // namespace vt_photo_core
