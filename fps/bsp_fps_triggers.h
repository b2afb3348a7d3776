#pragma once
// The trigger volumes of a level's META entities: which entities are volumes,
// their box, their names and the payload texts of their notifications.

#include <string>

#include "bspscene/bsp_meta.h"

namespace BrackwenFrameWork {

// An entity with halfExtents and a trigger name or one of the volume kinds.
bool IsTriggerVolume(const BspMetaEntity& entity);
// Bounds included; yOffset goes on the vertical axis (Z when zUp).
bool TriggerBoxContains(const BspMetaEntity& entity, bool zUp, Vec3 point);
// triggerName, else the lower-cased kind, else "trigger".
std::string TriggerNameOf(const BspMetaEntity& entity);
// triggerSender, else the trigger name.
std::string TriggerSenderOf(const BspMetaEntity& entity);

std::string BuildTriggerPayload(const BspMetaEntity& entity, const std::string& name, const std::string& lowerKind,
                                const std::string& phase);
std::string BuildChainPayload(const std::string& current, const std::string& linked, const std::string& phase,
                              const std::string& reason);

// Posts to the process-wide hub with no delay.
void PostSessionNotification(std::string name, std::string sender, std::string payload);

// Leading and trailing white space removed.
std::string TrimAscii(std::string_view text);

}  // namespace BrackwenFrameWork
