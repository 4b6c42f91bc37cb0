// The one ordered queue of everything sent to the page: answers to calls and events, pushed from
// any thread and delivered in the order pushed by one flush on the window's thread. An event
// pushed before an answer therefore reaches the page before it.
//
//   Outbox outbox([] { schedule_flush_on_main_loop(); });
//   outbox.push(Outbox::event_message("scan-progress", payload_json));   // any thread
//   deliver(Outbox::script(outbox.take()));                              // window thread
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace marlowen::shell {

class Outbox {
public:
    // `schedule_flush` is called (from the pushing thread) when a message arrives and no flush is
    // pending; it must arrange one call of `take` on the window's thread.
    explicit Outbox(std::function<void()> schedule_flush);

    void push(std::string message);
    // Every message pushed so far, oldest first; the next push schedules a new flush.
    std::vector<std::string> take();

    // A call's answer: the value as JSON text when `ok`, else the error's plain text.
    static std::string reply_message(std::uint64_t id, bool ok, std::string_view body);
    // An event with its payload given as JSON text.
    static std::string event_message(std::string_view event, std::string_view payload_json);
    // The script that hands a batch of messages to the page's bridge.
    static std::string script(const std::vector<std::string>& messages);

private:
    std::function<void()> schedule_flush_;
    std::mutex mutex_;
    std::vector<std::string> messages_;
    bool flush_pending_ = false;
};

}  // namespace marlowen::shell
