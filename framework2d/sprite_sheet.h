#pragma once
// Sprite sheets and the sprite record that plays one of their animations.
//
// The records are flat on purpose: plain heap arrays that SpriteSheet_Free
// releases and fixed-size name fields, so other code (the renderer's
// registries, the 2D entities) can hold sheets by pointer and sprites by
// value. A sheet comes from SpriteSheet_Load (sprite_sheet_loader.h).
//
// Main thread only; nothing here locks. Callers that reach these records
// through the renderer's registries hold its engine mutex. Time is counted
// in seconds.

#include <cstdint>

#include "platform/vyr_types.h"

struct VYR_Texture;

struct SpriteFrame {
    int32_t x = 0;  // source rectangle in texture pixels
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    float duration = 0.0f;  // seconds the frame is shown
    // Collision rectangle relative to the frame's top-left, in frame pixels;
    // carried for the sheet's users, never read here.
    float cx = 0.0f;
    float cy = 0.0f;
    float cw = 0.0f;
    float ch = 0.0f;
};

inline constexpr int kSpriteAnimNameSize = 32;

struct SpriteAnim {
    char name[kSpriteAnimNameSize] = {};  // NUL-terminated, at most 31 characters
    int32_t frameCount = 0;
    SpriteFrame* frames = nullptr;   // frameCount entries, owned
    int32_t loop = 0;                // nonzero: frame 0 follows the last frame
    VYR_Texture* texture = nullptr;  // one of the sheet's textures; null when it failed to load
};

struct SpriteSheet {
    VYR_Texture** textures = nullptr;  // textureCount entries, owned
    char** textureNames = nullptr;     // parallel to textures, owned
    int32_t textureCount = 0;
    int32_t animCount = 0;
    SpriteAnim* anims = nullptr;  // animCount entries, in definition order
    int32_t scale = 1;            // source pixels per drawn pixel, at least 1
};

struct Sprite {
    SpriteSheet* sheet = nullptr;  // borrowed
    int32_t anim = -1;             // index of the current animation; -1 none
    int32_t frame = 0;
    float time = 0.0f;     // seconds in the current frame
    int32_t finished = 0;  // nonzero once a non-looping animation ended
    // Called whenever the animation passes its last frame: a looping one at
    // every wrap, a non-looping one once.
    void (*onEnd)(void* user, SpriteAnim* anim, Sprite* sprite) = nullptr;
    void* user = nullptr;
};

// Binds the sprite to the sheet at its first animation (anim -1 when it has
// none), frame 0, time 0, not finished, onEnd and user cleared. Nothing when
// either pointer is null.
void Sprite_Init(Sprite* sprite, SpriteSheet* sheet);

// Switches to the first animation named exactly name (case-sensitive). The
// current animation is not restarted while it runs; a finished one is. False
// when there is no such animation.
bool Sprite_PlayAnimation(Sprite* sprite, const char* name);

// Advances by dt seconds, at most one frame per call: the remainder carries
// into the next frame and the next call advances again. An animation without
// frames never advances.
void Sprite_Update(Sprite* sprite, float dt);

// Draws the current frame with its top-left at position, shrunk by the sheet's
// scale, through the device's current camera.
void Sprite_DrawFrame(GraphicsDevice* device, Sprite* sprite, VYR_Vec2 position);

// The current frame and its animation when the sprite can draw one: a sheet,
// a valid animation with frames, a frame in range and a texture. Null
// otherwise.
const SpriteFrame* Sprite_CurrentFrame(const Sprite* sprite, const SpriteAnim** anim);

// Destroys a sheet and everything it owns; null is accepted. Textures from
// the platform's cache lose one reference.
void SpriteSheet_Free(SpriteSheet* sheet);
