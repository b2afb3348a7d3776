// Drawing through the entity camera in layer order, and the debug summary.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework2d/entity2d.h"

namespace BrackwenFrameWork::Entity2D {

namespace {

// A scale this close to 1 counts as unscaled, so rotation still applies.
constexpr double kScaleEpsilon = 0.001;
// Below this, rotation is treated as zero and the plain drawSprite call is used.
constexpr double kRotationEpsilon = 0.001;

}  // namespace

// Draws nothing until the renderer functions are set. The camera must be set before the first
// sprite; then layers go from lowest to highest, so a higher layer covers a lower one.
void Render() {
    ModuleState& state = State();
    if (!state.rendererFunctions) return;
    const RendererFunctions& renderer = *state.rendererFunctions;

    // Indices only: records never move while drawing. Equal layers keep slot order.
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < state.slots.size(); ++i) {
        const Entity& e = state.slots[i];
        // A negative spriteId means the entity has no sprite to draw.
        if (e.inUse && e.active && e.visible && e.spriteId >= 0) order.push_back(static_cast<std::uint32_t>(i));
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return state.slots[a].layer < state.slots[b].layer; });

    renderer.setCameraTopLeftZoom(TruncateToInt64(state.cameraX), TruncateToInt64(state.cameraY), state.cameraZoom);
    for (const std::uint32_t index : order) {
        const Entity& e = state.slots[index];
        // One axis is enough: scaleX 1 with scaleY 1.5 takes the scaled path, which passes no
        // rotation.
        const bool scaled = std::fabs(e.scaleX - 1.0) > kScaleEpsilon || std::fabs(e.scaleY - 1.0) > kScaleEpsilon;
        if (scaled) {
            // x and y are the centre, but the draw calls take the top left corner. Width 20 at
            // scaleX 1.5 gives sw 30, so x 100 puts the left edge at 85.
            const double sw = e.scaleX * e.width;
            const double sh = e.scaleY * e.height;
            renderer.drawSpriteScaled(e.spriteId, NearestInt32(e.x - sw * 0.5), NearestInt32(e.y - sh * 0.5),
                                      TruncateToInt64(sw), TruncateToInt64(sh));
            continue;
        }
        // The same step from centre to corner with the plain size: x 100 and width 20 give left
        // 90.
        const std::int64_t left = NearestInt32(e.x - e.width * 0.5);
        const std::int64_t top = NearestInt32(e.y - e.height * 0.5);
        if (std::fabs(e.rotation) > kRotationEpsilon) {
            renderer.drawSpriteRotated(e.spriteId, left, top, e.rotation);
        } else {
            renderer.drawSprite(e.spriteId, left, top);
        }
    }
    // Leaves the renderer's camera reset, whatever a script had set.
    renderer.resetCamera();
}

bool IsAutoRenderEnabled() { return State().autoRender; }

// Writes a count line, then one line per entity in use, inactive and hidden ones included. Numbers
// lose their fraction, so a velocity of 0.9 shows as 0.
std::string DebugSummary() {
    const ModuleState& state = State();
    std::string out = "entities=" + std::to_string(Count()) + "\n";
    auto number = [](double v) { return std::to_string(TruncateToInt32(v)); };
    for (std::size_t i = 0; i < state.slots.size(); ++i) {
        const Entity& e = state.slots[i];
        if (!e.inUse) continue;
        out += "#" + std::to_string(MakeHandle(e.generation, static_cast<std::uint32_t>(i))) + " " + e.type;
        out += " pos=" + number(e.x) + "," + number(e.y);
        out += " vel=" + number(e.velocityX) + "," + number(e.velocityY);
        out += " spr=" + e.spriteName + " anim=" + e.animationName + " ";
        // The flags keep fixed places: an active trigger that is not solid ends in "A-T".
        out += e.active ? 'A' : '-';
        out += e.solid ? 'S' : '-';
        out += e.trigger ? 'T' : '-';
        out += '\n';
    }
    return out;
}

}  // namespace BrackwenFrameWork::Entity2D
