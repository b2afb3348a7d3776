/*
 * Selects the table that level drawing sends its device calls through, which is the real layer
 * unless a test has installed another.
 */
#include "leveldraw/level_device_calls.h"

#include "bspscene/bsp_scene.h"
#include "leveldraw/bsp_sky_dome.h"
#include "leveldraw/level_world_mesh.h"

namespace {

class RealLayer : public LevelDeviceCalls {
public:
    bool DrawWorldFromKeptMesh(BspScene& scene, GraphicsDevice* d, VYR_Texture* albedo, VYR_Texture* normal,
                               const uint32_t* indices, int indexCount) override {
        // The leading :: is needed: without it the call would find this method and recurse
        // forever.
        return ::DrawWorldFromKeptMesh(scene, d, albedo, normal, indices, indexCount);
    }
};

RealLayer gRealLayer;
LevelDeviceCalls* gInstalled = nullptr;

}  // namespace

LevelDeviceCalls& LevelDevice3D() { return gInstalled ? *gInstalled : gRealLayer; }

// Only the pointer is stored, so the table must outlive its use here.
void SetLevelDeviceCallsForTest(LevelDeviceCalls* calls) { gInstalled = calls; }

void LevelDeviceCalls::DrawSkinnedProps(BspScene& scene, GraphicsDevice* d, uint8_t pass) {
    scene.DrawSkinnedProps(d, pass);
}

void LevelDeviceCalls::DrawSkyDome(BspSkyDome& dome, GraphicsDevice* d, const Vec3& camera, const Vec3& up,
                                   const Vec3& xAxis, const Vec3& zAxis, float radius) {
    dome.Draw(d, camera, up, xAxis, zAxis, radius);
}
