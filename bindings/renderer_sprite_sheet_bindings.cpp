// Renderer members 44 to 55, shared with the "animation" module: sprite sheets
// and the sprite instances that play them. Sheets load outside engineMutex
// (they read files and may wait on texture uploads) and are registered under
// it; every other member holds it from the lookup to the end of its work.
// Destroying a sheet first removes its instances, so no registered sprite
// outlives the sheet it points at.

#include <array>
#include <mutex>
#include <string>
#include <string_view>

#include "app/engine_window.h"
#include "bindings/host_api_binder.h"
#include "bindings/renderer_state.h"
#include "framework2d/sprite_sheet.h"
#include "framework2d/sprite_sheet_loader.h"
#include "platform/assets/asset_paths.h"
#include "platform/vyr_platform.h"

namespace Renderer {
namespace {

// A bare sheet name is looked for under this folder with these endings, in
// this order; the first that loads wins.
constexpr std::string_view kNamedSheetFolder = "assets/sprites/";
constexpr std::array<std::string_view, 3> kNamedSheetEndings{".json", ".vyr", ".vhsprite"};

SpriteSheet* LoadResolved(std::string_view path) {
    const std::string resolved = Assets::ResolvePath(path);
    return SpriteSheet_Load(graphicsDevice, resolved.c_str());
}

std::int64_t Register(SpriteSheet* sheet) {
    if (!sheet) return -1;
    std::lock_guard lock(engineMutex);
    const std::int64_t id = nextSpriteSheetId++;
    spriteSheets[id] = sheet;
    return id;
}

// Caller holds engineMutex.
SpriteEntry* FindSprite(std::int64_t id) { return FindSpriteEntry(id); }

bool NamesAPath(std::string_view name) {
    if (name.find_first_of("/\\:") != std::string_view::npos) return true;
    for (std::string_view ending : kNamedSheetEndings)
        if (EndsWithNoCase(name, ending)) return true;
    return false;
}

std::int64_t LoadSpriteSheetNamed(std::string_view name) {
    if (!graphicsDevice) return -1;
    if (NamesAPath(name)) return Register(LoadResolved(name));
    for (std::string_view ending : kNamedSheetEndings) {
        std::string candidate(kNamedSheetFolder);
        candidate.append(name).append(ending);
        if (SpriteSheet* sheet = LoadResolved(candidate)) return Register(sheet);
    }
    return -1;
}

bool DestroySpriteSheet(std::int64_t id) {
    std::lock_guard lock(engineMutex);
    auto it = spriteSheets.find(id);
    if (it == spriteSheets.end()) return false;
    EraseSpritesOfSheet(id);
    SpriteSheet_Free(it->second);
    spriteSheets.erase(it);
    return true;
}

std::int64_t CreateSprite(std::int64_t sheetId) {
    std::lock_guard lock(engineMutex);
    auto it = spriteSheets.find(sheetId);
    if (it == spriteSheets.end()) return -1;
    SpriteEntry entry{.sheetId = sheetId, .sprite = Sprite{}};
    Sprite_Init(&entry.sprite, it->second);
    const std::int64_t id = nextSpriteId++;
    SetSpriteEntry(id, entry);
    return id;
}

// The frame-validity checks of the scaled and rotated draws, then the draw.
bool DrawCurrentFrame(std::int64_t id, const VYR_Rect& destination, float angle, bool scaledBySheet) {
    if (!graphicsDevice) return false;
    std::lock_guard lock(engineMutex);
    SpriteEntry* entry = FindSprite(id);
    if (!entry) return false;
    const SpriteAnim* anim = nullptr;
    const SpriteFrame* frame = Sprite_CurrentFrame(&entry->sprite, &anim);
    if (!frame) return false;
    const VYR_Rect source{float(frame->x), float(frame->y), float(frame->w), float(frame->h)};
    VYR_Rect dst = destination;
    VYR_Vec2 pivot{0, 0};
    if (scaledBySheet) {
        const float scale = entry->sprite.sheet->scale < 1 ? 1.0f : float(entry->sprite.sheet->scale);
        dst.width = float(frame->w) / scale;
        dst.height = float(frame->h) / scale;
        // Turns about its own centre; (x, y) stays the unrotated top-left.
        pivot = VYR_Vec2{dst.width * 0.5f, dst.height * 0.5f};
    }
    VYR_DrawTextureRegion(graphicsDevice, anim->texture, &source, &dst, angle, pivot, 0, &kWhite);
    return true;
}

}  // namespace

void AttachHostApiSpriteSheets(Game::Scripting::HostApiRenderer& api) {
    api.loadSpriteSheet = [](std::string_view path) -> std::int64_t {
        if (!graphicsDevice) return -1;
        return Register(LoadResolved(path));
    };
    api.loadSpriteSheetNamed = LoadSpriteSheetNamed;
    api.loadSpriteSheetPacked = [](std::string_view path, std::string_view documentName) -> std::int64_t {
        if (!graphicsDevice) return -1;
        const std::string resolved = Assets::ResolvePath(path);
        if (resolved.empty()) return -1;
        const std::string reference = resolved + "|" + ToLowerAscii(documentName);
        return Register(SpriteSheet_Load(graphicsDevice, reference.c_str()));
    };
    api.destroySpriteSheet = DestroySpriteSheet;
    api.createSprite = CreateSprite;
    api.destroySprite = [](std::int64_t id) {
        std::lock_guard lock(engineMutex);
        return EraseSpriteEntry(id);
    };
    api.playSpriteAnimation = [](std::int64_t id, std::string_view name) {
        std::lock_guard lock(engineMutex);
        SpriteEntry* entry = FindSprite(id);
        if (!entry) return false;
        // Names hold at most kSpriteAnimNameSize - 1 characters, so a longer
        // one matches nothing whether it is cut there or not; the copy on the
        // stack ends at the script text's first NUL as a C string would.
        char cName[kSpriteAnimNameSize + 1] = {};
        name.copy(cName, kSpriteAnimNameSize);
        return Sprite_PlayAnimation(&entry->sprite, cName);
    };
    api.updateSprite = [](std::int64_t id, std::int64_t elapsedMs) {
        std::lock_guard lock(engineMutex);
        SpriteEntry* entry = FindSprite(id);
        if (!entry) return false;
        Sprite_Update(&entry->sprite, float(double(elapsedMs) / 1000.0));
        return true;
    };
    api.drawSprite = [](std::int64_t id, std::int64_t x, std::int64_t y) {
        if (!graphicsDevice) return false;
        std::lock_guard lock(engineMutex);
        SpriteEntry* entry = FindSprite(id);
        if (!entry) return false;
        Sprite_DrawFrame(graphicsDevice, &entry->sprite, VYR_Vec2{float(x), float(y)});
        return true;
    };
    api.drawSpriteScaled = [](std::int64_t id, std::int64_t x, std::int64_t y, std::int64_t width,
                              std::int64_t height) {
        if (width < 1 || height < 1) return false;
        return DrawCurrentFrame(id, VYR_Rect{float(x), float(y), float(width), float(height)}, 0.0f, false);
    };
    api.drawSpriteWorld = [](std::int64_t id, std::int64_t cameraX, std::int64_t cameraY, std::int64_t x,
                             std::int64_t y) {
        if (!graphicsDevice) return false;
        std::lock_guard lock(engineMutex);
        SpriteEntry* entry = FindSprite(id);
        if (!entry) return false;
        VYR_SetCamera(graphicsDevice, VYR_Vec2{float(cameraX), float(cameraY)}, 1.0f, 0.0f);
        Sprite_DrawFrame(graphicsDevice, &entry->sprite, VYR_Vec2{float(x), float(y)});
        // The identity afterwards, whatever camera the script had set.
        VYR_ResetCamera(graphicsDevice);
        return true;
    };
    api.drawSpriteRotated = [](std::int64_t id, std::int64_t x, std::int64_t y, double angleDegrees) {
        return DrawCurrentFrame(id, VYR_Rect{float(x), float(y), 0, 0}, float(angleDegrees), true);
    };
}

}  // namespace Renderer
