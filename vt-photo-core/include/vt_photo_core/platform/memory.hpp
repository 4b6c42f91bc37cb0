// The machine's memory as the scan sizes its workers and its decode budget by it, and the memory
// that image samples live in.
//
//   const std::uint64_t free_bytes = platform::available_memory().value_or(4ull << 30);
//
//   platform::KeptPixelBlocks kept;  // in a worker: its photos reuse the same pages, one after another
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vt_photo_core::platform {

// Whether this is a build under AddressSanitizer, whose allocator ends the process when memory runs
// out in place of throwing, and checks only what comes from its heap.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_sanitizer_build = true;
#else
inline constexpr bool address_sanitizer_build = false;
#endif
#else
inline constexpr bool address_sanitizer_build = false;
#endif

// MemAvailable of /proc/meminfo in bytes; none when it cannot be read.
std::optional<std::uint64_t> available_memory();

// Blocks of PIXEL_BLOCK_MIN bytes or more are mapped on their own (on huge pages where the system
// gives them) and unmapped when freed, unless the freeing thread keeps them (KeptPixelBlocks);
// smaller ones come from the heap. The contents of a new block are unspecified. Throws
// std::bad_alloc when the system has no memory left.
inline constexpr std::size_t PIXEL_BLOCK_MIN = std::size_t{1} << 20;
void* allocate_pixels(std::size_t bytes);
// `bytes` is what allocate_pixels was given for this block.
void free_pixels(void* block, std::size_t bytes) noexcept;
// False in a build under AddressSanitizer: every block comes from the heap there, where the
// sanitizer checks each access, and none is kept.
bool pixel_blocks_mapped();

// While one lives, the pixel blocks this thread frees are kept (the three largest: a photo, its
// turned copy and its luma) and handed out again for its next images, so that a worker decodes photo after photo into pages that are
// already there, without the system mapping, clearing and unmapping them for every photo. The
// kept blocks are unmapped when it ends. One per thread at a time.
class KeptPixelBlocks {
public:
    KeptPixelBlocks();
    ~KeptPixelBlocks();
    KeptPixelBlocks(const KeptPixelBlocks&) = delete;
    KeptPixelBlocks& operator=(const KeptPixelBlocks&) = delete;

    struct Block {
        void* base = nullptr;
        std::size_t length = 0;  // mapped bytes
    };
    // A kept block that holds `bytes` (the smallest such), or none.
    void* take(std::size_t bytes);
    // Keeps the block unless as many larger ones as it keeps are kept already; answers the block
    // it lets go of (the smallest), to be unmapped.
    Block keep(Block block);

private:
    std::array<Block, 3> blocks_{};
    KeptPixelBlocks* outer_ = nullptr;
};

}  // namespace vt_photo_core::platform
