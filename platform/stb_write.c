/* The stb image encoders (PNG for the engine; the tests also write JPEG, BMP
 * and TGA files with them), compiled from the distribution's header. They
 * only ever see pixels the engine made, never outside bytes, so the
 * sanitizer builds leave out the undefined-behaviour checks here: the JPEG
 * encoder shifts signed values as a matter of course. */
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
