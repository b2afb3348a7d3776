// Bodies of the level's props. This build has no level loader, so no level
// is ever loaded: synchronising only removes what prop bodies there are, and
// the physics world raises no contact events to post.
#include "game/dynamic_objects.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "game/game_layer.h"

namespace VantaHollow {

bool isDynamicMeshExtension(const BspMetaEntity& prop) {
    if (prop.assetPath.empty()) return false;
    std::string lower = prop.assetPath;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // ".vhmesh" also matches ".vhmesh2".
    return lower.find(".vhmesh") != std::string::npos || lower.find(".vhskmesh") != std::string::npos;
}

void BrackwenGameLayer::syncDynamicObjects() {
    if (!physics_ || !levelLoaded_) clearDynamicObjects();
}

void BrackwenGameLayer::clearDynamicObjects() {
    if (physics_) {
        for (const int64_t id : propEntityIds_) {
            if (id < 0) continue;
            const EntityId entity = EntityIdFromU64(static_cast<uint64_t>(id));
            physics_->RemoveBody(entity);
            entities_.DestroyEntity(entity);
        }
    }
    propEntityIds_.clear();
}

void BrackwenGameLayer::postCollisionNotifications(const DynamicContactEvent&) {}

}  // namespace VantaHollow
