// The application's side of the decoder helper: one client per thread, the helper started on
// demand, every answer checked against what it claims before anything is read out of it.
#include "vt_photo_core/decode/decoder_helper.hpp"

#include "vt_photo_core/base/log.hpp"
#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/platform/environment.hpp"
#include "vt_photo_core/platform/mapped_file.hpp"
#include "vt_photo_core/platform/process.hpp"

#include "helper_protocol.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vt_photo_core::decoder_helper {

namespace {

using helper_protocol::Answer;
using helper_protocol::Outcome;

std::atomic<std::int64_t> time_limit_ms{DEFAULT_TIME_LIMIT.count()};
thread_local std::uint32_t delay_ms = 0;

// The largest Exif item taken from a HEIF file; real ones are a few kilobytes.
constexpr std::uint64_t max_exif_item = 16ull * 1024 * 1024;
// The largest JPEG preview taken from a RAW file; real ones are a few megabytes at most.
constexpr std::uint64_t max_preview_jpeg = 256ull * 1024 * 1024;

// What went wrong with the helper itself (not with the file): the file's error text.
struct HelperFailure {
    std::string message;
};

struct Reply {
    Answer answer;
    platform::File payload;
};

class Client {
public:
    Result<Reply> call(const helper_protocol::Request& request) {
        const char* prefix = helper_protocol::road_name(request.road);
        const std::string shown = path_text(request.path);
        if (!running()) {
            Result<void> started = start();
            if (!started)
                return make_error("{}: {}: не удалось запустить декодер: {}", shown, prefix, started.error().message());
        }
        const auto limit = std::chrono::milliseconds(time_limit_ms.load());
        const auto deadline = std::chrono::steady_clock::now() + limit;
        if (Result<void> sent = platform::send_record(process_.socket(), helper_protocol::encode_request(request));
            !sent) {
            // The helper has gone since the last file: how it ended is no news about this one.
            process_.kill_and_wait();
            Result<void> started = start();
            if (!started)
                return make_error("{}: {}: не удалось запустить декодер: {}", shown, prefix, started.error().message());
            if (Result<void> again = platform::send_record(process_.socket(), helper_protocol::encode_request(request));
                !again) {
                process_.kill_and_wait();
                return make_error("{}: {}: не удалось передать файл декодеру: {}", shown, prefix,
                                  again.error().message());
            }
        }
        Result<platform::Received> received =
            platform::receive_record(process_.socket(), helper_protocol::MAX_RECORD, deadline);
        if (!received) {
            process_.kill_and_wait();
            return make_error("{}: {}: декодер ответил несвязно: {}", shown, prefix, received.error().message());
        }
        if (received->status == platform::Received::Status::timed_out) {
            process_.kill_and_wait();
            log::warn(decode_log_target, "{}: {}: decoder helper stopped after {} ms", shown, prefix, limit.count());
            return make_error("{}: {}: декодер не уложился в {} с, остановлен", shown, prefix,
                              (limit.count() + 999) / 1000);
        }
        if (received->status == platform::Received::Status::closed) {
            const platform::ProcessEnd end = process_.wait();
            return crash_error(prefix, shown, end.signal ? *end.signal : 0, end.exit_code);
        }
        Result<Answer> answer = helper_protocol::decode_answer(received->bytes);
        if (!answer) {
            process_.kill_and_wait();
            return make_error("{}: {}: декодер ответил несвязно: {}", shown, prefix, answer.error().message());
        }
        if (answer->outcome == Outcome::crashed) return crash_error(prefix, shown, static_cast<int>(answer->value), {});
        if (answer->outcome == Outcome::failed) return crash_error(prefix, shown, 0, static_cast<int>(answer->value));
        return Reply{std::move(*answer), std::move(received->descriptor)};
    }

    bool running() const { return process_.pid() > 0 && owner_ == platform::process_id(); }

    Result<void> start() {
        if (process_.pid() > 0 && owner_ != platform::process_id()) {
            // A forked copy of this process inherited the client: the helper is the parent's.
            process_.abandon();
        }
        // Every symbol of every library bound once at the start, not again in each child.
        process_ = VT_TRY(platform::HelperProcess::start(program(), {"LD_BIND_NOW=1"}));
        owner_ = platform::process_id();
        return {};
    }

    void stop() { process_.kill_and_wait(); }
    pid_t pid() const { return process_.pid(); }

private:
    static Error crash_error(const char* prefix, const std::string& shown, int signal, std::optional<int> exit_code) {
        if (signal != 0) return make_error("{}: {}: декодер упал (сигнал {})", shown, prefix, signal);
        return make_error("{}: {}: декодер завершился без ответа (код {})", shown, prefix, exit_code.value_or(-1));
    }

