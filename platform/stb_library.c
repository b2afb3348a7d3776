/* The stb decoders the engine uses, compiled here from the distribution's
 * headers rather than linked from the system library (the encoders are in
 * stb_write.c): the image decoder with only the formats games ship (the
 * others are never compiled, so a file of theirs cannot reach their code),
 * its memory taken through the platform's image allocator (which counts it
 * against the image memory budget), and the font reader with its glyph
 * packer, all built with the engine's own flags, so the sanitizer and fuzz
 * builds see inside them. */
#include <stddef.h>

void* vh_image_malloc(size_t size);
void* vh_image_realloc(void* block, size_t size);
void vh_image_free(void* block);

#define STBI_MALLOC(size) vh_image_malloc(size)
#define STBI_REALLOC(block, size) vh_image_realloc(block, size)
#define STBI_FREE(block) vh_image_free(block)
#define STBI_NO_PNM
#define STBI_NO_PSD
#define STBI_NO_HDR
#define STBI_NO_PIC
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"

/* The glyph packer places rectangles with the rectangle packer when it is
 * compiled in, as the system library does; atlases stay laid out the same. */
#define STB_RECT_PACK_IMPLEMENTATION
#include "stb_rect_pack.h"
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"

/* One format's own parser, never the decoder's guess from the bytes: the
 * engine names the format by its first bytes and hands the file to that
 * format's reader alone (platform/stb_formats.h). */
#include "stb_formats.h"

static int vh_stb_test(stbi__context* s, int format) {
    switch (format) {
        case VH_STB_BMP:
            return stbi__bmp_test(s);
        case VH_STB_GIF:
            return stbi__gif_test(s);
        case VH_STB_TGA:
            return stbi__tga_test(s);
    }
    return 0;
}

int vh_stb_info(const unsigned char* data, int length, int format, int* width, int* height) {
    stbi__context s;
    int channels = 0;
    stbi__start_mem(&s, data, length);
    if (!vh_stb_test(&s, format)) return 0;
    switch (format) {
        case VH_STB_BMP:
            return stbi__bmp_info(&s, width, height, &channels);
        case VH_STB_GIF:
            return stbi__gif_info(&s, width, height, &channels);
        case VH_STB_TGA:
            return stbi__tga_info(&s, width, height, &channels);
    }
    return 0;
}

unsigned char* vh_stb_load_rgba(const unsigned char* data, int length, int format, int* width, int* height) {
    stbi__context s;
    stbi__result_info ri;
    int channels = 0;
    stbi__start_mem(&s, data, length);
    if (!vh_stb_test(&s, format)) return NULL;
    memset(&ri, 0, sizeof(ri));
    ri.bits_per_channel = 8;
    ri.channel_order = STBI_ORDER_RGB;
    /* All three readers give 8-bit samples, converted to four channels. */
    switch (format) {
        case VH_STB_BMP:
            return (unsigned char*)stbi__bmp_load(&s, width, height, &channels, 4, &ri);
        case VH_STB_GIF:
            return (unsigned char*)stbi__gif_load(&s, width, height, &channels, 4, &ri);
        case VH_STB_TGA:
            return (unsigned char*)stbi__tga_load(&s, width, height, &channels, 4, &ri);
    }
    return NULL;
}
