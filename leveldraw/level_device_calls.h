#pragma once
// The 3D-layer calls that level drawing makes, behind one table so the tests
// can record them without a GPU (and answer queries as they like). Level
// drawing calls LevelDevice3D(), which is the real layer unless a test
// installed its own table. Main thread only.

#include <cstdint>

#include "render3d/device3d.h"

class BspScene;
class BspSkyDome;
struct Vec3;

class LevelDeviceCalls {
public:
    virtual ~LevelDeviceCalls() = default;

    virtual void SetWorldMode(GraphicsDevice* d, int on) { VYR3D_SetWorldMode(d, on); }
    virtual void SetWorldAlphaBlend(GraphicsDevice* d, int on) { VYR3D_SetWorldAlphaBlend(d, on); }
    virtual void SetAlphaTest(GraphicsDevice* d, int on) { VYR3D_SetAlphaTest(d, on); }
    virtual void SetDepthTest(GraphicsDevice* d, int on) { VYR3D_SetDepthTest(d, on); }
    virtual void SetShadowOnlyPass(GraphicsDevice* d, int on) { VYR3D_SetShadowOnlyPass(d, on); }
    virtual void SetDebugVisualizeMode(GraphicsDevice* d, int mode) { VYR3D_SetDebugVisualizeMode(d, mode); }
    virtual void SetViewProj(GraphicsDevice* d, const float m[16]) { VYR3D_SetViewProj(d, m); }
    virtual void SetCameraPos(GraphicsDevice* d, float x, float y, float z) { VYR3D_SetCameraPos(d, x, y, z); }
    virtual void SetModelMatrix(GraphicsDevice* d, const float m[16]) { VYR3D_SetModelMatrix(d, m); }
    virtual void SetPointLights(GraphicsDevice* d, const VYR3D_PointLight* lights, int count) {
        VYR3D_SetPointLights(d, lights, count);
    }
    virtual void SetSpotLights(GraphicsDevice* d, const VYR3D_SpotLight* lights, int count) {
        VYR3D_SetSpotLights(d, lights, count);
    }
    virtual void SetCastShadows(GraphicsDevice* d, int on) { VYR3D_SetCastShadows(d, on); }
    virtual void DrawIndexedTriangles(GraphicsDevice* d, VYR_Texture* texture, const VYR3D_Vertex* vertices,
                                      int vertexCount, const uint32_t* indices, int indexCount) {
        VYR3D_DrawIndexedTriangles(d, texture, vertices, vertexCount, indices, indexCount);
    }
    virtual void DrawIndexedTrianglesNT(GraphicsDevice* d, VYR_Texture* texture, VYR_Texture* normalMap,
                                        const VYR3D_VertexNT* vertices, int vertexCount, const uint32_t* indices,
                                        int indexCount) {
        VYR3D_DrawIndexedTrianglesNT(d, texture, normalMap, vertices, vertexCount, indices, indexCount);
    }
    // Draws indices into the scene's world vertices from a copy the device
    // keeps across frames; false when that is not done here (the level draw
    // then hands over the vertices). Only the real layer keeps copies, so
    // test tables see every world draw as one of the two draws above.
    virtual bool DrawWorldFromKeptMesh(BspScene&, GraphicsDevice*, VYR_Texture*, VYR_Texture*, const uint32_t*, int) {
        return false;
    }
    // The two draws that reach the device through other code: the level's
    // skinned props and the sky dome (defined in level_device_calls.cpp).
    virtual void DrawSkinnedProps(BspScene& scene, GraphicsDevice* d, uint8_t pass);
    virtual void DrawSkyDome(BspSkyDome& dome, GraphicsDevice* d, const Vec3& camera, const Vec3& up, const Vec3& xAxis,
                             const Vec3& zAxis, float radius);

    virtual void SetFog(GraphicsDevice* d, const VYR3D_FogDesc* fog) { VYR3D_SetFog(d, fog); }
    virtual void SetFogVolumes(GraphicsDevice* d, const VYR3D_FogVolumeDesc* volumes, int count) {
        VYR3D_SetFogVolumes(d, volumes, count);
    }
    virtual void SetShadeParams(GraphicsDevice* d, float ambient, float diffuse) {
        VYR3D_SetShadeParams(d, ambient, diffuse);
    }
    virtual void SetShadowMapEnabled(GraphicsDevice* d, int on) { VYR3D_SetShadowMapEnabled(d, on); }
    virtual void SetShadowMapSize(GraphicsDevice* d, int size) { VYR3D_SetShadowMapSize(d, size); }
    virtual void SetShadowParams(GraphicsDevice* d, float strength, float bias) {
        VYR3D_SetShadowParams(d, strength, bias);
    }
    virtual void SetShadowLightViewProj(GraphicsDevice* d, const float m[16]) { VYR3D_SetShadowLightViewProj(d, m); }
    virtual void SetShadowLightDir(GraphicsDevice* d, float x, float y, float z) {
        VYR3D_SetShadowLightDir(d, x, y, z);
    }

    virtual bool ProbeOcclusionQueries(GraphicsDevice* d) { return VYR3D_ProbeOcclusionQueries(d); }
    virtual bool IsOcclusionQuerySupported(GraphicsDevice* d) { return VYR3D_IsOcclusionQuerySupported(d); }
    virtual bool CreateOcclusionQuery(GraphicsDevice* d, int* outId) { return VYR3D_CreateOcclusionQuery(d, outId); }
    virtual void BeginOcclusionQuery(GraphicsDevice* d, int id) { VYR3D_BeginOcclusionQuery(d, id); }
    virtual void EndOcclusionQuery(GraphicsDevice* d, int id) { VYR3D_EndOcclusionQuery(d, id); }
    virtual bool GetOcclusionQueryResult(GraphicsDevice* d, int id, uint64_t* outSamples, bool allowFlush) {
        return VYR3D_GetOcclusionQueryResult(d, id, outSamples, allowFlush);
    }
    virtual void DestroyOcclusionQuery(GraphicsDevice* d, int id) { VYR3D_DestroyOcclusionQuery(d, id); }
};

// The table level drawing calls through.
LevelDeviceCalls& LevelDevice3D();
// Test seam: replaces the table (null puts the real layer back).
void SetLevelDeviceCallsForTest(LevelDeviceCalls* calls);
