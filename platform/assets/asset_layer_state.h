#pragma once
// State shared by the pack table and the extraction cache. Internal to the
// asset layer: everything here is touched only with AssetMountMutex() held.

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/assets/asset_packs.h"

namespace Assets::detail {

struct AssetLayerState {
    std::vector<AssetMount> mounts;  // mount order, the oldest first
    // packId + "|" + entryPath -> path of the extracted copy
    std::unordered_map<std::string, std::string> extractionRecord;
    bool hookInstalled = false;  // set by the first successful mount, for the rest of the run
};

AssetLayerState& State();

}  // namespace Assets::detail
