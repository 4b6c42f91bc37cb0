#include "vt_photo_core/scoring/phash.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vt_photo_core {
namespace {

LumaImage uniform(std::uint32_t width, std::uint32_t height, std::uint8_t level) {
    return {width, height, PixelVector<std::uint8_t>(std::size_t{width} * height, level)};
}

// A 128 × 128 image (taken by the hash as it is) whose 8 × 8 block k, in row-major block order,
// is filled with level(k).
LumaImage blocks(const std::function<std::uint8_t(std::uint32_t)>& level) {
    LumaImage image = uniform(128, 128, 0);
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 128; ++x) image.pixels[y * 128 + x] = level((y / 8) * 16 + x / 8);
    return image;
}

// The hash with exactly the given blocks' bits set.
Phash with_bits(std::initializer_list<std::uint32_t> set) {
    Phash hash;
    for (const std::uint32_t k : set) hash.bytes[k / 8] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
    return hash;
}

TEST(Phash, UniformFramesSetAllBitsFromLevel128) {
    const std::string ones(64, 'f');
    const std::string zeros(64, '0');
    struct Case {
        std::uint32_t width, height;
        std::uint8_t level;
        const std::string& hex;
    };
    const std::vector<Case> cases = {
        {300, 200, 128, ones}, {300, 200, 127, zeros},  {50, 50, 255, ones},
        {1, 1, 0, zeros},      {6000, 4000, 128, ones}, {129, 127, 127, zeros},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phash_to_hex(phash_of(uniform(c.width, c.height, c.level))), c.hex)
            << c.width << "x" << c.height << " level " << int(c.level);
    EXPECT_EQ(phash_to_hex(phash_of(LumaImage{})), zeros);
}

TEST(Phash, SingleBrightBlockSetsItsOwnBitMostSignificantFirst) {
    for (const std::uint32_t k : {0u, 7u, 9u, 63u, 64u, 200u, 255u}) {
        const Phash hash = phash_of(blocks([k](std::uint32_t b) { return b == k ? 255 : 0; }));
        EXPECT_EQ(hash, with_bits({k})) << k;
    }
    EXPECT_EQ(phash_to_hex(with_bits({0, 9})), "8040" + std::string(60, '0'));
}

TEST(Phash, BlocksEqualToTheMedianFollowTheHalfLevelRule) {
    // Band 0 holds 32 blocks at 0 and 32 at a brighter level, so the median (index 32 of 64) is the
    // brighter level itself; the other bands are uniform at 0 and stay clear.
    const auto half_bright = [](std::uint8_t bright) {
        return blocks([bright](std::uint32_t b) { return b < 64 && b % 2 == 1 ? bright : 0; });
    };
    Phash odd_blocks;
    for (std::uint32_t k = 1; k < 64; k += 2) odd_blocks.bytes[k / 8] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
    EXPECT_EQ(phash_of(half_bright(128)), odd_blocks);  // 8192 > 8160: equal blocks set
    EXPECT_EQ(phash_of(half_bright(127)), Phash{});     // 8128: equal blocks clear

    // A ramp of levels inside every band: only the 31 blocks above the 33rd smallest are set, and
    // the median block too where it is brighter than half.
    const Phash ramp = phash_of(blocks([](std::uint32_t b) { return static_cast<std::uint8_t>((b % 64) * 4); }));
    for (std::uint32_t k = 0; k < 256; ++k) {
        const std::uint32_t i = k % 64;  // level 4i; median block i = 32 at level 128
        const bool set = (ramp.bytes[k / 8] >> (7 - k % 8)) & 1;
        EXPECT_EQ(set, i >= 32) << k;
    }
}

TEST(Phash, HexRoundTripAndBadForms) {
    Phash hash;
    for (std::size_t i = 0; i < 32; ++i) hash.bytes[i] = static_cast<std::uint8_t>(i * 37 + 10);
    const std::string hex = phash_to_hex(hash);
    EXPECT_EQ(hex.substr(0, 4), "0a2f");
    EXPECT_EQ(phash_from_hex(hex), hash);
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(phash_from_hex(upper), hash);

    const std::string bad[] = {
        "",
        hex.substr(1),
        hex + "0",
        "g" + hex.substr(1),
        hex.substr(0, 63) + " ",
        "-1" + hex.substr(2),
        "0x" + hex.substr(2),
        std::string(64, '\0'),
    };
    for (const auto& text : bad) EXPECT_FALSE(phash_from_hex(text).has_value()) << text;
}

TEST(Phash, DistanceWithinLimit) {
    Phash ones;
    ones.bytes.fill(0xff);
    const Phash zeros;
    const Phash three = with_bits({0, 100, 255});
    struct Case {
        Phash a, b;
        std::uint32_t max_dist;
        bool within;
    };
    const std::vector<Case> cases = {
        {zeros, zeros, 0, true},  {ones, ones, 0, true},     {ones, zeros, 255, false},
        {ones, zeros, 256, true}, {zeros, ones, 1000, true}, {three, zeros, 2, false},
        {three, zeros, 3, true},  {three, ones, 253, true},  {three, ones, 252, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phash_distance(c.a, c.b, c.max_dist), c.within) << phash_to_hex(c.a) << " " << c.max_dist;
}

}  // namespace
}  // namespace vt_photo_core
