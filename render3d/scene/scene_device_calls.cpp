/*
 * Hands out one shared default call layer unless another is installed; null restores the default.
 */
#include "render3d/scene/scene_device_calls.h"

namespace {
SceneDeviceCalls gRealLayer;
SceneDeviceCalls* gInstalled = nullptr;
}  // namespace

SceneDeviceCalls& SceneDevice3D() { return gInstalled ? *gInstalled : gRealLayer; }

void SetSceneDeviceCallsForTest(SceneDeviceCalls* calls) { gInstalled = calls; }
