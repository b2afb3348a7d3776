/*
 * Builds a key=value text for one action on a body and posts it to a notification hub under two
 * names. The payload is made once, so both notifications carry identical values, and the overload
 * without a hub forwards to the shared instance.
 */
#include "fps/dynamic_interaction.h"

#include "fps/packed_text.h"

namespace BrackwenFrameWork {

namespace {

// The key brings its own separator and equals sign, as in ";speed=", so nothing is added between
// fields here.
void AppendNumber(std::string& out, const char* key, float value) {
    out += key;
    AppendFloatField(out, value);
}

}  // namespace

std::string DynamicInteractionPayload(std::string_view action, int64_t entityId, float strengthScale, float speed,
                                      float distance) {
    std::string payload = "action=";
    payload += action;
    payload += ";entityId=";
    payload += std::to_string(entityId);
    AppendNumber(payload, ";strengthScale=", strengthScale);
    AppendNumber(payload, ";speed=", speed);
    AppendNumber(payload, ";distance=", distance);
    return payload;
}

void PostDynamicInteraction(NotificationHub& hub, std::string_view action, int64_t entityId, float strengthScale,
                            float speed, float distance) {
    const std::string sender = std::to_string(entityId);
    const std::string payload = DynamicInteractionPayload(action, entityId, strengthScale, speed, distance);
    // An action of "throw" is posted as "dynamic.interaction.throw". Observers of the general name
    // can still tell actions apart by the payload's action field.
    hub.Post(Notification{.name = "dynamic.interaction." + std::string(action), .sender = sender, .payload = payload});
    hub.Post(Notification{.name = "dynamic.interaction", .sender = sender, .payload = payload});
}

void PostDynamicInteraction(std::string_view action, int64_t entityId, float strengthScale, float speed,
                            float distance) {
    PostDynamicInteraction(NotificationHub::Instance(), action, entityId, strengthScale, speed, distance);
}

}  // namespace BrackwenFrameWork
