// The "entity2d" module: 65 thin members over the entity store. Setters
// answer true even for a handle that names no entity (scripts that must know
// ask entity2d.exists); getters answer their result type's failure value.

#include <string>

#include "bindings/host_api_binder.h"
#include "framework2d/entity2d.h"

namespace BrackwenFrameWork::Entity2D {

namespace {

// Runs body on the live entity of the handle; answers fallback otherwise.
template <typename Result, typename Body>
Result WithEntity(std::int64_t handle, Result fallback, Body body) {
    // The handle is looked up again on every call and the pointer never outlives it, so no member
    // holds on to an entity between calls. Result is deduced from fallback alone, so the
    // fallback's type fixes the return type: a text getter has to pass std::string(), not a bare
    // literal.
    Entity* entity = FindEntity(handle);
    return entity ? body(*entity) : fallback;
}

// Setters: true whether or not the handle names an entity.
template <typename Body>
bool Set(std::int64_t handle, Body body) {
    // What body yields is dropped, so a lambda passed here cannot report failure to the script. A
    // member that must do so goes through WithEntity or returns a store function's own result.
    if (Entity* entity = FindEntity(handle)) body(*entity);
    return true;
}

}  // namespace

// Each function object stored in the table is captureless, so the table keeps no reference to
// either argument. The [&] captures are confined to inner lambdas, which Set and WithEntity run
// before they return, while the script's arguments are still alive.
void AttachHostApi(Game::Scripting::HostApiEntity2D& api, const Game::Scripting::HostApiRenderer& renderer) {
    AttachRenderer(renderer);

    api.register_sprite = [](const std::string& name, const std::string& path) { return RegisterSprite(name, path); };
    api.create = [](const std::string& type) { return Create(type); };
    api.destroy = [](std::int64_t h) { return Destroy(h); };
    api.exists = [](std::int64_t h) { return FindEntity(h) != nullptr; };
    api.set_active = [](std::int64_t h, std::int64_t flag) { return Set(h, [&](Entity& e) { e.active = flag != 0; }); };
    api.is_active = [](std::int64_t h) { return WithEntity(h, false, [](Entity& e) { return e.active; }); };
    api.get_type = [](std::int64_t h) { return WithEntity(h, std::string(), [](Entity& e) { return e.type; }); };
    api.clear_all = [] {
        ClearAll();
        return true;
    };
    api.count = [] { return Count(); };

    // Members that take doubles along with a handle put the handle last; the others put it first.
    // Integers and doubles convert into each other implicitly, so a swapped parameter order can
    // compile and then look up a coordinate as a handle.
    api.set_position = [](double x, double y, std::int64_t h) {
        return Set(h, [&](Entity& e) {
            e.x = x;
            e.y = y;
        });
    };
    api.get_pos_x = [](std::int64_t h) { return WithEntity(h, 0.0, [](Entity& e) { return e.x; }); };
    api.get_pos_y = [](std::int64_t h) { return WithEntity(h, 0.0, [](Entity& e) { return e.y; }); };
    api.set_rotation = [](double angle, std::int64_t h) { return Set(h, [&](Entity& e) { e.rotation = angle; }); };
    api.get_rotation = [](std::int64_t h) { return WithEntity(h, 0.0, [](Entity& e) { return e.rotation; }); };
    api.set_scale = [](double sx, double sy, std::int64_t h) {
        return Set(h, [&](Entity& e) {
            e.scaleX = sx;
            e.scaleY = sy;
        });
    };
    // The fallback is 1 rather than 0, the neutral factor: a script that multiplies a size of 32
    // by the scale of an unknown handle still gets 32.
    api.get_scale_x = [](std::int64_t h) { return WithEntity(h, 1.0, [](Entity& e) { return e.scaleX; }); };
    api.get_scale_y = [](std::int64_t h) { return WithEntity(h, 1.0, [](Entity& e) { return e.scaleY; }); };
    api.set_facing = [](std::int64_t h, const std::string& name) {
        // The entity stores an index, not the text, so get_facing answers the name FacingName
        // gives for that index, which need not be the string passed in.
        return Set(h, [&](Entity& e) { e.facing = FacingIndex(name); });
    };
    api.get_facing = [](std::int64_t h) {
        // An unknown handle reads as the default facing's name rather than as empty text, so the
        // answer alone does not tell whether the entity exists.
        return WithEntity(h, FacingName(kDefaultFacing), [](Entity& e) { return FacingName(e.facing); });
    };

    api.set_velocity = [](double vx, double vy, std::int64_t h) {
        return Set(h, [&](Entity& e) {
            e.velocityX = vx;
            e.velocityY = vy;
        });
    };
    api.get_vel_x = [](std::int64_t h) { return WithEntity(h, 0.0, [](Entity& e) { return e.velocityX; }); };
    api.get_vel_y = [](std::int64_t h) { return WithEntity(h, 0.0, [](Entity& e) { return e.velocityY; }); };
    api.add_velocity = [](double dvx, double dvy, std::int64_t h) {
        // Adds to the stored velocity with no limit and no time factor: a velocityX of 3 with dvx
        // -5 becomes -2. The position is left alone here.
        return Set(h, [&](Entity& e) {
            e.velocityX += dvx;
            e.velocityY += dvy;
        });
    };
    api.stop = [](std::int64_t h) {
        return Set(h, [](Entity& e) {
            e.velocityX = 0.0;
            e.velocityY = 0.0;
        });
    };
    api.move = [](double dx, double dy, std::int64_t h) {
        // The offset is applied at once and in full, without a time step or a look at solid: x 10
        // with dx 2.5 is 12.5 when the call returns.
        return Set(h, [&](Entity& e) {
            e.x += dx;
            e.y += dy;
        });
    };
    // The height is called hgt because h is the handle in these lambdas.
    api.set_bounds = [](double w, double hgt, std::int64_t h) {
        return Set(h, [&](Entity& e) {
            e.width = w;
            e.height = hgt;
        });
    };
    api.get_bounds_w = [](std::int64_t h) { return WithEntity(h, 0.0, [](Entity& e) { return e.width; }); };
    api.get_bounds_h = [](std::int64_t h) { return WithEntity(h, 0.0, [](Entity& e) { return e.height; }); };
    api.set_solid = [](std::int64_t h, std::int64_t flag) { return Set(h, [&](Entity& e) { e.solid = flag != 0; }); };
    api.is_solid = [](std::int64_t h) { return WithEntity(h, false, [](Entity& e) { return e.solid; }); };
    api.set_trigger = [](std::int64_t h, std::int64_t flag) {
        return Set(h, [&](Entity& e) { e.trigger = flag != 0; });
    };
    api.is_trigger = [](std::int64_t h) { return WithEntity(h, false, [](Entity& e) { return e.trigger; }); };

    api.set_sprite = [](std::int64_t h, const std::string& name) { return SetSprite(h, name); };
    api.get_sprite = [](std::int64_t h) {
        return WithEntity(h, std::string(), [](Entity& e) { return e.spriteName; });
    };
    api.set_visible = [](std::int64_t h, std::int64_t flag) {
        return Set(h, [&](Entity& e) { e.visible = flag != 0; });
    };
    api.is_visible = [](std::int64_t h) { return WithEntity(h, false, [](Entity& e) { return e.visible; }); };
    // The low 32 bits, read as signed.
    api.set_layer = [](std::int64_t h, std::int64_t layer) {
        return Set(h, [&](Entity& e) {
            // Going through unsigned makes the cut a plain modulo 2^32: 4294967296 becomes 0,
            // 4294967295 becomes -1 and 2147483648 becomes -2147483648.
            e.layer = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(layer)));
        });
    };
    api.get_layer = [](std::int64_t h) {
        // Fallback and body both yield std::int64_t, and the braces allow only a widening
        // conversion. A layer that was cut on the way in reads back as the cut value.
        return WithEntity(h, std::int64_t{0}, [](Entity& e) { return std::int64_t{e.layer}; });
    };
    api.play_anim = [](std::int64_t h, const std::string& name) { return PlayAnim(h, name); };
    // Only the speed is zeroed, so get_anim still answers the animation's name afterwards. The old
    // speed is not kept anywhere here; set_anim_speed writes the same field.
    api.stop_anim = [](std::int64_t h) { return Set(h, [](Entity& e) { e.animationSpeed = 0.0; }); };
    api.set_anim_speed = [](double speed, std::int64_t h) {
        return Set(h, [&](Entity& e) { e.animationSpeed = speed; });
    };
    api.get_anim = [](std::int64_t h) {
        return WithEntity(h, std::string(), [](Entity& e) { return e.animationName; });
    };
    api.is_anim_finished = [](std::int64_t) { return false; };

    api.send_event = [](std::int64_t h, const std::string& name, const std::string& data) {
        return SendEvent(h, name, data);
    };
    api.broadcast_event = [](const std::string& name, const std::string& data) {
        BroadcastEvent(name, data);
        return true;
    };
    api.poll_events = [](std::int64_t h) { return PollEventsJson(h); };
    // Drops the queued events without handing them to the script, unlike poll_events, which
    // answers with text.
    api.clear_events = [](std::int64_t h) { return Set(h, [](Entity& e) { e.events.clear(); }); };
    // The answer does not say whether the entity already had the tag; has_tag has to be asked
    // before the call.
    api.add_tag = [](std::int64_t h, const std::string& tag) { return Set(h, [&](Entity& e) { AddTag(e, tag); }); };
    api.remove_tag = [](std::int64_t h, const std::string& tag) {
        return Set(h, [&](Entity& e) { RemoveTag(e, tag); });
    };
    api.has_tag = [](std::int64_t h, const std::string& tag) {
        return WithEntity(h, false, [&](Entity& e) { return HasTag(e, tag); });
    };
    api.get_tags = [](std::int64_t h) { return WithEntity(h, std::string(), [](Entity& e) { return GetTags(e); }); };
    api.set_value = [](std::int64_t h, const std::string& key, const std::string& value) {
        // Setting a key again replaces its value. An empty value is stored like any other, but
        // get_value then answers the same as for a key that was never set.
        return Set(h, [&](Entity& e) { e.values[key] = value; });
    };
    api.get_value = [](std::int64_t h, const std::string& key) {
        return WithEntity(h, std::string(), [&](Entity& e) {
            // Uses find because operator[] would insert an empty entry for each unknown key a
            // script merely asks about.
            const auto found = e.values.find(key);
            return found == e.values.end() ? std::string() : found->second;
        });
    };

    api.find_near = [](double x, double y, double radius) { return FindNear(x, y, radius); };
    api.find_near_type = [](double x, double y, double radius, const std::string& type) {
        return FindNearType(x, y, radius, type);
    };
    api.find_by_type = [](const std::string& type) { return FindByType(type); };
    api.find_by_tag = [](const std::string& tag) { return FindByTag(tag); };
    api.find_in_rect = [](double x, double y, double w, double h) { return FindInRect(x, y, w, h); };

    api.update = [](double dt) {
        // The script's dt is handed on as given, neither scaled nor limited at this point.
        Step(dt);
        return true;
    };
    api.render = [] {
        Render();
        return true;
    };
    api.set_camera = [](double x, double y, double zoom) {
        SetCamera(x, y, zoom);
        return true;
    };
    api.set_auto_render = [](std::int64_t flag) {
        // This flag and paused belong to the shared State(), not to an entity, so they take no
        // handle. The binder itself assigns neither while attaching.
        State().autoRender = flag != 0;
        return true;
    };
    api.set_paused = [](std::int64_t flag) {
        State().paused = flag != 0;
        return true;
    };
    api.is_paused = [] { return State().paused; };
    api.debug_summary = [] { return DebugSummary(); };
}

}  // namespace BrackwenFrameWork::Entity2D
