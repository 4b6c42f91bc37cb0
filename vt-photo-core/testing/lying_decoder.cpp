// A stand-in for the decoder helper that lies, for the client's tests. Whatever file it is asked
// for, it answers a photo of RGBA pixels whose size does not match what came with it:
//   - a file whose name holds "wraps": 2^31 × 2^31 pixels, whose sample count wraps round to
//     nothing in 64 bits, with an empty payload to match that count;
//   - any other file: 2^24 × 2^24 pixels with a payload of their full 1 PiB, a sealed memory
//     file that holds no page, more than any process's address space could take.
#include "vt_photo_core/platform/mapped_file.hpp"
#include "vt_photo_core/platform/process.hpp"

#include "decode/helper_protocol.hpp"

using namespace vt_photo_core;

int main() {
    for (;;) {
        Result<platform::Received> request =
            platform::receive_record(platform::HELPER_SOCKET, helper_protocol::MAX_RECORD, std::nullopt);
        if (!request || request->status != platform::Received::Status::record) return 0;
        const bool wraps = request->bytes.find("wraps") != std::string::npos;
        helper_protocol::Answer answer;
        answer.outcome = helper_protocol::Outcome::photo;
        answer.layout = static_cast<std::uint32_t>(PixelLayout::rgba8);
        answer.width = wraps ? 1u << 31 : 1u << 24;
        answer.height = answer.width;
        answer.payload_size = wraps ? 0 : std::uint64_t{answer.width} * answer.height * 4;
        Result<platform::File> payload = platform::create_memory_file("lying", 0);
        if (!payload || !payload->truncate(answer.payload_size) || !platform::seal_memory_file(*payload)) return 1;
        if (!platform::send_record(platform::HELPER_SOCKET, helper_protocol::encode_answer(answer), payload->fd()))
            return 1;
    }
}
