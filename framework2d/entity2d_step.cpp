// The step (movement, box contacts, push-out, contact events, animation
// time), script events with their JSON text, and the queries.

#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "core/utf8_text.h"
#include "framework2d/entity2d.h"

namespace BrackwenFrameWork::Entity2D {

namespace {

using Pair = std::pair<EntityHandle, EntityHandle>;

// An entity with neither flag set is still moved by Step but is never tested against others.
bool TakesPartInContacts(const Entity& e) { return e.inUse && e.active && (e.solid || e.trigger); }

// The trigger flag wins over solid: an entity with both set is reported through trigger events and
// is never pushed.
bool IsSolidPair(const Entity& a, const Entity& b) { return a.solid && b.solid && !a.trigger && !b.trigger; }

// Strict: boxes that only touch do not overlap.
bool Overlap(const Entity& a, const Entity& b) {
    // x and y are box centres, so each side lies half a size away. Two boxes of width 10 at x 0
    // and x 10 compare 5 > 5, which fails, so they do not overlap.
    return b.x + b.width * 0.5 > a.x - a.width * 0.5 && a.x + a.width * 0.5 > b.x - b.width * 0.5 &&
           b.y + b.height * 0.5 > a.y - a.height * 0.5 && a.y + a.height * 0.5 > b.y - b.height * 0.5;
}

// Half the overlap each, along the axis where it is smaller (y on a tie), so
// the boxes end up touching; a zero distance pushes a to the negative side.
void PushApart(Entity& a, Entity& b) {
    // Two 10 by 10 boxes at (0,0) and (8,2) give ox 2 and oy 8. The x axis is shorter, p is 1, and
    // the boxes move to x -1 and x 9, exactly 10 apart.
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double ox = (b.width + a.width) * 0.5 - std::fabs(dx);
    // Written as a negated comparison so that a NaN overlap also leaves both boxes where they are.
    if (!(ox > 0)) return;
    const double oy = (b.height + a.height) * 0.5 - std::fabs(dy);
    if (!(oy > 0)) return;
    if (ox < oy) {
        // The sign points from a to b, so subtracting p from a and adding it to b moves them away
        // from each other.
        const double p = (dx < 0 ? -1.0 : 1.0) * ox * 0.5;
        a.x -= p;
        b.x += p;
    } else {
        const double p = (dy < 0 ? -1.0 : 1.0) * oy * 0.5;
        a.y -= p;
        b.y += p;
    }
}

// Builds the same handle form that events, contact pairs and query results use.
EntityHandle HandleOfSlot(const ModuleState& state, std::size_t index) {
    return MakeHandle(state.slots[index].generation, static_cast<std::uint32_t>(index));
}

}  // namespace

// dt is in seconds. Movement comes first, then contacts, then ended contacts, then animation.
// Events are only queued on the entities here; PollEventsJson hands them out. A paused step
// returns before touching contactPairs, so no exit events are sent and a contact that still holds
// after the pause continues as a stay.
void Step(double dt) {
    ModuleState& state = State();
    if (state.paused) return;
    std::vector<Entity>& slots = state.slots;

    for (Entity& e : slots) {
        if (!e.inUse || !e.active) continue;
        e.x = dt * e.velocityX + e.x;
        e.y = dt * e.velocityY + e.y;
    }

    // Every pair once, lower slot first; pushes apply at once, so later tests
    // of the same step see the corrected positions.
    std::set<Pair> pairs;
    // The fixed order, lower slot first, also makes the pair key the same in each step. With the
    // order swapped, the lookup in contactPairs would miss and a lasting contact would be reported
    // as new.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!TakesPartInContacts(slots[i])) continue;
        for (std::size_t j = i + 1; j < slots.size(); ++j) {
            Entity& a = slots[i];
            Entity& b = slots[j];
            if (!TakesPartInContacts(b) || !Overlap(a, b)) continue;
            const Pair pair{HandleOfSlot(state, i), HandleOfSlot(state, j)};
            // Recorded before the push, so the pair counts as a contact of this step even though
            // PushApart then separates the boxes.
            pairs.insert(pair);
            const bool continues = state.contactPairs.contains(pair);
            const char* name = nullptr;
            if (IsSolidPair(a, b)) {
                // After the push the boxes only touch, and Overlap is strict, so the contact lasts
                // into the next step only if movement or another push brings them together again.
                PushApart(a, b);
                name = continues ? "collision_stay" : "collision_enter";
            } else {
                name = continues ? "trigger_stay" : "trigger_enter";
            }
            // Each side receives the handle of the other as the source of its event.
            a.PushEvent(name, pair.second);
            b.PushEvent(name, pair.first);
        }
    }

    // Ends: flags as they are now; a partner that is gone makes it a trigger end.
    for (const Pair& pair : state.contactPairs) {
        // A pair from the last step that was not found again has ended. This also covers an entity
        // that became inactive or lost both its flags, since it was left out of the tests above.
        if (pairs.contains(pair)) continue;
        Entity* a = FindEntity(pair.first);
        Entity* b = FindEntity(pair.second);
        const char* name = a && b && IsSolidPair(*a, *b) ? "collision_exit" : "trigger_exit";
        // The partner may be gone, so each side is checked alone and the one that remains still
        // hears of the end.
        if (a) a->PushEvent(name, pair.second);
        if (b) b->PushEvent(name, pair.first);
    }
    // Must come after the loop above, which needs the pairs of the previous step.
    state.contactPairs = std::move(pairs);

