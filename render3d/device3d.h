#pragma once
// The 3D device layer: lit, textured, shadowed and fogged triangle drawing into
// the framebuffer the 2D graphics device keeps bound. A flat interface of free
// functions, the device first; each call does nothing (false, -1 or 0) for a
// null device or while the shader pipeline cannot be built.
//
// Matrices are 16 floats, row-major, for row vectors (translation in elements
// 12, 13, 14); cameras are right-handed with depth 0 at the near plane. Every
// state change inside a pass (VYR3D_Begin ... VYR3D_End) draws the pending
// batches first. Main thread only.

#include <cstdint>

#include "platform/vyr_types.h"

struct VYR3D_Vertex {
    float x, y, z;
    float u, v;
    float r, g, b, a;
};
static_assert(sizeof(VYR3D_Vertex) == 36);

struct VYR3D_VertexNT {
    float x, y, z;
    float nx, ny, nz;
    float tx, ty, tz, tw;  // tw: the bitangent's sign
    float u, v;
    float r, g, b, a;
};
static_assert(sizeof(VYR3D_VertexNT) == 64);

struct VYR3D_VertexSkinnedNT {
    VYR3D_VertexNT base;
    uint16_t joints[4];
    uint8_t weights[4];  // read as 0..1
};
static_assert(sizeof(VYR3D_VertexSkinnedNT) == 76);

struct VYR3D_PointLight {
    float x, y, z;
    float range;
    float r, g, b;
    float intensity;
};

struct VYR3D_SpotLight {
    float x, y, z;
    float range;
    float dirX, dirY, dirZ;  // the way the light shines
    float outerCos;
    float r, g, b;
    float intensity;
    float innerCos;
};

// Fog modes: 0 off, 1 linear, 2 exponential, 3 height, 4 linear with height,
// 5 exponential with height.
struct VYR3D_FogDesc {
    int32_t enabled;
    int32_t mode;
    float r, g, b;
    float start, end;
    float density;
    float heightStart, heightEnd;
    float heightFalloff;
    int32_t heightAxisZ;  // non-zero: z is the height, else y
};

struct VYR3D_FogVolumeDesc {
    float centerX, centerY, centerZ;
    float halfX, halfY, halfZ;
    float feather;
    int32_t enabled;
    int32_t mode;
    float r, g, b;
    float start, end;
    float density;
    float heightStart, heightEnd;
    float heightFalloff;
    int32_t heightAxisZ;
};

bool VYR3D_IsSupported(GraphicsDevice* device);
void VYR3D_Begin(GraphicsDevice* device);
void VYR3D_End(GraphicsDevice* device);

void VYR3D_SetWorldMode(GraphicsDevice* device, int on);
void VYR3D_SetWorldAlphaBlend(GraphicsDevice* device, int on);
void VYR3D_SetAlphaTest(GraphicsDevice* device, int on);
void VYR3D_SetDepthTest(GraphicsDevice* device, int on);
void VYR3D_SetShadowMapEnabled(GraphicsDevice* device, int on);
void VYR3D_SetCastShadows(GraphicsDevice* device, int on);
void VYR3D_SetShadowOnlyPass(GraphicsDevice* device, int on);

void VYR3D_SetDebugVisualizeMode(GraphicsDevice* device, int mode);
void VYR3D_SetShadeParams(GraphicsDevice* device, float ambient, float diffuse);
void VYR3D_SetShadowParams(GraphicsDevice* device, float strength, float depthBias);
void VYR3D_SetShadowMapSize(GraphicsDevice* device, int size);
void VYR3D_SetCameraPos(GraphicsDevice* device, float x, float y, float z);
void VYR3D_SetShadowLightDir(GraphicsDevice* device, float x, float y, float z);
void VYR3D_SetViewProj(GraphicsDevice* device, const float m[16]);
void VYR3D_SetModelMatrix(GraphicsDevice* device, const float m[16]);
void VYR3D_SetShadowLightViewProj(GraphicsDevice* device, const float m[16]);

void VYR3D_SetPointLights(GraphicsDevice* device, const VYR3D_PointLight* lights, int count);
void VYR3D_SetSpotLights(GraphicsDevice* device, const VYR3D_SpotLight* lights, int count);
void VYR3D_SetFog(GraphicsDevice* device, const VYR3D_FogDesc* fog);
void VYR3D_SetFogVolumes(GraphicsDevice* device, const VYR3D_FogVolumeDesc* volumes, int count);

void VYR3D_DrawIndexedTriangles(GraphicsDevice* device, VYR_Texture* texture, const VYR3D_Vertex* vertices,
                                int vertexCount, const uint32_t* indices, int indexCount);
void VYR3D_DrawIndexedTrianglesNT(GraphicsDevice* device, VYR_Texture* texture, VYR_Texture* normalMap,
                                  const VYR3D_VertexNT* vertices, int vertexCount, const uint32_t* indices,
                                  int indexCount);
void VYR3D_DrawSkinnedNT(GraphicsDevice* device, const float model[16], VYR_Texture* texture, VYR_Texture* normalMap,
                         const VYR3D_VertexSkinnedNT* vertices, int vertexCount, const uint32_t* indices,
                         int indexCount);
void VYR3D_SetSkinPalette(GraphicsDevice* device, const float joints[][16], int count);

// ---------------------------------------------------------------- occlusion queries
// Samples-passed queries addressed by ids the layer issues per device (slot
// index + 1; 0 is never an id). Freed ids are reused, the most recently freed
// first. One query runs at a time: a second begin and an end for another id
// are ignored. Results are read without waiting; allowFlush submits the
// pending GL work first so a later read can succeed.
bool VYR3D_ProbeOcclusionQueries(GraphicsDevice* device);
bool VYR3D_IsOcclusionQuerySupported(GraphicsDevice* device);
bool VYR3D_CreateOcclusionQuery(GraphicsDevice* device, int* outId);
void VYR3D_BeginOcclusionQuery(GraphicsDevice* device, int id);
void VYR3D_EndOcclusionQuery(GraphicsDevice* device, int id);
bool VYR3D_GetOcclusionQueryResult(GraphicsDevice* device, int id, uint64_t* outSamples, bool allowFlush);
void VYR3D_DestroyOcclusionQuery(GraphicsDevice* device, int id);
