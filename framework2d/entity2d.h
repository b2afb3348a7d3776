#pragma once
// The 2D entity module: a process-wide table of entity slots addressed by
// generational handles, with movement, box contacts that become events, and
// drawing in layer order. The application steps it after the game layer's
// update and draws it after the game layer's render while its automatic
// drawing is on; scripts reach it through the "entity2d" module.
//
// Entities never call the platform: sprite sheets, sprite instances and
// drawing go through RendererFunctions, built from a copy of the renderer
// group of the host API table. Everything here runs on the main thread.
//
// Sections: handles and records; the module state; the store (entity2d.cpp);
// the step, events and queries (entity2d_step.cpp); drawing and the debug
// summary (entity2d_render.cpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scripting/host_api.h"

namespace BrackwenFrameWork::Entity2D {

// ---- handles and records ---------------------------------------------------

// Bits 0-31: slot index + 1; bits 32-63: the slot's generation. Only values
// above 0 can be valid.
using EntityHandle = std::int64_t;

// Built in unsigned arithmetic, then read as signed: no generation overflows.
constexpr EntityHandle MakeHandle(std::uint32_t generation, std::uint32_t index) {
    return static_cast<EntityHandle>((std::uint64_t{generation} << 32) + std::uint64_t{index} + 1u);
}

struct EntityEvent {
    std::string name = {};
    std::int64_t source = -1;
    std::int64_t target = -1;
    std::string data = {};
};

inline constexpr int kDefaultFacing = 4;  // "s"

struct Entity {
    bool inUse = false;
    std::uint32_t generation = 1;  // never 0
    std::string type;
    bool active = true;
    double x = 0.0;
    double y = 0.0;
    double rotation = 0.0;  // degrees
    double scaleX = 1.0;
    double scaleY = 1.0;
    std::int32_t facing = kDefaultFacing;
    double velocityX = 0.0;  // world units per second
    double velocityY = 0.0;
    double width = 32.0;  // full size of the box centred on (x, y)
    double height = 32.0;
    bool solid = false;
    bool trigger = false;
    std::string spriteName;
    std::int64_t spriteId = -1;  // the renderer's sprite instance; -1 none
    bool visible = true;
    std::int32_t layer = 0;
    std::string animationName;
    double animationSpeed = 1.0;
    std::vector<std::string> tags;  // insertion order, no duplicates
    std::unordered_map<std::string, std::string> values;
    std::vector<EntityEvent> events;  // oldest first

