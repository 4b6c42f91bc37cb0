// A bounded queue between one sender and several receivers that can be closed from either side.
//
// The sender closes its end when it has nothing more; receivers then drain what is left and see
// the end. The receivers' side is a shared handle: when the last `Receiver` is gone, a sender
// waiting for room is woken and every later `send` fails, so a walk never blocks on workers that
// have all stopped.
//
//   auto queue = std::make_shared<BoundedQueue<Path>>(256);
//   BoundedQueue<Path>::Receiver receiver(queue);        // one per worker, copied
//   if (!queue->send(path)) stop_walking();              // all receivers gone
//   queue->close();                                       // the sender is done
//   while (std::optional<Path> next = receiver.receive()) work(*next);
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace marlowen {

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    // The receiving end: copies share it; the queue's receivers are gone when the last copy is.
    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<BoundedQueue> queue) : end_(std::make_shared<End>(std::move(queue))) {}
        // Waits for the next item; none once the sender has closed and the queue is empty.
        std::optional<T> receive() const { return end_->queue->receive(); }

    private:
        struct End {
            explicit End(std::shared_ptr<BoundedQueue> q) : queue(std::move(q)) {}
            ~End() { queue->drop_receivers(); }
            End(const End&) = delete;
            End& operator=(const End&) = delete;
            std::shared_ptr<BoundedQueue> queue;
        };
        std::shared_ptr<End> end_;
    };

    // Waits while the queue is full; false (the item dropped) when the receivers are gone or the
    // queue is closed.
    bool send(T item) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return items_.size() < capacity_ || !receivers_ || closed_; });
        if (!receivers_ || closed_) return false;
        items_.push_back(std::move(item));
        lock.unlock();
        arrived_.notify_one();
        return true;
    }

    // The sender is done: receivers drain what is left, then see the end.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        arrived_.notify_all();
        room_.notify_all();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return !items_.empty() || closed_; });
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        room_.notify_one();
        return item;
    }

    void drop_receivers() {
        {
            std::lock_guard lock(mutex_);
            receivers_ = false;
            items_.clear();
        }
        room_.notify_all();
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable room_;
    std::deque<T> items_;
    bool receivers_ = true;
    bool closed_ = false;
};

}  // namespace marlowen
