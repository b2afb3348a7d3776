#include "platform/image_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vh::platform {

namespace {

std::atomic<uint64_t> gBudget{kDefaultImageMemoryBudget};

// Each block starts with its size and the scope that counted it, so a block
// freed after its scope ended (the pixels a decode hands out) or on another
// thread leaves the counts alone. 16 bytes keep the caller's part aligned
// for anything malloc would align it for.
struct BlockHeader {
    uint64_t size;
    uint64_t scope;  // 0: not counted
};
static_assert(sizeof(BlockHeader) == 16);

struct ThreadCounts {
    uint64_t scope = 0;  // the live scope's id, 0 when none
    uint64_t limit = 0;
    uint64_t held = 0;
    uint64_t peak = 0;
    uint64_t largest = 0;
};

thread_local ThreadCounts tCounts;
std::atomic<uint64_t> gNextScope{1};

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void* Allocate(size_t size) {
    ThreadCounts& c = tCounts;
    if (size > c.largest) c.largest = size;
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    if (c.scope != 0 && (size > c.limit || c.held > c.limit - size)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!header) return nullptr;
    header->size = size;
    header->scope = c.scope;
    if (c.scope != 0) {
        c.held += size;
        if (c.held > c.peak) c.peak = c.held;
    }
    return header + 1;
}

void Release(void* block) {
    if (!block) return;
    BlockHeader* header = HeaderOf(block);
    ThreadCounts& c = tCounts;
    if (header->scope != 0 && header->scope == c.scope) c.held -= header->size;
    std::free(header);
}

}  // namespace

void SetImageMemoryBudget(uint64_t bytes) { gBudget.store(bytes == 0 ? kDefaultImageMemoryBudget : bytes); }

uint64_t ImageMemoryBudget() { return gBudget.load(); }

void* ImageAlloc(size_t size) { return Allocate(size); }

void ImageFree(void* block) { Release(block); }

ImageDecodeScope::ImageDecodeScope(uint64_t limit) {
    tCounts.scope = gNextScope.fetch_add(1);
    tCounts.limit = limit;
    tCounts.held = 0;
}

ImageDecodeScope::~ImageDecodeScope() {
    tCounts.scope = 0;
    tCounts.held = 0;
}

ImageMemoryStats TakeImageMemoryStats() {
    const ImageMemoryStats stats{.peakHeld = tCounts.peak, .largestRequest = tCounts.largest};
    tCounts.peak = 0;
    tCounts.largest = 0;
    return stats;
}

}  // namespace vh::platform

extern "C" {

void* vh_image_malloc(size_t size) { return vh::platform::ImageAlloc(size); }

void* vh_image_realloc(void* block, size_t size) {
    if (!block) return vh::platform::ImageAlloc(size);
    const size_t old = static_cast<size_t>(vh::platform::HeaderOf(block)->size);
    // A new block and a copy rather than realloc in place, so the count
    // sees both blocks at once, as the process does.
    void* fresh = vh::platform::ImageAlloc(size);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, old < size ? old : size);
    vh::platform::ImageFree(block);
    return fresh;
}

void vh_image_free(void* block) { vh::platform::ImageFree(block); }
}
