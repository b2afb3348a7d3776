/*
 * Tracks the player's entry into and exit from the META entities that count as volumes, and
 * reports both as notifications. RunTriggerVolumes drives a pass: it fits triggerStates to the
 * entity list, rebuilds triggerNameMap_, then compares each volume's box with the player's
 * position. An entry goes to FireTrigger, which may reach linked triggers through RunTriggerChain
 * and so call itself again; a leave goes to ExitTrigger. Entities, states and the map's values
 * share one index, so the states and the map must be brought up to date before anything fires.
 */
#include "fps/bsp_fps_triggers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/ascii_text.h"
#include "core/notification_hub.h"
#include "fps/bsp_fps_session.h"
#include "fps/bsp_fps_sound_triggers.h"

namespace BrackwenFrameWork {

using vh::core::ToLowerAscii;

namespace {

// The trigger the player enters has depth 0, so a chain can fire nine triggers, depths 0 to 8; a
// tenth is skipped as "depth_guard".
constexpr int kMaxChainDepth = 8;

// Kinds that make an entity with halfExtents a volume even without a trigger name. They are
// compared with a lower-cased kind, so a new entry must be lower case.
constexpr const char* kVolumeKinds[] = {
    "trigger",       "trigger_volume", "ladder",    "sound_zone",  "water",      "checkpoint",
    "damage_volume", "heal_volume",    "teleport",  "script_zone", "music_zone", "reverb_zone",
    "camera_zone",   "nav_blocker",    "open_door", "play_sound",
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string TrimAscii(std::string_view text) {
    // The second loop stops at begin, so text of nothing but white space gives an empty string.
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

bool IsTriggerVolume(const BspMetaEntity& entity) {
    if (!entity.halfExtents) return false;
    if (!entity.triggerName.empty()) return true;
    const std::string kind = ToLowerAscii(entity.kind);
    return std::any_of(std::begin(kVolumeKinds), std::end(kVolumeKinds), [&](const char* k) { return kind == k; });
}

bool TriggerBoxContains(const BspMetaEntity& entity, bool zUp, Vec3 point) {
    if (!entity.halfExtents) return false;
    Vec3 c{entity.pos.x + entity.offset.x, entity.pos.y + entity.offset.y, entity.pos.z + entity.offset.z};
    (zUp ? c.z : c.y) += entity.yOffset;
    const Vec3 h = *entity.halfExtents;
    // The extents are half sizes: a centre of 10 and a half size of 2 cover 8 to 12. A NaN
    // coordinate fails its comparison, so such a point is outside.
    return std::fabs(point.x - c.x) <= h.x && std::fabs(point.y - c.y) <= h.y && std::fabs(point.z - c.z) <= h.z;
}

std::string TriggerNameOf(const BspMetaEntity& entity) {
    if (!entity.triggerName.empty()) return entity.triggerName;
    if (!entity.kind.empty()) return ToLowerAscii(entity.kind);
    return "trigger";
}

std::string TriggerSenderOf(const BspMetaEntity& entity) {
    return entity.triggerSender.empty() ? TriggerNameOf(entity) : entity.triggerSender;
}

std::string BuildTriggerPayload(const BspMetaEntity& entity, const std::string& name, const std::string& lowerKind,
                                const std::string& phase) {
    // Fields are joined by semicolons with no escaping, for example
    // "triggerName=gate;triggerKind=open_door;sender=gate;actor=player;doorTag=3;phase=enter".
    // Door tags count from 1 and controller ids from 0; lower values are left out.
    std::string payload = "triggerName=" + name + ";triggerKind=" + (lowerKind.empty() ? "trigger" : lowerKind) +
                          ";sender=" + TriggerSenderOf(entity) + ";actor=player";
    if (entity.doorTag >= 1) payload += ";doorTag=" + std::to_string(entity.doorTag);
    if (entity.movementControllerId >= 0)
        payload += ";movementControllerId=" + std::to_string(entity.movementControllerId);
    if (!phase.empty()) payload += ";phase=" + phase;
    return payload;
}

std::string BuildChainPayload(const std::string& current, const std::string& linked, const std::string& phase,
                              const std::string& reason) {
    std::string payload = "currentTrigger=" + current + ";linkedTrigger=" + linked + ";chainPhase=" + phase;
    if (!reason.empty()) payload += ";reason=" + reason;
    return payload;
}

void PostSessionNotification(std::string name, std::string sender, std::string payload) {
    NotificationHub::Instance().Post(Notification{std::move(name), std::move(sender), std::move(payload)});
}

// ---- The volume pass ------------------------------------------------------------

void BspFpsSession::RunTriggerVolumes(float dt) {
    if (!scene_.meta) return;
    const std::vector<BspMetaEntity>& entities = scene_.meta->entities;
    // The sounds are unloaded before the resize, because a shorter entity list discards the states
    // at the end.
    if (triggerStates.size() != entities.size()) {
        UnloadTriggerSounds();
        triggerStates.resize(entities.size());
    }
    for (BspFpsTriggerState& state : triggerStates)
        if (state.cooldown > 0.0f) state.cooldown = std::max(0.0f, state.cooldown - dt);

    // Rebuilt on each pass from the current entities. An entity with a trigger name but no
    // halfExtents is entered too, so a chain can fire it although the player can never step into
    // it.
    triggerNameMap_.clear();
    for (size_t i = 0; i < entities.size(); ++i) {
        if (entities[i].triggerName.empty()) continue;
        std::string key = ToLowerAscii(TrimAscii(entities[i].triggerName));
        if (!key.empty()) triggerNameMap_.emplace(std::move(key), i);  // the first one stays
    }

    for (size_t i = 0; i < entities.size(); ++i) {
        const BspMetaEntity& entity = entities[i];
        if (!IsTriggerVolume(entity)) continue;
        BspFpsTriggerState& state = triggerStates[i];
        if (TriggerBoxContains(entity, zUp, player.pos)) {
            // Only the change from outside to inside fires. A triggerOnce volume that has fired
            // still keeps its inside flag, so its exit is still handled.
            if (!state.inside && (!entity.triggerOnce || !state.fired)) {
                std::vector<size_t> visited;
                try {
                    FireTrigger(i, 0, visited);
                } catch (...) {
                    // Counted as entered, or every step inside would post the
                    // entry again and raise the same error again.
                    triggerStates[i].inside = true;
                    throw;
                }
            }
            triggerStates[i].inside = true;
        } else {
            if (state.inside) ExitTrigger(i);
            triggerStates[i].inside = false;
        }
    }
}

void BspFpsSession::ExitTrigger(size_t index) {
    const BspMetaEntity& entity = scene_.meta->entities[index];
    const std::string name = TriggerNameOf(entity);
    const std::string sender = TriggerSenderOf(entity);
    const std::string kind = ToLowerAscii(entity.kind);
    // The two exit notifications are posted only on request, but a "play_sound" volume is told of
    // the exit either way.
    if (entity.triggerOnExit) {
        PostSessionNotification(name + ".exit", sender, entity.triggerPayload);
        PostSessionNotification("trigger.exit", sender, BuildTriggerPayload(entity, name, kind, "exit"));
    }
    if (kind == "play_sound") BspFpsSoundTriggerExit(name, sender, entity, triggerStates[index]);
}

void BspFpsSession::FireTrigger(size_t index, int depth, std::vector<size_t>& visited) {
    if (!scene_.meta || index >= scene_.meta->entities.size()) return;
    if (triggerStates.size() != scene_.meta->entities.size()) return;
    const BspMetaEntity& entity = scene_.meta->entities[index];
    const std::string name = TriggerNameOf(entity);
    const std::string sender = TriggerSenderOf(entity);
    const std::string kind = ToLowerAscii(entity.kind);

    // Finds the first reason not to fire, if there is one. A skip is reported through the hub and
    // ends this branch only; the calling trigger carries on.
    const char* skipped = nullptr;
    if (depth > kMaxChainDepth)
        skipped = "depth_guard";
    else if (std::find(visited.begin(), visited.end(), index) != visited.end())
        skipped = "loop_guard";
    else if (entity.triggerOnce && triggerStates[index].fired)
        skipped = "once_fired";
    if (skipped) {
        PostSessionNotification("trigger.chain.skipped", sender, BuildChainPayload(name, name, "before", skipped));
        return;
    }

    // visited holds the triggers now being fired, from the entered one down to this one. If A
    // links to B and B back to A, the second A is found here and skipped as "loop_guard".
    visited.push_back(index);
    // Listeners depend on this order: the whole before chain, this trigger's own notifications,
    // its sound, then the after chain.
    RunTriggerChain(entity.beforeTrigger, "before", name, sender, depth, visited);
    PostSessionNotification(name + ".enter", sender, entity.triggerPayload);
    PostSessionNotification("trigger.enter", sender, BuildTriggerPayload(entity, name, kind, "enter"));
    if (kind == "play_sound") BspFpsSoundTriggerEnter(name, sender, entity, triggerStates[index]);
    RunTriggerChain(entity.afterTrigger, "after", name, sender, depth, visited);
    // Set only once both chains are done; until then visited is what keeps the trigger from firing
    // again.
    if (entity.triggerOnce) triggerStates[index].fired = true;
    // Removing the index lets the same trigger fire again on another branch: if A names B both
    // before and after, B fires twice unless it is triggerOnce.
    visited.erase(std::find(visited.begin(), visited.end(), index));
}

void BspFpsSession::RunTriggerChain(const std::string& linked, const char* phase, const std::string& current,
                                    const std::string& sender, int depth, std::vector<size_t>& visited) {
    // Normalised the same way as the map's keys, so case and outer spaces in a link do not matter.
    // An empty link or "none" posts nothing.
    const std::string key = ToLowerAscii(TrimAscii(linked));
    if (key.empty() || key == "none") return;
    const std::string prefix = std::string("trigger.chain.") + phase;
    // Posted before the lookup, so an unknown name gives "started" and then "skipped", with no
    // "completed".
    PostSessionNotification(prefix + ".started", sender, BuildChainPayload(current, linked, phase, ""));
    const auto found = triggerNameMap_.find(key);
    if (found == triggerNameMap_.end()) {
        PostSessionNotification("trigger.chain.skipped", sender, BuildChainPayload(current, linked, phase, "missing"));
        return;
    }
    FireTrigger(found->second, depth + 1, visited);
    // Follows even when FireTrigger skipped the linked trigger, so "completed" means the link was
    // handled, not that the trigger fired.
    PostSessionNotification(prefix + ".completed", sender, BuildChainPayload(current, linked, phase, ""));
}

}  // namespace BrackwenFrameWork
