/* The stb decoders and encoders the engine uses, compiled here from the
 * distribution's headers rather than linked from the system library: the
 * image decoder with only the formats games ship (the others are never
 * compiled, so a file of theirs cannot reach their code), its memory taken
 * through the platform's image allocator (which counts it against the image
 * memory budget), and everything built with the engine's own flags, so the
 * sanitizer and fuzz builds see inside it. */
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

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

/* The glyph packer places rectangles with the rectangle packer when it is
 * compiled in, as the system library does; atlases stay laid out the same. */
#define STB_RECT_PACK_IMPLEMENTATION
#include "stb_rect_pack.h"
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"
