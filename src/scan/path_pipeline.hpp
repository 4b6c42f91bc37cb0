// The scan's pipeline of paths: one walk sends paths into a bounded queue and N workers receive
// them. Header-only, so the photo benchmark runs the same pipeline without the application.
//
//   const bool started = run_path_pipeline(scan_queue_capacity, workers, start_thread,
//       [&](PathQueue& queue) { walk([&](Path p) { return queue.send(std::move(p)); }); },
//       [&](PathQueue::Receiver receiver) { while (auto path = receiver.receive()) work(*path); });
//
// The queue is closed when the walk returns or throws, so the workers drain what is queued and
// stop. Only the workers hold its receiving end: when the last of them stops, the walk's next
// `send` fails and the walk ends too.
#pragma once

#include "scan/bounded_queue.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace marlowen {

using PathQueue = BoundedQueue<std::filesystem::path>;

// How many paths wait for the workers.
inline constexpr std::size_t scan_queue_capacity = 256;

// Starts the walk and `workers` workers, each as `start(body)` (which answers the std::thread
// running `body`), and waits for all of them. False when a thread could not be started; the
// threads already started run to their end first.
template <class Start, class Walk, class Work>
bool run_path_pipeline(std::size_t capacity, std::uint32_t workers, Start&& start, Walk&& walk, Work&& work) {
    auto queue = std::make_shared<PathQueue>(capacity);
    std::vector<std::thread> threads;
    bool spawned = true;
    {
        // Copied into each worker; this one is gone at the end of the block.
        const PathQueue::Receiver receiver(queue);
        try {
            threads.push_back(start([&walk, queue] {
                struct CloseAtEnd {
                    PathQueue& queue;
                    ~CloseAtEnd() { queue.close(); }
                } close_at_end{*queue};
                walk(*queue);
            }));
            for (std::uint32_t index = 0; index < workers; ++index) {
                threads.push_back(start([&work, end = receiver] { work(end); }));
            }
        } catch (const std::exception&) {
            spawned = false;
        }
    }
    for (std::thread& thread : threads) thread.join();
    return spawned;
}

}  // namespace marlowen