    platform::HelperProcess process_;
    int owner_ = -1;
};

Client& this_thread_client() {
    thread_local Client client;
    return client;
}

Result<Reply> ask(helper_protocol::Road road, const std::filesystem::path& path) {
    helper_protocol::Request request;
    request.road = road;
    request.delay_ms = delay_ms;
    request.path = path.native();
    if (request.path.size() + 12 > helper_protocol::MAX_RECORD)
        return make_error("{}: {}: путь слишком длинный", path_text(path), helper_protocol::road_name(road));
    return this_thread_client().call(request);
}

// Checks that nobody can change the answer's payload any more and that it holds exactly `size`
// bytes.
Result<void> check_payload(const platform::File& payload, std::uint64_t size) {
    if (!payload.is_open()) return Error("no payload came with the answer");
    if (!platform::is_sealed_for_reading(payload.fd())) return Error("the payload is not sealed");
    const std::uint64_t actual = VT_TRY(payload.size());
    if (actual != size) return make_error("the payload holds {} bytes, the answer claims {}", actual, size);
    return {};
}

// The payload read straight into the image's samples: one copy, no mapping to set up and tear down.
template <class Sample>
Result<PixelVector<Sample>> samples_of(const platform::File& payload, std::uint64_t count) {
    PixelVector<Sample> samples(static_cast<std::size_t>(count));  // read over whole, or dropped
    VT_TRY(platform::read_from_start(payload.fd(), samples.data(), samples.size() * sizeof(Sample)));
    return samples;
}

Result<Image> image_of(const Reply& reply) {
    const Answer& answer = reply.answer;
    if (answer.layout > static_cast<std::uint32_t>(PixelLayout::rgba32f)) return Error("unknown pixel layout");
    Image image;
    image.width = answer.width;
    image.height = answer.height;
    image.layout = static_cast<PixelLayout>(answer.layout);
    if (image.width == 0 || image.height == 0) return Error("an image without pixels");
    // Two 32-bit sides always multiply within 64 bits; the channels and the bytes of a sample may
    // not, and a count that wrapped round could match a payload far too small for the image.
    const std::uint64_t pixels = image.pixel_count();
    const unsigned sample_bytes = bytes_per_sample(image.layout);
    const std::uint64_t pixel_bytes = std::uint64_t{channel_count(image.layout)} * sample_bytes;
    if (pixels > UINT64_MAX / pixel_bytes || pixels * pixel_bytes != answer.payload_size)
        return make_error("{}×{} pixels do not fill {} bytes", image.width, image.height, answer.payload_size);
    const std::uint64_t samples = image.sample_count();
    VT_TRY(check_payload(reply.payload, answer.payload_size));
    // The payload may claim more than this process can hold (it need not have a single page): that
    // is the file's error, not the end of the thread that decodes it.
    try {
        switch (sample_bytes) {
            case 1: image.samples = VT_TRY(samples_of<std::uint8_t>(reply.payload, samples)); break;
            case 2: image.samples = VT_TRY(samples_of<std::uint16_t>(reply.payload, samples)); break;
            default: image.samples = VT_TRY(samples_of<float>(reply.payload, samples)); break;
        }
    } catch (const std::bad_alloc&) {
        return make_error("no memory for {}×{} pixels", image.width, image.height);
    }
    return image;
}

// A payload of `size` bytes, at most `limit`, read out whole.
Result<std::string> payload_bytes(const Reply& reply, std::uint64_t limit) {
    const std::uint64_t size = reply.answer.payload_size;
    if (size == 0 || size > limit) return make_error("a payload of {} bytes", size);
    VT_TRY(check_payload(reply.payload, size));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    VT_TRY(platform::read_from_start(reply.payload.fd(), bytes.data(), bytes.size()));
    return bytes;
}

// The road's log lines, written in the helper, as if written here.
void write_log_lines(Answer& answer) {
    for (log::Line& line : answer.log_lines) log::write(line.level, line.target, std::move(line.message));
}

// The photo of an answer with its pixels (or the road's error).
Result<DecodedPhoto> photo_of(Road road, const std::filesystem::path& path, Result<Reply> reply) {
    const auto wire = road == Road::raw ? helper_protocol::Road::raw : helper_protocol::Road::heif;
    Reply answered = VT_TRY(std::move(reply));
    Answer& answer = answered.answer;
    write_log_lines(answer);
    const std::string shown = path_text(path);
    // The road's own message already names its file; an empty one is the helper's fault.
    if (answer.outcome == Outcome::error) {
        if (answer.message.empty())
            return make_error("{}: {}: декодер не назвал причину", shown, helper_protocol::road_name(wire));
        return Error(std::move(answer.message));
    }
    if (answer.outcome != Outcome::photo)
        return make_error("{}: {}: декодер ответил несвязно: not a photo", shown, helper_protocol::road_name(wire));
    if (road == Road::heif && answer.raw_meta)
        return make_error("{}: heif: декодер ответил несвязно: a RAW metadata block", shown);
    Result<Image> image = image_of(answered);
    if (!image)
        return make_error("{}: {}: декодер ответил несвязно: {}", shown, helper_protocol::road_name(wire),
                          image.error().message());
    if (road == Road::heif && image->pixel_count() > DECODE_PIXEL_LIMIT)
        return make_error("{}: heif: декодер ответил несвязно: past the pixel limit", shown);
    DecodedPhoto photo;
    photo.raw_meta = std::move(answer.raw_meta);
    photo.image = std::move(*image);
    photo.metadata = std::move(answer.metadata);
    return photo;
}

// The photo of a RAW answer that holds the JPEG preview still compressed, decoded here; none when
// the JPEG does not decode. Its log lines are written only with the photo.
Result<std::optional<DecodedPhoto>> photo_of_preview(Reply& reply, const std::filesystem::path& path) {
    Answer& answer = reply.answer;
    Result<std::string> jpeg = payload_bytes(reply, max_preview_jpeg);
    if (!jpeg) return make_error("{}: raw: декодер ответил несвязно: {}", path_text(path), jpeg.error().message());
    RawReading reading;
    reading.jpeg = std::move(*jpeg);
    reading.orientation = answer.value;
    reading.photo.raw_meta = std::move(answer.raw_meta);
    reading.photo.metadata = std::move(answer.metadata);
    std::optional<DecodedPhoto> photo = decode_raw_preview(std::move(reading));
    if (photo) write_log_lines(answer);
    return photo;
}

}  // namespace

