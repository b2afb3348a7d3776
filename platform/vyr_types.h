#pragma once
// Plain value records of the platform interface. Free of SDL and GL: every
// layer above the platform includes this.

#include <cstdint>

struct VYR_Color {
    float r, g, b, a;  // 0 to 1
};

struct VYR_Rect {
    float x, y, width, height;
};

struct VYR_IntRect {
    int32_t x, y, width, height;
};

struct VYR_Vec2 {
    float x, y;
};

enum VYR_EventType : int32_t {
    VYR_EVENT_QUIT = 0,
    VYR_EVENT_KEY_DOWN = 1,
    VYR_EVENT_KEY_UP = 2,
    VYR_EVENT_MOUSE_MOVE = 3,
    VYR_EVENT_MOUSE_DOWN = 4,
    VYR_EVENT_MOUSE_UP = 5,
    VYR_EVENT_MOUSE_WHEEL = 6,
    VYR_EVENT_TEXT = 7,
};

// Modifier keys held at a key event, as the window system reported them
// with that event (either side of each counts).
enum VYR_KeyModifier : int32_t {
    VYR_MOD_SHIFT = 1,
    VYR_MOD_CTRL = 2,
    VYR_MOD_ALT = 4,
};

// One window event, copied by value. Fields a type does not list carry no
// meaning. Mouse coordinates are signed client pixels (negative left of or
// above the window while the mouse is captured).
struct VYR_Event {
    int32_t type;
    union {
        struct {
            int32_t key;        // virtual-key code
            int32_t modifiers;  // VYR_KeyModifier bits held at this key
        } key;
        struct {
            int32_t x, y;
            // Motion since the previous move, as the system measured it: it
            // keeps counting where the position stops at the window's edge,
            // and a cursor moved by VYR_CenterMouseCursor counts as no motion.
            int32_t dx, dy;
        } mouseMove;
        struct {
            int32_t x, y;
            int32_t button;  // 1 left, 2 middle, 3 right
        } mouseButton;
        struct {
            int32_t wheelX;  // always 0
            int32_t wheelY;  // notches, positive away from the user
            int32_t x, y;
        } mouseWheel;
        struct {
            char text[32];  // one code point as UTF-8, zero-terminated
        } text;
    };
};
static_assert(sizeof(VYR_Event) == 36);

struct VYR_DisplayMode {
    int32_t width;
    int32_t height;
    int32_t refreshRate;  // Hz
};

enum VYR_BlendMode : int32_t {
    VYR_BLEND_OPAQUE = 0,
    VYR_BLEND_ALPHA = 1,
    VYR_BLEND_ADDITIVE = 2,
    VYR_BLEND_MULTIPLY = 3,
};

enum VYR_TextureKind : int32_t {
    VYR_TEXTURE_STATIC = 0,
    VYR_TEXTURE_DYNAMIC = 1,
    VYR_TEXTURE_RENDER_TARGET = 2,
};

struct VYR_Window;
struct VYR_Texture;
class GraphicsDevice;
