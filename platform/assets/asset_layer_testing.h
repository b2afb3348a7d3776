#pragma once
// Test seam: returns the asset layer to its state at process start (no mounts,
// no extraction record, no base directory, no file-read hook, the first mount
// still to come) so each test starts from the same point.

namespace Assets {

void ResetAssetLayerForTesting();

}  // namespace Assets