Result<DecodedPhoto> decode(Road road, const std::filesystem::path& path) {
    if (road == Road::heif) return photo_of(road, path, ask(helper_protocol::Road::heif, path));
    // The RAW road's JPEG preview, the photo of most files, comes back compressed: its pixels
    // never cross between the processes.
    Result<Reply> reply = ask(helper_protocol::Road::raw_jpeg_kept, path);
    if (!reply || reply->answer.outcome != Outcome::jpeg) return photo_of(road, path, std::move(reply));
    std::optional<DecodedPhoto> preview = VT_TRY(photo_of_preview(*reply, path));
    if (preview) return std::move(*preview);
    // A preview that does not decode: the whole road runs in the helper, which then goes on as it
    // would in process (a develop, or the road's error).
    return photo_of(road, path, ask(helper_protocol::Road::raw, path));
}

std::optional<std::string> heif_exif_item(const std::filesystem::path& path) {
    Result<Reply> reply = ask(helper_protocol::Road::heif_exif, path);
    if (!reply || reply->answer.outcome != Outcome::bytes) return std::nullopt;
    Result<std::string> item = payload_bytes(*reply, max_exif_item);
    if (!item) return std::nullopt;
    return std::move(*item);
}

std::filesystem::path program() {
    if (std::optional<std::string> chosen = platform::environment_text("VT_DECODER_HELPER");
        chosen && !chosen->empty()) {
        return *chosen;
    }
    const std::optional<std::filesystem::path> folder = platform::executable_folder();
    if (folder && platform::is_executable_file(*folder / PROGRAM_NAME)) return *folder / PROGRAM_NAME;
#ifdef VT_DECODER_HELPER_BUILD_PATH
    return VT_DECODER_HELPER_BUILD_PATH;
#else
    return folder.value_or(std::filesystem::path()) / PROGRAM_NAME;
#endif
}

Result<void> start_for_this_thread() {
    Client& client = this_thread_client();
    if (client.running()) return {};
    return client.start();
}

void stop_for_this_thread() { this_thread_client().stop(); }

std::optional<int> pid_for_this_thread() {
    const Client& client = this_thread_client();
    if (!client.running()) return std::nullopt;
    return client.pid();
}

void set_time_limit(std::chrono::milliseconds limit) { time_limit_ms.store(std::max<std::int64_t>(1, limit.count())); }

void set_delay_for_tests(std::chrono::milliseconds delay) {
    delay_ms = static_cast<std::uint32_t>(std::clamp<std::int64_t>(delay.count(), 0, UINT32_MAX));
}

}  // namespace vt_photo_core::decoder_helper
