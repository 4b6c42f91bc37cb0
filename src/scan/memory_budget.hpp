// How many analysis workers a scan runs and how much decode memory they may hold at once.
//
// Before it decodes a file a worker reserves an estimate of the bytes the decode will need from
// the scan's one budget, waiting while the budget is full, and gives the reservation back when the
// file is done. The capacity follows the free memory: set at the scan's start and measured again
// after every 16th finished file.
//
//   const std::uint32_t workers = worker_count(platform::available_memory(), platform::available_processors());
//   auto budget = std::make_shared<MemoryBudget>(start_capacity(platform::available_memory(), workers));
//   {
//       BudgetPermit permit = budget->acquire(estimate_decode_bytes(path));
//       analyse(path);
//   }   // released here, also when the file failed
//
// A request larger than the whole capacity is cut to the capacity: it waits until nothing else is
// held, then runs alone. Nothing here fails.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace marlowen {

// Base bytes of a RAW or HEIF file, or of one whose header cannot be read.
inline constexpr std::uint64_t decode_base_bytes = 240'000'000;
inline constexpr std::uint64_t decode_estimate_factor = 3;
// The least capacity: one RAW or HEIF reservation always fits, so a scan always goes on.
inline constexpr std::uint64_t capacity_floor = 720'000'000;
// What each worker needs besides its decode (engines, buffers): 156 MiB.
inline constexpr std::uint64_t worker_allowance = 163'577'856;
// Free memory per worker: twice the floor and the allowance.
inline constexpr std::uint64_t worker_memory_unit = 2 * (capacity_floor + worker_allowance);
inline constexpr std::uint64_t free_memory_fallback = 4'294'967'296;       // 4 GiB
inline constexpr std::uint64_t half_free_memory_fallback = 2'147'483'648;  // 2 GiB
inline constexpr unsigned processors_fallback = 4;
inline constexpr std::uint64_t resize_interval = 16;

// The workers of a scan: free memory over the worker unit, at most the processors but one (left to
// the window), at least 1. Unknown free memory counts as 4 GiB, unknown processors as 4.
std::uint32_t worker_count(std::optional<std::uint64_t> free_memory, std::optional<unsigned> processors);

// The capacity for `workers` from half the free memory: that half less each worker's allowance,
// never below the floor.
std::uint64_t budget_capacity(std::uint64_t half_free_memory, std::uint32_t workers);
// At the scan's start: half the free memory, 4 GiB when unknown.
std::uint64_t start_capacity(std::optional<std::uint64_t> free_memory, std::uint32_t workers);
// At a re-size: half the free memory, 2 GiB taken as the half when unknown.
std::uint64_t resize_capacity(std::optional<std::uint64_t> free_memory, std::uint32_t workers);

// Three times the decoded size: width × height × 4 from the header for the codec formats, 240 MB
// for RAW, HEIF and any file whose header cannot be read. Reads the header only.
std::uint64_t estimate_decode_bytes(const std::filesystem::path& path);

class MemoryBudget;

// One open reservation; giving it back (destroying it) releases its bytes. Move-only.
class BudgetPermit {
public:
    BudgetPermit(std::shared_ptr<MemoryBudget> budget, std::uint64_t bytes)
        : budget_(std::move(budget)), bytes_(bytes) {}
    BudgetPermit(BudgetPermit&&) noexcept = default;
    BudgetPermit& operator=(BudgetPermit&&) noexcept;
    BudgetPermit(const BudgetPermit&) = delete;
    BudgetPermit& operator=(const BudgetPermit&) = delete;
    ~BudgetPermit() { release(); }

    // The bytes actually reserved (the request cut to the capacity, at least 1).
    std::uint64_t bytes() const { return bytes_; }
    void release();

private:
    std::shared_ptr<MemoryBudget> budget_;
    std::uint64_t bytes_ = 0;
};

class MemoryBudget : public std::enable_shared_from_this<MemoryBudget> {
public:
    explicit MemoryBudget(std::uint64_t capacity) : capacity_(capacity) {}

    // Waits until `used` + the request fits the capacity of that moment, then reserves it. The
    // request is cut to the capacity; 0 bytes reserve 1. The budget must be held by a shared_ptr.
    BudgetPermit acquire(std::uint64_t bytes);
    // Replaces the capacity; a larger one wakes the waiters. Shrinking below what is held takes
    // nothing back: new reservations wait for releases.
    void set_capacity(std::uint64_t capacity);

    std::uint64_t used() const;
    std::uint64_t capacity() const;

private:
    friend class BudgetPermit;
    void give_back(std::uint64_t bytes);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::uint64_t used_ = 0;
    std::uint64_t capacity_ = 0;
};

}  // namespace marlowen
