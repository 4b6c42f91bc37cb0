// The decoder helper's records: what one side writes the other reads back whole, and an answer
// that is cut, padded or lies about its lengths is refused rather than read past its end.
#include "helper_protocol.hpp"

#include <gtest/gtest.h>

namespace vt_photo_core::helper_protocol {
namespace {

// The message is left empty on purpose of the offsets below: the metadata block then starts at
// byte 44, right after the header, and DamagedRecordsAreRefused patches bytes at fixed places.
// Some optional fields stay unset, so absent values are covered along with present ones.
Answer full_answer() {
    RawMetaBlock block;
    block.make = "Maker";
    // The last letter takes two bytes in UTF-8, so a length counted in characters would cut it.
    block.model = "Model \xD0\x96";
    block.date_time_original = "2024:05:01 12:34:56";
    // Present but empty, which must not come back as absent.
    block.sub_sec_time_original = "";
    block.iso_speed = 400;
    block.f_number = RawRational{28, 10};
    block.exposure_bias = RawRational{-2, 3};
    // The extreme values need all 64 bits and the sign to survive.
    block.gps = RawGps{{{{51, 1}, {30, 1}, {INT64_MIN, INT64_MAX}}}, "S", {{{0, 1}, {7, 1}, {30, 1}}}, "W"};
    block.orientation = 6;
    Answer answer;
    answer.outcome = Outcome::photo;
    answer.layout = 6;
    answer.width = 4000;
    answer.height = 6000;
    // Six bytes per pixel make 144,000,000. The decoder passes this number on without comparing it
    // with the width and height.
    answer.payload_size = 4000ull * 6000 * 6;
    answer.raw_meta = block;
    PhotoMeta meta;
    meta.f_number = 2.8;
    meta.gps_lat = -51.5;
    meta.make = "Maker";
    meta.date_taken = "2024-05-01T12:34:56";
    meta.taken_ms = -1;
    meta.orientation = "Right-top";
    answer.metadata = DecodedMeta{meta, SubjectArea{1, 2, 3, 4, 6}, 6};
    answer.log_lines = {{log::Level::info, "vt_photo_core::decode", "raw: /a.dng has only a 1599×1066 preview"}};
    return answer;
}

TEST(HelperProtocol, RecordsReadBackWhole) {
    const Answer answer = full_answer();
    const Result<Answer> back = decode_answer(encode_answer(answer));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->outcome, answer.outcome);
    EXPECT_EQ(back->width, answer.width);
    EXPECT_EQ(back->height, answer.height);
    EXPECT_EQ(back->payload_size, answer.payload_size);
    EXPECT_EQ(back->raw_meta, answer.raw_meta);
    EXPECT_EQ(back->metadata, answer.metadata);
    ASSERT_EQ(back->log_lines.size(), 1u);
    EXPECT_EQ(back->log_lines[0].level, log::Level::info);
    EXPECT_EQ(back->log_lines[0].message, answer.log_lines[0].message);

    // Outcome::error is the default, so a message alone makes an error answer. Its metadata length
    // is 0, which reads back as both parts absent.
    Answer error;
    error.message = "raw: no decoder for /a.dng: Unsupported file format or not RAW file";
    const Result<Answer> error_back = decode_answer(encode_answer(error));
    ASSERT_TRUE(error_back);
    EXPECT_EQ(error_back->message, error.message);
    EXPECT_FALSE(error_back->raw_meta);
    EXPECT_FALSE(error_back->metadata);

    // A text too long to travel leaves that metadata out: the application reads the file instead.
    Answer long_text = full_answer();
    // One byte over the limit. Just the part holding the long text is dropped, so the RAW block
    // must still arrive.
    long_text.metadata->meta.model = std::string(MAX_TEXT + 1, 'x');
    const Result<Answer> long_back = decode_answer(encode_answer(long_text));
    ASSERT_TRUE(long_back) << long_back.error().message();
    EXPECT_EQ(long_back->raw_meta, long_text.raw_meta);
    EXPECT_FALSE(long_back->metadata);

    // A RAW file's JPEG preview, still compressed: its orientation rides in the value.
    Answer jpeg = full_answer();
    jpeg.outcome = Outcome::jpeg;
    jpeg.value = 6;
    jpeg.payload_size = 412'345;
    const Result<Answer> jpeg_back = decode_answer(encode_answer(jpeg));
    ASSERT_TRUE(jpeg_back) << jpeg_back.error().message();
    EXPECT_EQ(jpeg_back->outcome, Outcome::jpeg);
    EXPECT_EQ(jpeg_back->value, 6u);
    EXPECT_EQ(jpeg_back->payload_size, jpeg.payload_size);
    EXPECT_EQ(jpeg_back->raw_meta, jpeg.raw_meta);

    // The path has no length field and runs to the end of the record, so the space in it needs no
    // escaping.
    const Result<Request> request = decode_request(encode_request({Road::heif_exif, 5, "/shoot/a b.heic"}));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->road, Road::heif_exif);
    EXPECT_EQ(request->delay_ms, 5u);
    EXPECT_EQ(request->path, "/shoot/a b.heic");
}

TEST(HelperProtocol, DamagedRecordsAreRefused) {
    const std::string good = encode_answer(full_answer());
    // The first two fail because the Reader runs out within the header; the other two have a whole
    // header, but its lengths no longer match the bytes that follow.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"header cut", good.substr(0, 43)},
        {"log cut", good.substr(0, good.size() - 1)},
        {"one byte more", good + "x"},
    };
    std::string magic = good;
    magic[0] ^= 1;
    cases.emplace_back("wrong magic", magic);
    std::string outcome = good;
    // Byte 4 is the low byte of the outcome, which must lie between 1 and 6.
    outcome[4] = 9;
    cases.emplace_back("unknown outcome", outcome);
    std::string lying = good;
    // Bytes 32 to 35 hold the message length. It goes from 0 to 1, so the three lengths claim one
    // byte more than the record has.
    lying[32] = 1;  // a message length the record does not hold
    cases.emplace_back("message length", lying);
    std::string text = good;
    // The presence flag fills bytes 44 to 47 and the make's length 48 to 51, low byte first.
    // Changing the top byte turns 5 into 0x7F000005, far over MAX_TEXT, while the header's lengths
    // still add up.
    text[51] = 0x7F;  // the make's length, far past the record
    cases.emplace_back("text length", text);
    std::string present = good;
    present[44] = 2;  // the RAW block's presence flag, neither 0 nor 1
    cases.emplace_back("presence flag", present);
    for (const auto& [label, bytes] : cases) EXPECT_FALSE(decode_answer(bytes)) << label;

    const std::string request = encode_request({Road::raw, 0, "/a.dng"});
    // Twelve bytes are the complete fixed fields, so the refusal comes from the empty path and not
    // from a short read.
    EXPECT_FALSE(decode_request(request.substr(0, 12))) << "no path";
    // The explicit length 4 keeps the NUL and the b; without it the string would end at "/a".
    EXPECT_FALSE(decode_request(encode_request({Road::raw, 0, std::string("/a\0b", 4)}))) << "NUL in the path";
    std::string road = request;
    road[4] = 7;
    EXPECT_FALSE(decode_request(road)) << "unknown road";
}

}  // namespace
}  // namespace vt_photo_core::helper_protocol
