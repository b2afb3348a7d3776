#pragma once
// The six 3D-layer calls the renderer3d module makes, behind one seam: each
// wrapper hands its arguments to the recorder when a test has set one, then
// forwards them to the VYR3D_ function unchanged. Main thread only, like the
// 3D layer itself.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "render3d/device3d.h"

namespace Renderer::Device3D {

// One call as it reached the 3D layer.
struct CallRecord {
    enum class Kind { IsSupported, Begin, End, SetViewProj, SetWorldMode, DrawIndexedTriangles };
    Kind kind = Kind::IsSupported;
    GraphicsDevice* device = nullptr;
    std::array<float, 16> matrix{};  // SetViewProj
    bool on = false;                 // SetWorldMode
    VYR_Texture* texture = nullptr;  // DrawIndexedTriangles, null when untextured
    std::vector<VYR3D_Vertex> vertices;
    std::vector<uint32_t> indices;
};
using CallRecorder = std::function<void(const CallRecord&)>;

// Null stops recording.
void SetCallRecorder(CallRecorder recorder);

bool IsSupported(GraphicsDevice* device);
void Begin(GraphicsDevice* device);
void End(GraphicsDevice* device);
void SetViewProj(GraphicsDevice* device, const float m[16]);
void SetWorldMode(GraphicsDevice* device, bool on);
void DrawIndexedTriangles(GraphicsDevice* device, VYR_Texture* texture, const VYR3D_Vertex* vertices, int vertexCount,
                          const uint32_t* indices, int indexCount);
// The same triangles from a copy the device keeps across frames under *mesh
// (0: none yet), made or made again from the vertices and indices when the
// device does not know it; nothing is copied when it does. Recorded as the
// DrawIndexedTriangles call it stands for.
void DrawKeptTriangles(GraphicsDevice* device, VYR_Texture* texture, int64_t& mesh, const VYR3D_Vertex* vertices,
                       int vertexCount, const uint32_t* indices, int indexCount);

}  // namespace Renderer::Device3D