    // Animation time in whole milliseconds, inactive and hidden entities too.
    if (!state.rendererFunctions) return;
    // The fraction is dropped: a dt of 0.0167 gives 16.
    const std::int64_t ms = TruncateToInt64(dt * 1000.0);
    for (const Entity& e : slots) {
        if (!e.inUse || e.spriteId < 0) continue;
        // Speed scales the whole milliseconds and is cut again: 16 at speed 1.5 advances 24, at
        // speed 0.5 it advances 8.
        const std::int64_t advance = TruncateToInt64(static_cast<double>(ms) * e.animationSpeed);
        // A speed of zero or below gives no positive advance, so the animation holds its frame.
        if (advance > 0) state.rendererFunctions->update(e.spriteId, advance);
    }
}

// ---- events ----------------------------------------------------------------

bool SendEvent(EntityHandle handle, std::string_view name, std::string_view data) {
    // Returns false when the handle finds no entity. A source of -1 marks an event that no entity
    // sent; the name and data are copied because the views may not outlive the call.
    Entity* entity = FindEntity(handle);
    if (!entity) return false;
    entity->events.push_back({.name = std::string(name), .source = -1, .target = handle, .data = std::string(data)});
    return true;
}

void BroadcastEvent(std::string_view name, std::string_view data) {
    ModuleState& state = State();
    // Inactive entities receive the event too, and each copy carries the receiver's own handle as
    // target.
    for (std::size_t i = 0; i < state.slots.size(); ++i) {
        Entity& e = state.slots[i];
        if (!e.inUse) continue;
        e.events.push_back(
            {.name = std::string(name), .source = -1, .target = HandleOfSlot(state, i), .data = std::string(data)});
    }
}

std::string EscapeJson(std::string_view text) {
    // Names and data come from scripts as bytes; JSON strings must be UTF-8.
    const std::string valid = vh::core::ValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (const char c : valid) {
        // Plain char may be signed, so a UTF-8 byte such as 0xC3 could be negative and pass for a
        // control byte below. The unsigned value prevents that.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20) {
            // A raw control byte would make the result invalid JSON.
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// Reading empties the queue, so each event is handed out once. A handle that finds no entity gives
// the same "[]" as an empty queue.
std::string PollEventsJson(EntityHandle handle) {
    Entity* entity = FindEntity(handle);
    if (!entity) return "[]";
    std::string out = "[";
    for (const EntityEvent& ev : entity->events) {
        // A length above 1 means that an object already follows the opening bracket, so a comma is
        // due.
        if (out.size() > 1) out += ',';
        out += "{\"name\":\"" + EscapeJson(ev.name) + "\",\"source\":" + std::to_string(ev.source) +
               ",\"target\":" + std::to_string(ev.target) + ",\"data\":\"" + EscapeJson(ev.data) + "\"}";
    }
    out += ']';
    // Cleared only after the text is complete, since the loop reads the events in place.
    entity->events.clear();
    return out;
}

// ---- queries ---------------------------------------------------------------

std::string JoinIds(const std::vector<EntityHandle>& handles) {
    // Handles 3 and 7 give "3,7"; an empty list gives an empty string.
    std::string out;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(handles[i]);
    }
    return out;
}

namespace {

// Shared scan behind the Find functions. It skips free slots itself, so a condition need not test
// inUse, and the ids come out in slot order, not by distance.
template <typename Qualifies>
std::string Query(Qualifies qualifies) {
    const ModuleState& state = State();
    std::vector<EntityHandle> found;
    for (std::size_t i = 0; i < state.slots.size(); ++i) {
        const Entity& e = state.slots[i];
        if (e.inUse && qualifies(e)) found.push_back(HandleOfSlot(state, i));
    }
    return JoinIds(found);
}

// Compares squares to avoid a square root. The distance runs to the entity's centre, not its box,
// and a centre exactly on the circle counts.
bool Within(const Entity& e, double x, double y, double radius) {
    return radius * radius >= (e.y - y) * (e.y - y) + (e.x - x) * (e.x - x);
}

}  // namespace

std::string FindNear(double x, double y, double radius) {
    return Query([&](const Entity& e) { return e.active && Within(e, x, y, radius); });
}

std::string FindNearType(double x, double y, double radius, std::string_view type) {
    return Query([&](const Entity& e) { return e.active && e.type == type && Within(e, x, y, radius); });
}

// Unlike the position queries, this and FindByTag also return inactive entities.
std::string FindByType(std::string_view type) {
    return Query([&](const Entity& e) { return e.type == type; });
}

std::string FindByTag(std::string_view tag) {
    return Query([&](const Entity& e) { return HasTag(e, tag); });
}

// Tests the centre point with all four edges included: x 10 and w 5 accept centres from 10 to 15.
// A negative w or h matches nothing.
std::string FindInRect(double x, double y, double w, double h) {
    return Query([&](const Entity& e) { return e.active && x <= e.x && e.x <= x + w && y <= e.y && e.y <= y + h; });
}

}  // namespace BrackwenFrameWork::Entity2D
