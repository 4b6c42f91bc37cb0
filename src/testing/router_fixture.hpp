// For tests: the command router over a temporary shoot with its session open, as the window would
// drive it. Sessions live in the fixture's own folder; events are recorded.
//
//   RouterFixture fixture;
//   fixture.open_shoot();
//   write_file(fixture.photo("a.jpg"), "x");
//   Answer answer = fixture.call("set_verdict", {{"path", fixture.photo("a.jpg")}, {"verdict", "keep"}});
#pragma once

#include "commands.hpp"
#include "json_in.hpp"
#include "open_session.hpp"

#include "child_process.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marlowen::testing {

// Points HOME and XDG_DATA_HOME at a folder of the test, so that nothing reaches the real trash.
class ScopedHome {
public:
    explicit ScopedHome(const std::filesystem::path& home)
        : home_("HOME", home.string()), data_("XDG_DATA_HOME", (home / "data").string()) {}

private:
    vt_photo_core::testing::ScopedEnvironment home_;
    vt_photo_core::testing::ScopedEnvironment data_;
};

class RecordingApp final : public AppHandle {
public:
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(event), json_text(payload));
    }
    std::filesystem::path cache_dir() const override { return cache; }
    TaskPool& runtime() override { return runtime_pool; }
    TaskPool& blocking() override { return blocking_pool; }

    std::vector<std::pair<std::string, std::string>> recorded() {
        std::lock_guard lock(mutex);
        return events;
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events;
    std::filesystem::path cache = "/nonexistent/cache";
    TaskPool runtime_pool{"runtime", 2};
    TaskPool blocking_pool{"blocking", 2};
};

class RouterFixture {
public:
    // Opens the session of `<temp>/shoot` (created) and makes it the open folder.
    void open_shoot() {
        std::filesystem::create_directories(temp / "shoot");
        root_ = std::filesystem::canonical(temp / "shoot");
        auto opened = vt_photo_core::Session::open_in(root_, temp / "sessions");
        ASSERT_TRUE(opened.ok()) << opened.error().message();
        state.root = root_;
        state.session = std::make_shared<SharedSession>(std::move(*opened));
    }

    const std::filesystem::path& root() const { return root_; }
    std::string photo(std::string_view relative) const { return (root_ / relative).string(); }

    // The call's answer as the page gets it; the arguments travel as text, as the page's do, and
    // asynchronous calls are waited for.
    Answer call(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
        auto read = parse_message(args.dump());
        EXPECT_TRUE(read.ok()) << args.dump();
        if (!read.ok()) return Answer::failure("unreadable arguments");
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        const bool handled = invoke_router(
            Call{command, std::move(*read), [promise](Answer answer) { promise->set_value(std::move(answer)); }},
            context);
        EXPECT_TRUE(handled) << command;
        if (!handled) return Answer::failure("not handled");
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << command;
        return future.get();
    }

    // The answer's JSON; a failed call fails the test.
    nlohmann::json result(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
        const Answer answer = call(command, args);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.body;
        return answer.ok ? nlohmann::json::parse(answer.body) : nlohmann::json();
    }

    // Sends the calls in order while the serial thread is held, then lets it go: each call is
    // queued before the first one starts. Answers the command names in the order they were
    // answered, with their answers.
    std::vector<std::pair<std::string, Answer>> call_queued(
        const std::vector<std::pair<std::string, nlohmann::json>>& calls) {
        auto gate = std::make_shared<std::promise<void>>();
        context.serial.spawn([opened = gate->get_future().share()] { opened.wait(); });
        auto answered = std::make_shared<std::vector<std::pair<std::string, Answer>>>();
        auto mutex = std::make_shared<std::mutex>();
        std::vector<std::future<void>> done;
        for (const auto& [command, args] : calls) {
            auto read = parse_message(args.dump());
            EXPECT_TRUE(read.ok()) << args.dump();
            auto promise = std::make_shared<std::promise<void>>();
            done.push_back(promise->get_future());
            const bool handled = invoke_router(Call{command, read.ok() ? std::move(*read) : nlohmann::json::object(),
                                                    [promise, answered, mutex, command](Answer answer) {
                                                        {
                                                            std::lock_guard lock(*mutex);
                                                            answered->emplace_back(command, std::move(answer));
                                                        }
                                                        promise->set_value();
                                                    }},
                                               context);
            EXPECT_TRUE(handled) << command;
        }
        gate->set_value();
        for (auto& future : done) {
            EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        }
        std::lock_guard lock(*mutex);
        return *answered;
    }

    vt_photo_core::Session& session() { return state.session->session; }

    vt_photo_core::testing::TempDir temp;
    AppState state;
    ScanState scan_state;
    RecordingApp app;
    Context context{state, scan_state, app, {"marlowen"}};

private:
    std::filesystem::path root_;
};

}  // namespace marlowen::testing