    // Destroys the sprite instance in the renderer (when there is one and a
    // renderer is attached); spriteId is -1 afterwards in any case.
    void ReleaseSprite();
    // Queues a contact event: the other entity as source and as decimal data.
    void PushEvent(std::string_view name, EntityHandle other);
};

// The ten renderer members entities use. Each entry does nothing when the
// renderer member it wraps was empty; the two id entries then answer -1.
struct RendererFunctions {
    std::function<std::int64_t(std::string_view path)> loadSpriteSheet;
    std::function<std::int64_t(std::int64_t sheetId)> createSprite;
    std::function<void(std::int64_t spriteId)> destroySprite;
    std::function<void(std::int64_t spriteId, std::string_view animation)> play;
    std::function<void(std::int64_t spriteId, std::int64_t milliseconds)> update;
    std::function<void(std::int64_t spriteId, std::int64_t left, std::int64_t top)> drawSprite;
    std::function<void(std::int64_t spriteId, std::int64_t left, std::int64_t top, double angle)> drawSpriteRotated;
    std::function<void(std::int64_t spriteId, std::int64_t left, std::int64_t top, std::int64_t width,
                       std::int64_t height)>
        drawSpriteScaled;
    std::function<void(std::int64_t left, std::int64_t top, std::int64_t zoom)> setCameraTopLeftZoom;
    std::function<void()> resetCamera;
};

// Copies the ten members out of the renderer group; the group may die after.
RendererFunctions MakeRendererFunctions(const Game::Scripting::HostApiRenderer& renderer);

// ---- the module state ------------------------------------------------------

struct ModuleState {
    std::vector<Entity> slots;             // index = slot index; never shrinks one by one
    std::vector<std::uint32_t> freeSlots;  // reused last-in first-out
    // Pairs that overlapped in the last step, lower slot first at test time,
    // ordered by the handles as signed numbers.
    std::set<std::pair<EntityHandle, EntityHandle>> contactPairs;
    double cameraX = 0.0;  // top-left of the entity camera
    double cameraY = 0.0;
    std::int32_t cameraZoom = 1;
    bool paused = false;
    bool autoRender = true;
    std::unordered_map<std::string, std::string> spriteRegistry;  // sprite name -> sheet path
    std::unordered_map<std::string, std::int64_t> sheetCache;     // sheet path -> sheet id, never emptied
    std::optional<RendererFunctions> rendererFunctions;
};

// The one state of the process.
ModuleState& State();

// Takes the renderer functions from the renderer group, replacing earlier
// ones; entities, registrations and settings stay.
void AttachRenderer(const Game::Scripting::HostApiRenderer& renderer);

// ---- numbers from scripts --------------------------------------------------
// Doubles from scripts become integers by one rule: NaN gives 0, values beyond
// the range give its nearest bound, the rest truncate toward zero (Nearest:
// round, halves away from zero).

std::int64_t TruncateToInt64(double value);
std::int32_t TruncateToInt32(double value);
std::int32_t NearestInt32(double value);

// ---- the store (entity2d.cpp) ----------------------------------------------

// The live entity of a handle, or null.
Entity* FindEntity(EntityHandle handle);

EntityHandle Create(std::string_view type);
bool Destroy(EntityHandle handle);
// Drops every entity (their sprite instances too) without exit events.
void ClearAll();
std::int64_t Count();

bool RegisterSprite(std::string_view name, std::string_view path);
bool SetSprite(EntityHandle handle, std::string_view name);
// False without a sprite instance; the same animation is never restarted.
bool PlayAnim(EntityHandle handle, std::string_view name);

inline constexpr const char* kFacingNames[8] = {"n", "ne", "e", "se", "s", "sw", "w", "nw"};
// The index of the exact name, kDefaultFacing for any other text.
std::int32_t FacingIndex(std::string_view name);
std::string FacingName(std::int32_t index);

void AddTag(Entity& entity, std::string_view tag);
void RemoveTag(Entity& entity, std::string_view tag);
bool HasTag(const Entity& entity, std::string_view tag);
std::string GetTags(const Entity& entity);

void SetCamera(double x, double y, double zoom);

// ---- step, events and queries (entity2d_step.cpp) --------------------------

// One simulation step of dt seconds.
void Step(double dt);

bool SendEvent(EntityHandle handle, std::string_view name, std::string_view data);
void BroadcastEvent(std::string_view name, std::string_view data);
// The queue as compact JSON, emptied; "[]" for an invalid handle.
std::string PollEventsJson(EntityHandle handle);

// Text for a JSON string's contents: quote, backslash and line feed escaped,
// every other byte below 0x20 as \u00XX, each ill-formed UTF-8 sequence as
// U+FFFD; valid characters pass unchanged.
std::string EscapeJson(std::string_view text);
std::string JoinIds(const std::vector<EntityHandle>& handles);

std::string FindNear(double x, double y, double radius);
std::string FindNearType(double x, double y, double radius, std::string_view type);
std::string FindByType(std::string_view type);
std::string FindByTag(std::string_view tag);
std::string FindInRect(double x, double y, double w, double h);

// ---- drawing (entity2d_render.cpp) -----------------------------------------

// Draws the frame's entities; nothing until a renderer is attached.
void Render();
// Whether the application draws the entities every frame (initially true).
bool IsAutoRenderEnabled();
// One line per entity in use, in slot order, after a count line.
std::string DebugSummary();

}  // namespace BrackwenFrameWork::Entity2D
