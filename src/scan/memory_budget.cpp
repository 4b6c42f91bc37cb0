/*
 * Sizes a scan's worker pool and decode budget from free memory, and makes workers wait for their
 * share. An estimate goes into `acquire`, which blocks until it fits and returns a permit;
 * releasing the permit lowers `used_` and wakes the waiters. `used_` and `capacity_` change only
 * under the budget's mutex.
 */
#include "scan/memory_budget.hpp"

#include "vt_photo_core/decode/decode.hpp"

#include <algorithm>
#include <limits>

namespace marlowen {
namespace {

constexpr std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > max_bytes / a) return max_bytes;
    return a * b;
}

}  // namespace

std::uint32_t worker_count(std::optional<std::uint64_t> free_memory, std::optional<unsigned> processors) {
    const std::uint64_t free_bytes = free_memory.value_or(free_memory_fallback);
    const std::uint64_t cpus = processors.value_or(processors_fallback);
    // 4 GiB over the unit of 1,767,155,712 bytes gives 2 workers, even where 4 processors would
    // leave 3 for the scan.
    if (free_bytes < worker_memory_unit) return 1;
    // One processor stays with the window (its thread and the page's process), which draws the keys
    // pressed while the scan runs.
    const std::uint64_t left_to_scan = cpus > 1 ? cpus - 1 : 1;
    return static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, std::min(free_bytes / worker_memory_unit, left_to_scan)));
}

std::uint64_t budget_capacity(std::uint64_t half_free_memory, std::uint32_t workers) {
    const std::uint64_t allowance = saturating_multiply(workers, worker_allowance);
    // Compared first because the unsigned subtraction would wrap. With 2 workers, half of 4 GiB
    // less 327,155,712 leaves 1,820,327,936 bytes.
    const std::uint64_t left = half_free_memory > allowance ? half_free_memory - allowance : 0;
    return std::max(capacity_floor, left);
}

std::uint64_t start_capacity(std::optional<std::uint64_t> free_memory, std::uint32_t workers) {
    return budget_capacity(free_memory.value_or(free_memory_fallback) / 2, workers);
}

std::uint64_t resize_capacity(std::optional<std::uint64_t> free_memory, std::uint32_t workers) {
    return budget_capacity(free_memory ? *free_memory / 2 : half_free_memory_fallback, workers);
}

std::uint64_t estimate_decode_bytes(const std::filesystem::path& path) {
    std::uint64_t base = decode_base_bytes;
    if (vt_photo_core::raw_or_heif(path) == vt_photo_core::PhotoClass::Other) {
        if (const auto size = vt_photo_core::codec_header_size(path)) {
            // A 6000 × 4000 header gives a base of 96,000,000 bytes and an estimate of
            // 288,000,000.
            base = saturating_multiply(saturating_multiply(size->first, size->second), 4);
        }
    }
    return saturating_multiply(base, decode_estimate_factor);
}

BudgetPermit& BudgetPermit::operator=(BudgetPermit&& other) noexcept {
    if (this != &other) {
        // The old reservation goes back first; overwriting it would leave its bytes counted as
        // used for good.
        release();
        budget_ = std::move(other.budget_);
        bytes_ = other.bytes_;
    }
    return *this;
}

void BudgetPermit::release() {
    if (!budget_) return;
    // Moving the pointer out makes a second release do nothing, while the local copy keeps the
    // budget alive through `give_back`.
    std::shared_ptr<MemoryBudget> budget = std::move(budget_);
    budget->give_back(bytes_);
}

BudgetPermit MemoryBudget::acquire(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    std::uint64_t want = 1;
    for (;;) {
        // Worked out anew after each wake, since the capacity may have changed during the wait.
        const std::uint64_t capacity = std::max<std::uint64_t>(capacity_, 1);
        want = std::max<std::uint64_t>(std::min(bytes, capacity), 1);
        // After a shrink `used_` can exceed the capacity; the first test keeps the subtraction
        // from wrapping.
        if (used_ <= capacity && want <= capacity - used_) break;
        released_.wait(lock);
    }
    used_ += want;
    return BudgetPermit(shared_from_this(), want);
}

void MemoryBudget::give_back(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        used_ -= std::min(used_, bytes);
    }
    // Waiters want different amounts, so waking just one could pick a request that still does not
    // fit.
    released_.notify_all();
}

void MemoryBudget::set_capacity(std::uint64_t capacity) {
    bool grew = false;
    {
        std::lock_guard lock(mutex_);
        grew = capacity > capacity_;
        capacity_ = capacity;
    }
    if (grew) released_.notify_all();
}

std::uint64_t MemoryBudget::used() const {
    std::lock_guard lock(mutex_);
    return used_;
}

std::uint64_t MemoryBudget::capacity() const {
    std::lock_guard lock(mutex_);
    return capacity_;
}

}  // namespace marlowen
