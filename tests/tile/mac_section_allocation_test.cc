// A header's num_access_points sizes the MAC section buffer. This test
// watches the sizes of array allocations during a load, so that a damaged
// count is seen to be refused before anything is reserved for it.
//
// The array forms of operator new and delete are replaced for the whole
// test program, on top of malloc and free.

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/log_capture.h"
#include "tests/tile/tile_fixture.h"

namespace {

std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largestArray{0};

void* AllocateArray(std::size_t size) {
  if (g_watching.load()) {
    size_t seen = g_largestArray.load();
    while (size > seen && !g_largestArray.compare_exchange_weak(seen, size)) {
    }
  }
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new[](std::size_t size) {
  void* block = AllocateArray(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateArray(size);
}
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}

namespace telvar_test {
namespace {

class MacSectionAllocationTest : public TileTest {
 protected:
  // The load's result; `*largest` is the largest array it asked for.
  int watchLoad(const Bytes& bytes, size_t* largest) {
    auto tile = Named(putFile(bytes));
    LogCapture quiet;
    g_largestArray = 0;
    g_watching = true;
    int result = tile->loadHeaderAndIndex(false);
    g_watching = false;
    *largest = g_largestArray;
    return result;
  }
};

TEST_F(MacSectionAllocationTest, ValidTileAsksForItsMacSection) {
  size_t largest = 0;
  ASSERT_EQ(watchLoad(WriteOrFail(SmallTileWriter()), &largest), 0);
  EXPECT_GE(largest, 3u * 6);
}

TEST_F(MacSectionAllocationTest, CountBeyondTheFileIsRefusedUnallocated) {
  for (uint32_t count : {0xFFFFFFFFu, 0x80000000u, 1000000u, 4u}) {
    SCOPED_TRACE(count);
    StoredTileWriter writer = SmallTileWriter();
    writer.placement().apSectionFirst = true;  // MAC section ends the file
    writer.overrides().num_access_points = count;
    const Bytes bytes = WriteOrFail(writer);
    size_t largest = 0;
    EXPECT_EQ(watchLoad(bytes, &largest), 27);
    EXPECT_LE(largest, bytes.size());
  }
}

}  // namespace
}  // namespace telvar_test
