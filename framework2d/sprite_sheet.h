#pragma once
// Sprite sheets and the sprite record that plays one of their animations. The
// renderer's registries hold sheets by pointer and sprites by value. Until the
// sheet loader lands, nothing creates a sheet.

#include <cstdint>

struct SpriteSheet;
struct SpriteAnim;

struct Sprite {
    SpriteSheet* sheet = nullptr;  // borrowed
    int32_t anim = -1;             // index of the current animation; -1 none
    int32_t frame = 0;
    float time = 0.0f;     // seconds in the current frame
    int32_t finished = 0;  // nonzero once a non-looping animation ended
    void (*onEnd)(void* user, SpriteAnim* anim, Sprite* sprite) = nullptr;
    void* user = nullptr;
};

// Destroys a sheet and everything it owns; null is accepted.
void SpriteSheet_Free(SpriteSheet* sheet);
