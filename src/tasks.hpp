// Thread pools for work that must not run on the window's thread: the asynchronous commands run
// as tasks on the `runtime` pool, and what they do that blocks for long (a scan, decoding, file
// copies) goes to the `blocking` pool. A pool starts a new thread whenever a task arrives and no
// thread is idle, up to its limit; above the limit tasks wait in order.
//
//   TaskPool pool("blocking", 64);
//   TaskHandle done = pool.spawn([] { copy_files(); });
//   done.wait();
//   Result<Histogram> levels = run_and_wait(pool, [&] { return build_histogram(folder, photo); });
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace marlowen {

// Completion of one spawned task; copyable, waitable from any thread.
using TaskHandle = std::shared_future<void>;

class TaskPool {
public:
    TaskPool(std::string name, std::size_t max_threads);
    // Lets the queued and running tasks finish, then joins every thread.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs the task on one of the pool's threads. A task must not throw; if it does, the exception
    // is kept in the handle.
    TaskHandle spawn(std::function<void()> task);

private:
    void work();

    std::string name_;
    std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// Runs the body on the pool and waits for the value it returns; whatever the body throws is thrown
// here again.
template <class Body>
auto run_and_wait(TaskPool& pool, Body body) -> decltype(body()) {
    std::optional<decltype(body())> answer;
    pool.spawn([&answer, &body] { answer.emplace(body()); }).get();
    return std::move(*answer);
}

}  // namespace marlowen
