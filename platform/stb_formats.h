#pragma once
/* The image formats decoded by stb_image, each through its own reader only
 * (stb_library.c). Internal to the platform layer; image_decode uses it. */

#ifdef __cplusplus
extern "C" {
#endif

enum { VH_STB_BMP = 1, VH_STB_GIF = 2, VH_STB_TGA = 3 };

/* The picture size the format's header declares; 0 when the header is not
 * one of that format. */
int vh_stb_info(const unsigned char* data, int length, int format, int* width, int* height);
/* The picture as RGBA8 rows, top first, freed with stbi_image_free; null on
 * any failure. */
unsigned char* vh_stb_load_rgba(const unsigned char* data, int length, int format, int* width, int* height);

#ifdef __cplusplus
}
#endif
