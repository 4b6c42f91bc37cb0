/*
 * Queues messages under a mutex and asks for one flush per batch. The first push after a take sets
 * flush_pending_ and calls the scheduler; later pushes only append until take clears the flag.
 */
#include "shell/outbox.hpp"

#include "json_out.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace marlowen::shell {

Outbox::Outbox(std::function<void()> schedule_flush) : schedule_flush_(std::move(schedule_flush)) {}

void Outbox::push(std::string message) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
        if (!flush_pending_) {
            flush_pending_ = true;
            schedule = true;
        }
    }
    // Called with the lock released, so a scheduler that runs take at once does not deadlock.
    if (schedule) schedule_flush_();
}

std::vector<std::string> Outbox::take() {
    std::lock_guard lock(mutex_);
    flush_pending_ = false;
    return std::exchange(messages_, {});
}

std::string Outbox::reply_message(std::uint64_t id, bool ok, std::string_view body) {
    // On success the body goes in unquoted and must already be valid JSON; an error is quoted and
    // escaped.
    if (ok) return fmt::format(R"({{"kind":"reply","id":{},"ok":true,"value":{}}})", id, body);
    return fmt::format(R"({{"kind":"reply","id":{},"ok":false,"error":{}}})", id, json_text(Json(std::string(body))));
}

std::string Outbox::event_message(std::string_view event, std::string_view payload_json) {
    return fmt::format(R"({{"kind":"event","event":{},"payload":{}}})", json_text(Json(std::string(event))),
                       payload_json);
}

std::string Outbox::script(const std::vector<std::string>& messages) {
    // A page that has not defined its receiver yet skips the batch without a script error.
    return fmt::format("window.__marlowenReceive && window.__marlowenReceive([{}]);", fmt::join(messages, ","));
}

}  // namespace marlowen::shell
