/*
 * Steps sprites through the frames of a sheet's animations, draws the frame each one stands on,
 * and tears sheets down. Sprite_Init binds a sprite to a sheet and has to come first;
 * Sprite_PlayAnimation then picks an animation, Sprite_Update moves the frame and its time
 * forward, and Sprite_DrawFrame asks Sprite_CurrentFrame what to show. Playback state lives in the
 * Sprite, which only borrows its sheet, so the sheet must outlive the sprites bound to it.
 */
#include "framework2d/sprite_sheet.h"

#include <cstring>

#include "platform/texture.h"
#include "platform/vyr_platform.h"

namespace {

constexpr VYR_Color kWhite{1, 1, 1, 1};

// The animation the sprite plays, or null when it plays none or its index is
// out of the sheet's range.
SpriteAnim* CurrentAnim(const Sprite* sprite) {
    if (!sprite || !sprite->sheet || !sprite->sheet->anims) return nullptr;
    if (sprite->anim < 0 || sprite->anim >= sprite->sheet->animCount) return nullptr;
    return &sprite->sheet->anims[sprite->anim];
}

}  // namespace

void Sprite_Init(Sprite* sprite, SpriteSheet* sheet) {
    if (!sprite || !sheet) return;
    sprite->sheet = sheet;
    // With -1, CurrentAnim returns null, so updating or drawing a sprite on an empty sheet does
    // nothing.
    sprite->anim = sheet->animCount > 0 ? 0 : -1;
    sprite->frame = 0;
    sprite->time = 0.0f;
    sprite->finished = 0;
    sprite->onEnd = nullptr;
    sprite->user = nullptr;
}

bool Sprite_PlayAnimation(Sprite* sprite, const char* name) {
    if (!sprite || !sprite->sheet || !name || sprite->sheet->animCount <= 0 || !sprite->sheet->anims) return false;
    const SpriteSheet* sheet = sprite->sheet;
    for (int32_t i = 0; i < sheet->animCount; ++i) {
        if (std::strcmp(sheet->anims[i].name, name) != 0) continue;
        // Asking again for the running animation keeps its frame and time and still returns true,
        // so callers may repeat the request every tick.
        if (i != sprite->anim || sprite->finished) {
            sprite->anim = i;
            sprite->frame = 0;
            sprite->time = 0.0f;
            sprite->finished = 0;
        }
        return true;
    }
    return false;
}

void Sprite_Update(Sprite* sprite, float dt) {
    SpriteAnim* anim = CurrentAnim(sprite);
    if (!anim || sprite->finished) return;
    // An animation without frames (or a frame index that no longer fits) has
    // nothing to advance through.
    if (anim->frameCount <= 0 || !anim->frames || sprite->frame < 0 || sprite->frame >= anim->frameCount) return;
    sprite->time += dt;
    const float duration = anim->frames[sprite->frame].duration;
    if (sprite->time < duration) return;  // equal counts as elapsed
    sprite->frame += 1;
    // The excess is kept: with a 0.1 s frame, time 0.08 and dt 0.05 give 0.13, and the next frame
    // starts at 0.03.
    sprite->time -= duration;
    if (sprite->frame < anim->frameCount) return;
    if (anim->loop) {
        sprite->frame = 0;
    } else {
        sprite->finished = 1;
        sprite->frame = anim->frameCount - 1;  // the last frame stays on screen
    }
    // Called last, once frame, time and finished are settled, so the callback can start another
    // animation on this sprite without it being overwritten here.
    if (sprite->onEnd) sprite->onEnd(sprite->user, anim, sprite);
}

const SpriteFrame* Sprite_CurrentFrame(const Sprite* sprite, const SpriteAnim** animOut) {
    const SpriteAnim* anim = CurrentAnim(sprite);
    if (!anim || anim->frameCount <= 0 || !anim->frames || !anim->texture) return nullptr;
    if (sprite->frame < 0 || sprite->frame >= anim->frameCount) return nullptr;
    if (animOut) *animOut = anim;
    return &anim->frames[sprite->frame];
}

void Sprite_DrawFrame(GraphicsDevice* device, Sprite* sprite, VYR_Vec2 position) {
    const SpriteAnim* anim = nullptr;
    const SpriteFrame* frame = Sprite_CurrentFrame(sprite, &anim);
    if (!frame) return;
    // Read in place: this runs for every sprite drawn.
    if (anim->texture->width == 0 || anim->texture->height == 0) return;
    // At scale 2 a 64x32 frame is drawn 32x16; the source rectangle stays in texture pixels.
    const float scale = sprite->sheet->scale < 1 ? 1.0f : float(sprite->sheet->scale);
    const VYR_Rect source{float(frame->x), float(frame->y), float(frame->w), float(frame->h)};
    const VYR_Rect destination{position.x, position.y, float(frame->w) / scale, float(frame->h) / scale};
    VYR_DrawTextureRegion(device, anim->texture, &source, &destination, 0.0f, VYR_Vec2{0, 0}, 0, &kWhite);
}

void SpriteSheet_Free(SpriteSheet* sheet) {
    if (!sheet) return;
    for (int32_t i = 0; i < sheet->textureCount; ++i) {
        if (sheet->textures) VYR_DestroyTexture(sheet->textures[i]);
        if (sheet->textureNames) delete[] sheet->textureNames[i];
    }
    delete[] sheet->textures;
    delete[] sheet->textureNames;
    for (int32_t i = 0; i < sheet->animCount; ++i) {
        // Only the frames go here; the animation's texture pointer refers to an entry already
        // destroyed above.
        if (sheet->anims) delete[] sheet->anims[i].frames;
    }
    delete[] sheet->anims;
    delete sheet;
}
