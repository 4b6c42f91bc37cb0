// Thread pools for work that must not run on the window's thread: the asynchronous commands run
// as tasks on the `runtime` pool, and what they do that blocks for long (a scan, decoding, file
// copies) goes to the `blocking` pool. A pool starts a new thread whenever a task arrives and no
// thread is idle, up to its limit; above the limit tasks wait in order. Every thread of a pool or
// a queue bears its name (the first 15 bytes), as `top -H`, a debugger or a profiler shows it.
//
//   TaskPool pool("blocking", 64);
//   TaskHandle done = pool.spawn([] { copy_files(); });
//   done.wait();
//   Result<Histogram> levels = run_and_wait(pool, [&] { return build_histogram(folder, photo); });
//
// The decisions and file actions run on a `SerialQueue`: one thread, in the order of the calls.
// A long task (a batch of many files, its undo) lets brief ones in between its slices: at each
// pause it runs the brief tasks waiting at the head of the queue, so a key press is answered
// while the batch goes on, and nothing overtakes a task queued before it that is not brief.
//
//   SerialQueue queue("serial");
//   queue.spawn([] { move_many(); });                 // calls queue.let_brief_in() between slices
//   queue.spawn([] { decide_one(); }, Brevity::brief);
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

enum class Brevity { ordinary, brief };

class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    // Lets the queued tasks finish, then joins the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    TaskHandle spawn(std::function<void()> task, Brevity brevity = Brevity::ordinary);

    // From a task of this queue, at a point where it holds nothing that the others need: runs the
    // brief tasks at the head of the queue, up to the first ordinary one. Answers how many ran.
    std::size_t let_brief_in();

private:
    struct Queued {
        std::packaged_task<void()> task;
        Brevity brevity;
    };
    void work();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Queued> queue_;
    bool stopping_ = false;
    std::thread thread_;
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
