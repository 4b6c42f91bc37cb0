#include "vt_photo_core/platform/mapped_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace vt_photo_core::platform {
namespace {

// A sealed memory file is what the application accepts from the decoder helper: only with every
// seal set, and then neither its size nor its bytes can change under the reader.
TEST(MappedFile, SealedMemoryFileCannotChangeAnyMore) {
    Result<File> memory = create_memory_file("test", 8192);
    ASSERT_TRUE(memory) << memory.error().message();
    {
        Result<MappedFile> map = MappedFile::map_descriptor(memory->fd(), 8192, MapAccess::write);
        ASSERT_TRUE(map) << map.error().message();
        std::memset(map->data(), 0xAB, 8192);
        EXPECT_FALSE(is_sealed_for_reading(memory->fd()));
        EXPECT_FALSE(seal_memory_file(*memory)) << "a writable mapping still exists";
    }
    ASSERT_TRUE(seal_memory_file(*memory));
    EXPECT_TRUE(is_sealed_for_reading(memory->fd()));
    EXPECT_FALSE(memory->truncate(4096));
    EXPECT_FALSE(memory->truncate(16384));
    EXPECT_LT(::pwrite(memory->fd(), "x", 1, 0), 0);
    EXPECT_EQ(::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, memory->fd(), 0), MAP_FAILED);
    Result<MappedFile> read = MappedFile::map_descriptor(memory->fd(), 8192, MapAccess::read);
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<const unsigned char*>(read->data())[8191], 0xAB);

    Result<File> plain = File::open("/proc/self/exe", O_RDONLY);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(is_sealed_for_reading(plain->fd()));
}

}  // namespace
}  // namespace vt_photo_core::platform
