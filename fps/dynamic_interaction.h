#pragma once
// What the player did to a dynamic body, announced through the notification
// hub twice with the same sender and payload: first under a name that
// carries the action ("dynamic.interaction.pickup"), for observers of that
// action alone, then as "dynamic.interaction", for observers of all.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/notification_hub.h"

namespace BrackwenFrameWork {

// action=<action>;entityId=<id>;strengthScale=<%f>;speed=<%f>;distance=<%f>
std::string DynamicInteractionPayload(std::string_view action, int64_t entityId, float strengthScale, float speed,
                                      float distance);

// Posts both notifications on hub, the action-specific one first.
void PostDynamicInteraction(NotificationHub& hub, std::string_view action, int64_t entityId, float strengthScale,
                            float speed, float distance);
// The same on the process-wide hub.
void PostDynamicInteraction(std::string_view action, int64_t entityId, float strengthScale, float speed,
                            float distance);

}  // namespace BrackwenFrameWork
