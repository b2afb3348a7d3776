// libpng reports fatal errors through a callback that must not return: it
// jumps back to the decode call with longjmp, so nothing between the setjmp
// and the library calls holds a destructor, and the pixel block and the row
// table are plain pointers from the image allocator, freed by hand on that
// path.
#include "platform/png_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/image_memory.h"

namespace vh::platform {

namespace {

struct ByteSource {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep into, png_size_t count) {
    auto* source = static_cast<ByteSource*>(png_get_io_ptr(png));
    if (count > source->size - source->offset) png_error(png, "read past the end of the file");
    std::memcpy(into, source->data + source->offset, count);
    source->offset += count;
}

// libpng's own blocks come from the image allocator as well, so they count
// against the decode's memory limit; a refused block ends the decode.
png_voidp Allocate(png_structp, png_alloc_size_t size) { return ImageAlloc(size); }
void Free(png_structp, png_voidp block) { ImageFree(block); }

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Warnings (ancillary chunks the library skips) are not logged.
void OnWarning(png_structp, png_const_charp) {}

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Whether a file of this size can hold the w x h picture: each row is one
// filter byte and its packed samples, and deflate expands at most 1032-fold.
// Without it a few header bytes make the decoder allocate and fill gigabytes
// for a picture the file cannot contain.
bool DataCanHold(uint64_t fileSize, uint64_t w, uint64_t h, uint64_t depth, uint64_t channels) {
    const uint64_t rowBytes = 1 + (w * depth * channels + 7) / 8;
    return rowBytes * h <= 1032 * fileSize;
}

}  // namespace

bool LooksLikePng(std::span<const uint8_t> bytes) {
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

bool DecodePngBytes(std::span<const uint8_t> bytes, int maxEdge, DecodedImage* out) {
    if (!out || !LooksLikePng(bytes)) return false;
    png_structp png =
        png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning, nullptr, Allocate, Free);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    ByteSource source{bytes.data(), bytes.size(), 0};
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        ImageFree(rows);
        ImageFree(pixels);
        return false;
    }
    png_set_read_fn(png, &source, ReadFromMemory);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
    const png_uint_32 limit = maxEdge > 0 ? static_cast<png_uint_32>(maxEdge) : static_cast<png_uint_32>(1u << 24);
    const uint64_t channels = colourType == PNG_COLOR_TYPE_RGB          ? 3
                              : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                              : colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                        : 1;
    if (w == 0 || h == 0 || w > limit || h > limit || w > (1u << 24) || h > (1u << 24) ||
        uint64_t{w} * h * 4 > ImageMemoryBudget() ||
        !DataCanHold(bytes.size(), w, h, static_cast<uint64_t>(depth), channels)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t stride = static_cast<size_t>(w) * 4;
    if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected row size");
    const size_t size = stride * h;
    pixels = static_cast<uint8_t*>(ImageAlloc(size));
    rows = static_cast<png_bytep*>(ImageAlloc(sizeof(png_bytep) * h));
    if (!pixels || !rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels + stride * y;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    ImageFree(rows);
    out->width = static_cast<int>(w);
    out->height = static_cast<int>(h);
    out->rgba = PixelBuffer::Adopt(pixels, size, ImageFree);
    return true;
}

}  // namespace vh::platform
