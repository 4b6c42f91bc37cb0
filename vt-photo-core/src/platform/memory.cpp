#include "vt_photo_core/platform/memory.hpp"

#include <sys/mman.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace vt_photo_core::platform {

std::optional<std::uint64_t> available_memory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        constexpr std::string_view key = "MemAvailable:";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::size_t start = key.size();
        while (start < line.size() && line[start] == ' ') ++start;
        std::uint64_t kibibytes = 0;
        const char* end = line.data() + line.size();
        const auto [next, error] = std::from_chars(line.data() + start, end, kibibytes);
        if (error != std::errc() || next == line.data() + start) return std::nullopt;
        if (kibibytes > UINT64_MAX / 1024) return std::nullopt;
        return kibibytes * 1024;  // the kernel writes "kB", meaning KiB
    }
    return std::nullopt;
}

namespace {

// Under AddressSanitizer every block comes from the heap, where the sanitizer sees each read and
// write past its end; nothing is kept.
constexpr bool heap_only = address_sanitizer_build;

// A mapped block starts with this many bytes that hold its mapped length; the samples follow,
// aligned for any vector load.
constexpr std::size_t block_header = 64;
constexpr std::size_t huge_page = std::size_t{2} << 20;

thread_local KeptPixelBlocks* kept_here = nullptr;

std::size_t mapped_length(std::size_t bytes) {
    if (bytes > SIZE_MAX - block_header - huge_page) throw std::bad_alloc();
    // Whole huge pages, so that the block's end can sit on one too.
    return (bytes + block_header + huge_page - 1) / huge_page * huge_page;
}

void unmap(KeptPixelBlocks::Block block) noexcept {
    if (block.base != nullptr) ::munmap(block.base, block.length);
}

void* data_of(void* base) { return static_cast<std::byte*>(base) + block_header; }

}  // namespace

void* allocate_pixels(std::size_t bytes) {
    if (heap_only || bytes < PIXEL_BLOCK_MIN) return ::operator new(bytes);
    if (kept_here != nullptr)
        if (void* block = kept_here->take(bytes)) return block;
    const std::size_t length = mapped_length(bytes);
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    (void)::madvise(base, length, MADV_HUGEPAGE);  // a kernel without transparent huge pages says no
    std::memcpy(base, &length, sizeof length);
    return data_of(base);
}

bool pixel_blocks_mapped() { return !heap_only; }

void free_pixels(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (heap_only || bytes < PIXEL_BLOCK_MIN) {
        ::operator delete(block);
        return;
    }
    KeptPixelBlocks::Block freed{static_cast<std::byte*>(block) - block_header, 0};
    std::memcpy(&freed.length, freed.base, sizeof freed.length);
    unmap(kept_here != nullptr ? kept_here->keep(freed) : freed);
}

KeptPixelBlocks::KeptPixelBlocks() : outer_(kept_here) { kept_here = this; }

KeptPixelBlocks::~KeptPixelBlocks() {
    kept_here = outer_;
    for (Block& block : blocks_) unmap(block);
}

void* KeptPixelBlocks::take(std::size_t bytes) {
    Block* best = nullptr;
    for (Block& block : blocks_)
        if (block.base != nullptr && block.length - block_header >= bytes &&
            (best == nullptr || block.length < best->length))
            best = &block;
    if (best == nullptr) return nullptr;
    void* base = std::exchange(best->base, nullptr);
    best->length = 0;
    return data_of(base);
}

KeptPixelBlocks::Block KeptPixelBlocks::keep(Block block) {
    Block* smallest = &blocks_[0];
    for (Block& kept : blocks_)
        if (kept.length < smallest->length) smallest = &kept;  // an empty slot has length 0
    if (smallest->length >= block.length) return block;
    return std::exchange(*smallest, block);
}

}  // namespace vt_photo_core::platform
