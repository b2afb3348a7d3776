/*
 * Keeps the 2D entities in one process-wide table and hands out handles that pair a slot with its
 * generation. Functions that take a handle resolve it first and give up when it is stale;
 * destroying an entity advances its slot's generation and queues the slot for reuse. Sprites are
 * bound in two steps, from registered name to sheet path and from path to a cached sheet id,
 * before the renderer makes an instance. That instance belongs to the entity and must be released
 * before the entity's record is dropped.
 */
#include "framework2d/entity2d.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The store: handles, slots and their reuse, sprite binding, tags, facing and
// the module-wide settings.

namespace BrackwenFrameWork::Entity2D {

// The state is built on the first call, and later calls return the same object.
ModuleState& State() {
    static ModuleState state;
    return state;
}

// ---- numbers ---------------------------------------------------------------

namespace {

template <typename Int>
Int Saturate(double value) {
    // NaN passes neither range test below, and converting it to an integer is undefined, so it is
    // settled first.
    if (std::isnan(value)) return 0;
    // The bounds as doubles: the upper one rounds up to 2^31 or 2^63, so a
    // value that reaches it is already out of range.
    constexpr double lower = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double upper = -lower;
    if (value <= lower) return std::numeric_limits<Int>::min();
    if (value >= upper) return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

}  // namespace

std::int64_t TruncateToInt64(double value) { return Saturate<std::int64_t>(value); }
std::int32_t TruncateToInt32(double value) { return Saturate<std::int32_t>(value); }
std::int32_t NearestInt32(double value) { return Saturate<std::int32_t>(std::round(value)); }

// ---- renderer functions ----------------------------------------------------

RendererFunctions MakeRendererFunctions(const Game::Scripting::HostApiRenderer& renderer) {
    // Each lambda owns a copy of its renderer member and tests it when called, so callers need to
    // check only that a renderer is attached, not the single entries.
    RendererFunctions f;
    f.loadSpriteSheet = [m = renderer.loadSpriteSheet](std::string_view path) -> std::int64_t {
        return m ? m(path) : -1;
    };
    f.createSprite = [m = renderer.createSprite](std::int64_t sheet) -> std::int64_t { return m ? m(sheet) : -1; };
    f.destroySprite = [m = renderer.destroySprite](std::int64_t sprite) {
        if (m) m(sprite);
    };
    f.play = [m = renderer.playSpriteAnimation](std::int64_t sprite, std::string_view name) {
        if (m) m(sprite, name);
    };
    f.update = [m = renderer.updateSprite](std::int64_t sprite, std::int64_t ms) {
        if (m) m(sprite, ms);
    };
    f.drawSprite = [m = renderer.drawSprite](std::int64_t sprite, std::int64_t left, std::int64_t top) {
        if (m) m(sprite, left, top);
    };
    f.drawSpriteRotated = [m = renderer.drawSpriteRotated](std::int64_t sprite, std::int64_t left, std::int64_t top,
                                                           double angle) {
        if (m) m(sprite, left, top, angle);
    };
    f.drawSpriteScaled = [m = renderer.drawSpriteScaled](std::int64_t sprite, std::int64_t left, std::int64_t top,
                                                         std::int64_t w, std::int64_t h) {
        if (m) m(sprite, left, top, w, h);
    };
    f.setCameraTopLeftZoom = [m = renderer.setCameraTopLeftZoom](std::int64_t left, std::int64_t top,
                                                                 std::int64_t zoom) {
        if (m) m(left, top, zoom);
    };
    f.resetCamera = [m = renderer.resetCamera] {
        if (m) m();
    };
    return f;
}

void AttachRenderer(const Game::Scripting::HostApiRenderer& renderer) {
    State().rendererFunctions = MakeRendererFunctions(renderer);
}

// ---- entities --------------------------------------------------------------

void Entity::ReleaseSprite() {
    const auto& renderer = State().rendererFunctions;
    // Without an instance or a renderer there is nothing to destroy; resetting the id afterwards
    // makes a second release harmless.
    if (spriteId >= 0 && renderer) renderer->destroySprite(spriteId);
    spriteId = -1;
}

void Entity::PushEvent(std::string_view name, EntityHandle other) {
    events.push_back({.name = std::string(name), .source = other, .target = -1, .data = std::to_string(other)});
}

// Splits the handle and checks both halves: 4294967299 is 2^32 + 3, so slot index 2 with
// generation 1. The pointer refers into the slot vector, so don't keep it across Create, which may
// reallocate, or ClearAll.
Entity* FindEntity(EntityHandle handle) {
    if (handle <= 0) return nullptr;
    const auto bits = static_cast<std::uint64_t>(handle);
    const auto low = static_cast<std::uint32_t>(bits & 0xFFFFFFFFu);
    // The low half is index + 1, so 0 names no slot, and subtracting 1 from it would wrap to
    // 4294967295.
    if (low == 0) return nullptr;
    std::vector<Entity>& slots = State().slots;
    const std::uint64_t index = low - 1u;
    if (index >= slots.size()) return nullptr;
    Entity& entity = slots[index];
    // A reused slot is in use again but has a newer generation, which is how handles to its former
    // entity are turned away.
    if (!entity.inUse || entity.generation != static_cast<std::uint32_t>(bits >> 32)) return nullptr;
    return &entity;
}

EntityHandle Create(std::string_view type) {
    ModuleState& state = State();
    std::uint32_t index = 0;
    if (!state.freeSlots.empty()) {
        // The slot freed last is taken first; the table grows only when no slot is free.
        index = state.freeSlots.back();
        state.freeSlots.pop_back();
    } else {
        index = static_cast<std::uint32_t>(state.slots.size());
        state.slots.emplace_back();
    }
    Entity& slot = state.slots[index];
    const std::uint32_t generation = slot.generation;
    // Resets every field to its default, so nothing of the former entity leaks into the new one.
    // The generation is carried across because a reset to 1 could make old handles match again.
    slot = Entity{};
    slot.generation = generation;
    slot.inUse = true;
    slot.type = std::string(type);
    return MakeHandle(generation, index);
}

bool Destroy(EntityHandle handle) {
    Entity* entity = FindEntity(handle);
    if (!entity) return false;
    entity->ReleaseSprite();
    // Makes existing handles to this slot stale at once. The first entity of slot 0 has handle
    // 4294967297; after its destruction the next one there gets 8589934593.
    ++entity->generation;
    // The counter wraps past its maximum to 0, which is skipped to keep generations nonzero.
    if (entity->generation == 0) entity->generation = 1;
    entity->inUse = false;
    entity->events.clear();
    entity->tags.clear();
    entity->values.clear();
    // A destroyed entity's contact pairs stay: the next step tells the partner.
    ModuleState& state = State();
    // The slot index is recovered from the pointer's offset, which holds because the vector has
    // not changed since the lookup.
    state.freeSlots.push_back(static_cast<std::uint32_t>(entity - state.slots.data()));
    return true;
}

void ClearAll() {
    ModuleState& state = State();
    for (Entity& entity : state.slots) {
        // Dropping an Entity does not call the renderer, so instances must be released before the
        // slots are cleared. Sprite registrations, cached sheets and camera settings survive.
        if (entity.inUse) entity.ReleaseSprite();
    }
    state.slots.clear();
    state.freeSlots.clear();
    state.contactPairs.clear();
}

std::int64_t Count() {
    const auto& slots = State().slots;
    // Destroyed entities leave their slots in the vector, so its size would count too many.
    return std::count_if(slots.begin(), slots.end(), [](const Entity& e) { return e.inUse; });
}

// ---- sprites ---------------------------------------------------------------

bool RegisterSprite(std::string_view name, std::string_view path) {
    if (name.empty() || path.empty()) return false;
    // Registering a name again replaces its path for later bindings; entities already bound keep
    // their instance.
    State().spriteRegistry[std::string(name)] = std::string(path);
    return true;
}

bool SetSprite(EntityHandle handle, std::string_view name) {
    Entity* entity = FindEntity(handle);
    if (!entity) return false;
    ModuleState& state = State();
    const auto registered = state.spriteRegistry.find(std::string(name));
    if (registered == state.spriteRegistry.end()) return false;
    const std::string& path = registered->second;
    std::int64_t sheet = -1;
    // The cache is keyed by path, so two names registered for one path share a single sheet load.
    if (const auto cached = state.sheetCache.find(path); cached != state.sheetCache.end()) {
        sheet = cached->second;
    } else {
        if (!state.rendererFunctions) return false;
        sheet = state.rendererFunctions->loadSpriteSheet(path);
        // A failed load is not remembered: the next binding tries again.
        if (sheet < 0) return false;
        state.sheetCache[path] = sheet;
    }
    // The old instance goes only once a sheet id is known, so an unknown name or a failed load
    // leaves the current sprite in place.
    entity->ReleaseSprite();
    entity->spriteId = state.rendererFunctions ? state.rendererFunctions->createSprite(sheet) : -1;
    // The name is recorded even when no instance could be made; the return value tells the two
    // cases apart.
    entity->spriteName = registered->first;
    return entity->spriteId >= 0;
}

bool PlayAnim(EntityHandle handle, std::string_view name) {
    Entity* entity = FindEntity(handle);
    if (!entity || entity->spriteId < 0) return false;
    if (entity->animationName == name) return true;
    entity->animationName = std::string(name);
    if (const auto& renderer = State().rendererFunctions) renderer->play(entity->spriteId, name);
    return true;
}

// ---- facing, tags, camera --------------------------------------------------

std::int32_t FacingIndex(std::string_view name) {
    for (std::int32_t i = 0; i < 8; ++i) {
        if (name == kFacingNames[i]) return i;
    }
    return kDefaultFacing;
}

// An index outside 0 to 7 reads as the default, so both 8 and -1 give "s".
std::string FacingName(std::int32_t index) { return kFacingNames[index >= 0 && index < 8 ? index : kDefaultFacing]; }

void AddTag(Entity& entity, std::string_view tag) {
    if (!HasTag(entity, tag)) entity.tags.emplace_back(tag);
}

void RemoveTag(Entity& entity, std::string_view tag) { std::erase(entity.tags, tag); }

bool HasTag(const Entity& entity, std::string_view tag) {
    // Tags match exactly, including upper and lower case.
    return std::find(entity.tags.begin(), entity.tags.end(), tag) != entity.tags.end();
}

std::string GetTags(const Entity& entity) {
    std::string out;
    for (std::size_t i = 0; i < entity.tags.size(); ++i) {
        // The comma goes before every tag but the first: "enemy" and "boss" give "enemy,boss", and
        // no tags give "".
        if (i > 0) out += ',';
        out += entity.tags[i];
    }
    return out;
}

void SetCamera(double x, double y, double zoom) {
    ModuleState& state = State();
    // The position is stored as given, fractions included, while the zoom becomes whole: 2.9 is
    // stored as 2 and 0.25 as 1.
    state.cameraX = x;
    state.cameraY = y;
    // At least 1; NaN has no size, so it gives 1 too.
    state.cameraZoom = std::isnan(zoom) ? 1 : TruncateToInt32(std::max(1.0, zoom));
}

}  // namespace BrackwenFrameWork::Entity2D
