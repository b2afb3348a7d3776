#pragma once
// The memory image decoders take: every block the image decoders ask for
// (stb_image, libpng, and the pixel blocks of the JPEG and PNG paths) comes
// from here. Inside a decode scope the blocks the scope allocated are counted
// on the decoding thread, a request that would take the count over the
// scope's limit is refused (the decoder reports it as out of memory), and the
// highest count is kept so tests can check what a decode asked for.

#include <cstddef>
#include <cstdint>

namespace vh::platform {

// What one image decode may take, in bytes: width x height x 4 of an image
// above it is refused from its header, and no decode holds more at once.
inline constexpr uint64_t kDefaultImageMemoryBudget = uint64_t{256} << 20;
// 0 restores the default. Set once at start-up (the settings); read on every
// decode, from any thread.
void SetImageMemoryBudget(uint64_t bytes);
[[nodiscard]] uint64_t ImageMemoryBudget();

// Blocks of the image allocator; ImageFree takes null.
[[nodiscard]] void* ImageAlloc(size_t size);
void ImageFree(void* block);

// Counts this thread's image allocations against limit while it lives.
// Scopes do not nest.
class ImageDecodeScope {
public:
    explicit ImageDecodeScope(uint64_t limit);
    ~ImageDecodeScope();
    ImageDecodeScope(const ImageDecodeScope&) = delete;
    ImageDecodeScope& operator=(const ImageDecodeScope&) = delete;
};

// What this thread's image allocations asked for since the last call: the
// most bytes its decode scopes held at once, and the largest single request
// in or out of a scope. Reading resets both.
struct ImageMemoryStats {
    uint64_t peakHeld = 0;
    uint64_t largestRequest = 0;
};
[[nodiscard]] ImageMemoryStats TakeImageMemoryStats();

}  // namespace vh::platform

extern "C" {
void* vh_image_malloc(size_t size);
void* vh_image_realloc(void* block, size_t size);
void vh_image_free(void* block);
}
