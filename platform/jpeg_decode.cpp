// libjpeg reports fatal errors through a callback that must not return: it
// jumps back to the decode call with longjmp, so nothing between the setjmp
// and the library calls holds a destructor, and the pixel block is a plain
// pointer from the image allocator, freed by hand on that path.
#include "platform/jpeg_decode.h"

#include <jpeglib.h>

// After jpeglib.h, which it needs.
#include <jerror.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "platform/image_memory.h"

namespace vh::platform {

namespace {

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool cut = false;
};

[[noreturn]] void OnFatalError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

// Warnings (corrupt data the library decodes around) are not logged. A file
// that ends early is one of them: the library makes up the rest of the
// picture, which here is a failure instead.
void OnMessage(j_common_ptr) {}
void OnEmit(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegErrors*>(info->err)->cut = true;
}

}  // namespace

bool LooksLikeJpeg(std::span<const uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool DecodeJpegBytes(std::span<const uint8_t> bytes, int maxEdge, DecodedImage* out) {
    if (!out || bytes.empty()) return false;
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnFatalError;
    errors.base.output_message = OnMessage;
    errors.base.emit_message = OnEmit;
    uint8_t* volatile pixels = nullptr;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        ImageFree(pixels);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const JDIMENSION w = info.image_width;
    const JDIMENSION h = info.image_height;
    if (w == 0 || h == 0 ||
        (maxEdge > 0 && (w > static_cast<JDIMENSION>(maxEdge) || h > static_cast<JDIMENSION>(maxEdge))) ||
        w > (1u << 24) || h > (1u << 24) || uint64_t{w} * h * 4 > ImageMemoryBudget()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_RGBA;
    // Progressive and multi-scan files keep whole-image coefficient arrays;
    // without a backing store, arrays above this make the library fail.
    info.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(ImageMemoryBudget(), LONG_MAX));
    jpeg_start_decompress(&info);
    const size_t stride = static_cast<size_t>(w) * 4;
    const size_t size = stride * h;
    pixels = static_cast<uint8_t*>(ImageAlloc(size));
    if (!pixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (errors.cut) {
        ImageFree(pixels);
        return false;
    }
    out->width = static_cast<int>(w);
    out->height = static_cast<int>(h);
    out->rgba = PixelBuffer::Adopt(pixels, size, ImageFree);
    return true;
}

}  // namespace vh::platform
