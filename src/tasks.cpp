/*
 * Runs queued tasks on worker threads, by a pool that grows on demand or by a single thread in
 * order. In both, spawn wraps the task, queues it under the mutex and wakes a worker, which runs
 * it with the mutex released. Destruction sets the stop flag, and workers leave only once the
 * queue is empty.
 */
#include "tasks.hpp"

#include "vt_photo_core/platform/threads.hpp"

#include <algorithm>

namespace marlowen {

TaskPool::TaskPool(std::string name, std::size_t max_threads)
    : name_(std::move(name)), max_threads_(std::max<std::size_t>(1, max_threads)) {}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

TaskHandle TaskPool::spawn(std::function<void()> task) {
    std::packaged_task<void()> packaged(std::move(task));
    TaskHandle handle = packaged.get_future().share();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(packaged));
        // Compared with the queue's length, not with zero, because a woken worker counts as idle
        // until it has the mutex again: with one idle worker, a second quick spawn sees 1 < 2 and
        // starts a thread.
        if (idle_ < queue_.size() && threads_.size() < max_threads_) {
            threads_.emplace_back([this] { work(); });
        }
    }
    wake_.notify_one();
    return handle;
}

void TaskPool::work() {
    vt_photo_core::platform::name_this_thread(name_);
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping, and nothing left to do
        std::packaged_task<void()> task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // Unlocked, so the task may itself spawn; what it throws goes into its handle and the
        // worker lives on.
        task();
        lock.lock();
    }
}

// thread_ is the last member declared, so the mutex, queue and flag exist before work() uses them.
SerialQueue::SerialQueue(std::string name) : name_(std::move(name)), thread_([this] { work(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

TaskHandle SerialQueue::spawn(std::function<void()> task, Brevity brevity) {
    std::packaged_task<void()> packaged(std::move(task));
    TaskHandle handle = packaged.get_future().share();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Queued{std::move(packaged), brevity});
    }
    wake_.notify_one();
    return handle;
}

// Runs the tasks inline on the caller's thread: with brief, brief, ordinary, brief waiting, it
// runs two and returns 2.
std::size_t SerialQueue::let_brief_in() {
    std::size_t ran = 0;
    std::unique_lock lock(mutex_);
    while (!queue_.empty() && queue_.front().brevity == Brevity::brief) {
        std::packaged_task<void()> task = std::move(queue_.front().task);
        queue_.pop_front();
        lock.unlock();
        task();
        ++ran;
        lock.lock();
    }
    return ran;
}

void SerialQueue::work() {
    vt_photo_core::platform::name_this_thread(name_);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing left to do
        std::packaged_task<void()> task = std::move(queue_.front().task);
        queue_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace marlowen
