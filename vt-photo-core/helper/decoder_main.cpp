// marlowen-decoder: the decoder helper program (see decoder_helper.hpp). Started by the
// application with its parent's pid as the one argument and its socket as descriptor 3, it serves
// each file in a child forked for that file alone: the child is forked ahead, before its request
// comes, and waits for it on the socket itself, so that neither the fork nor a wake-up of this
// process lies between a request and its answer. The child bounds its address space, runs the
// road, and answers; when it dies after taking a request instead, this process answers how.
// It ends when the application closes the socket or ends itself.
#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/decode/decode.hpp"
#include "vt_photo_core/platform/mapped_file.hpp"
#include "vt_photo_core/platform/process.hpp"

#include "decode/helper_protocol.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef VT_ADDRESS_SANITIZER
// Under the sanitizers a fault in a library ends the child by its signal, as it does in a plain
// build, and a finding of the sanitizers aborts: the application sees a crash either way.
extern "C" const char* __asan_default_options() { return "handle_segv=0:handle_sigbus=0:abort_on_error=1"; }
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }
#endif

using namespace vt_photo_core;

namespace {
// The road's log lines, sent back with the answer (the child writes nothing else).
std::vector<log::Line> log_lines;

// How far the child forked for the next file got, in a word shared with this process.
enum Stage : std::uint32_t {
    waiting = 0,   // no request yet
    taken = 1,     // a request taken, not yet answered: if the child dies now, we answer
    answered = 2,  // its answer sent (or being sent): nothing more may go for this request
    closed = 3,    // the application closed the socket: the helper ends
};
std::uint32_t* stage_word = nullptr;
// The size of the last payload sent, in the same shared page: the next child prepares for as
// much while it waits (the files of one shoot are alike).
std::uint64_t* last_payload_word = nullptr;

void set_stage(Stage stage) { std::atomic_ref<std::uint32_t>(*stage_word).store(stage); }
Stage stage() { return static_cast<Stage>(std::atomic_ref<std::uint32_t>(*stage_word).load()); }

// What a waiting child prepares at most: larger images are mapped afresh in process too, and an
// idle helper should not hold more.
constexpr std::uint64_t largest_prepared_payload = 32ull << 20;
// Besides the payload: LibRaw's object and tables (about 1.1 MB) and the copies of a JPEG preview.
constexpr std::uint64_t heap_room_for_the_road = 3ull << 19;

// The memory file for the next payload, made and filled with pages while the child waited.
std::optional<platform::File> prepared_memory;
}  // namespace
using helper_protocol::Answer;
using helper_protocol::Outcome;
using helper_protocol::Request;
using helper_protocol::Road;

