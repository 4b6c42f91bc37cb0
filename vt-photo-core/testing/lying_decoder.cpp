// A stand-in for the decoder helper that lies, for the client's tests: whatever file it is asked
// for, it answers a photo of 2^31 × 2^31 RGBA pixels, whose sample count wraps round to nothing in
// 64 bits, with an empty sealed payload to match that count.
#include "vt_photo_core/platform/mapped_file.hpp"
#include "vt_photo_core/platform/process.hpp"

#include "decode/helper_protocol.hpp"

using namespace vt_photo_core;

int main() {
    for (;;) {
        Result<platform::Received> request =
            platform::receive_record(platform::HELPER_SOCKET, helper_protocol::MAX_RECORD, std::nullopt);
        if (!request || request->status != platform::Received::Status::record) return 0;
        helper_protocol::Answer answer;
        answer.outcome = helper_protocol::Outcome::photo;
        answer.layout = static_cast<std::uint32_t>(PixelLayout::rgba8);
        answer.width = 1u << 31;
        answer.height = 1u << 31;
        answer.payload_size = 0;
        Result<platform::File> payload = platform::create_memory_file("lying", 0);
        if (!payload || !platform::seal_memory_file(*payload)) return 1;
        if (!platform::send_record(platform::HELPER_SOCKET, helper_protocol::encode_answer(answer), payload->fd()))
            return 1;
    }
}
