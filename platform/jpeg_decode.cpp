// libjpeg reports fatal errors through a callback that must not return: it
// jumps back to the decode call with longjmp, so nothing between the setjmp
// and the library calls holds a destructor, and the pixel block is a plain
// malloc'd pointer freed by hand on that path.
#include "platform/jpeg_decode.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace vh::platform {

namespace {

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void OnFatalError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

// Warnings (corrupt data the library decodes around) are not logged.
void OnMessage(j_common_ptr) {}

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
    uint8_t* volatile pixels = nullptr;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(pixels);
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
        w > (1u << 24) || h > (1u << 24)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const size_t stride = static_cast<size_t>(w) * 4;
    const size_t size = stride * h;
    pixels = static_cast<uint8_t*>(std::malloc(size));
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
    out->width = static_cast<int>(w);
    out->height = static_cast<int>(h);
    out->rgba = PixelBuffer::Adopt(pixels, size, std::free);
    return true;
}

}  // namespace vh::platform