namespace {

constexpr std::uint64_t gibibyte = 1ull << 30;

// The address space one file may use: what the road itself may allocate at its ceiling, with a
// gibibyte of room for the library's code, threads and bookkeeping. The HEIF road holds at most
// DECODE_PIXEL_LIMIT pixels: the decoded planes (up to 6 bytes a pixel at 16 bits), the RGBA image
// (4) and its copy into the answer (4). The RAW road is not held to the pixel limit, but no camera
// comes near it: at the limit a develop holds the raw data (2), the working image (8), the result
// (6) and its copies into the image and the answer (6).
[[maybe_unused]] std::uint64_t address_space_of(Road road) {
    switch (road) {
        case Road::raw:
        case Road::raw_jpeg_kept: return DECODE_PIXEL_LIMIT * 22 + gibibyte;
        case Road::heif: return DECODE_PIXEL_LIMIT * 14 + gibibyte;
        case Road::heif_exif: return gibibyte;
    }
    return gibibyte;
}

// Marked answered before it goes: an answer can then never be followed by a second one for the
// same request, whatever ends the child.
void send(Answer answer, int payload = -1) {
    if (stage_word) set_stage(answered);
    answer.log_lines = std::move(log_lines);
    if (!platform::send_record(platform::HELPER_SOCKET, helper_protocol::encode_answer(answer), payload)) std::_Exit(3);
}

// The file being served and its road, which the helper's own failures name first.
std::string served;

void send_error(std::string message) {
    Answer answer;
    answer.outcome = Outcome::error;
    if (message.size() > helper_protocol::MAX_RECORD / 2) message.resize(helper_protocol::MAX_RECORD / 2);
    answer.message = std::move(message);
    send(answer);
}

// Bytes into a sealed memory file; sends the answer with it. An empty payload goes without one.
// Written rather than mapped and copied: the file's pages are then taken without a fault each and
// without being zero-filled first.
void send_with_payload(Answer answer, const void* bytes, std::size_t size) {
    answer.payload_size = size;
    if (size == 0) return send(answer);
    if (last_payload_word) std::atomic_ref<std::uint64_t>(*last_payload_word).store(size);
    Result<platform::File> memory = prepared_memory ? Result<platform::File>(std::move(*prepared_memory))
                                                    : platform::create_memory_file("marlowen-decoded", size);
    if (!memory) return send_error(served + memory.error().message());
    if (Result<void> sized = memory->truncate(size); !sized) return send_error(served + sized.error().message());
    if (Result<void> written = memory->write_all(std::string_view(static_cast<const char*>(bytes), size)); !written)
        return send_error(served + "memfd: " + written.error().message());
    if (Result<void> sealed = platform::seal_memory_file(*memory); !sealed)
        return send_error(served + sealed.error().message());
    send(answer, memory->fd());
}

// A decoded photo: its pixels go as the payload.
void send_photo(DecodedPhoto photo) {
    Answer answer;
    answer.outcome = Outcome::photo;
    answer.layout = static_cast<std::uint32_t>(photo.image.layout);
    answer.width = photo.image.width;
    answer.height = photo.image.height;
    answer.raw_meta = std::move(photo.raw_meta);
    answer.metadata = std::move(photo.metadata);
    std::visit(
        [&](const auto& samples) { send_with_payload(answer, samples.data(), samples.size() * sizeof(samples[0])); },
        photo.image.samples);
}

void serve(const Request& request) {
#ifndef VT_ADDRESS_SANITIZER
    // The sanitizers reserve terabytes of address space for themselves; they bound nothing here.
    (void)platform::limit_address_space(address_space_of(request.road));
#endif
    log::set_sink([](const log::Line& line) {
        if (log_lines.size() < helper_protocol::MAX_LOG_LINES) log_lines.push_back(line);
    });
    if (request.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(request.delay_ms));
    const std::filesystem::path path(request.path);
    served = fmt::format("{}: {}: ", path_text(path), helper_protocol::road_name(request.road));
    if (request.road == Road::heif_exif) {
        const std::optional<std::string> item = heif_exif_item_in_process(path);
        Answer answer;
        answer.outcome = Outcome::bytes;
        return send_with_payload(answer, item ? item->data() : nullptr, item ? item->size() : 0);
    }
    if (request.road == Road::raw_jpeg_kept) {
        Result<RawReading> reading = read_raw_in_process(path);
        if (!reading) return send_error(reading.error().message());
        if (reading->jpeg.empty()) return send_photo(std::move(reading->photo));
        // The preview stays compressed: the application decodes it.
        Answer answer;
        answer.outcome = Outcome::jpeg;
        answer.value = reading->orientation;
        answer.raw_meta = std::move(reading->photo.raw_meta);
        answer.metadata = std::move(reading->photo.metadata);
        return send_with_payload(answer, reading->jpeg.data(), reading->jpeg.size());
    }
    Result<DecodedPhoto> photo = request.road == Road::raw ? decode_raw_in_process(path) : decode_heif_in_process(path);
    if (!photo) return send_error(photo.error().message());
    send_photo(std::move(*photo));
}

// While it waits, the child forked ahead readies what the last file needed: the RAW road's code
// mapped, a heap that will not fault page by page and a memory file with room for the payload.
// None of it holds anything of the last file, which ran in another child.
void prepare_for_next() {
    prepare_raw_road();
    const std::uint64_t last = std::atomic_ref<std::uint64_t>(*last_payload_word).load();
    if (last == 0 || last > largest_prepared_payload) return platform::prepare_heap(0);
    platform::prepare_heap(static_cast<std::size_t>(last + heap_room_for_the_road));
    Result<platform::File> memory = platform::create_memory_file("marlowen-decoded", 0);
    if (memory && platform::reserve_memory_file(*memory, last)) prepared_memory = std::move(*memory);
}

// The child forked ahead: takes the next request from the socket and serves it.
void serve_next() {
    // A request already there is served at once, without preparing.
    Result<platform::Received> received = platform::receive_record(platform::HELPER_SOCKET, helper_protocol::MAX_RECORD,
                                                                   std::chrono::steady_clock::now());
    if (received && received->status == platform::Received::Status::timed_out) {
        prepare_for_next();
        received = platform::receive_record(platform::HELPER_SOCKET, helper_protocol::MAX_RECORD, std::nullopt);
    }
    if (!received || received->status != platform::Received::Status::record) return set_stage(closed);
    set_stage(taken);
    Result<Request> request = helper_protocol::decode_request(received->bytes);
    if (!request) return send_error("decoder helper: " + request.error().message());
    serve(*request);
}

// When no child could be forked, the next request is answered as failed here.
bool answer_without_child() {
    Result<platform::Received> received =
        platform::receive_record(platform::HELPER_SOCKET, helper_protocol::MAX_RECORD, std::nullopt);
    if (!received || received->status != platform::Received::Status::record) return false;
    Answer answer;
    answer.outcome = Outcome::failed;
    answer.value = 127;
    send(answer);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "%s is started by Marlowen itself\n", argv[0]);
        return 2;
    }
    const pid_t parent = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
    if (Result<void> ready = platform::become_helper(parent, platform::HELPER_SOCKET); !ready) return 1;
    platform::forbid_core_files();
    Result<platform::MappedFile> shared = platform::MappedFile::shared_anonymous(2 * sizeof(std::uint64_t));
    if (!shared) return 1;
    last_payload_word = static_cast<std::uint64_t*>(shared->data());
    stage_word = reinterpret_cast<std::uint32_t*>(last_payload_word + 1);
    for (;;) {
        set_stage(waiting);
        const std::optional<pid_t> child = platform::start_forked(serve_next);
        if (!child) {
            if (!answer_without_child()) return 0;
            continue;
        }
        const platform::ProcessEnd end = platform::wait_forked(*child);
        switch (stage()) {
            case closed: return 0;
            case waiting:
                // Killed before any request came: the next child takes it. One that ended by itself
                // could not start at all, and the next one would not either.
                if (end.signal) continue;
                return 1;
            case answered: continue;
            case taken: break;
        }
        Answer answer;
        if (end.signal) {
            answer.outcome = Outcome::crashed;
            answer.value = static_cast<std::uint32_t>(*end.signal);
        } else {
            answer.outcome = Outcome::failed;
            answer.value = static_cast<std::uint32_t>(end.exit_code.value_or(-1));
        }
        send(answer);
    }
}
