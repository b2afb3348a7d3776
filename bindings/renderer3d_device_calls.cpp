/*
 * Passes 3D calls on to the VYR3D functions and, while a recorder is set, first hands it a record
 * of the same call. All wrappers share that one recorder. Matrices and triangle lists are copied
 * into the record, while device and texture stay plain pointers. Kept draws also manage a mesh
 * handle that belongs to the caller.
 */
#include "bindings/renderer3d_device_calls.h"

#include <algorithm>
#include <utility>

namespace Renderer::Device3D {
namespace {

CallRecorder recorder;

CallRecord Of(CallRecord::Kind kind, GraphicsDevice* device) {
    CallRecord r;
    r.kind = kind;
    r.device = device;
    return r;
}

// A kept draw is recorded as the triangle draw it stands for.
void RecordTriangles(GraphicsDevice* device, VYR_Texture* texture, const VYR3D_Vertex* vertices, int vertexCount,
                     const uint32_t* indices, int indexCount) {
    // Tested before the record is built, so drawing without a recorder copies no vertices or
    // indices.
    if (!recorder) return;
    CallRecord r = Of(CallRecord::Kind::DrawIndexedTriangles, device);
    r.texture = texture;
    r.vertices.assign(vertices, vertices + vertexCount);
    r.indices.assign(indices, indices + indexCount);
    recorder(r);
}

}  // namespace

// Replaces the previous recorder; an empty one turns recording off.
void SetCallRecorder(CallRecorder r) { recorder = std::move(r); }

bool IsSupported(GraphicsDevice* device) {
    if (recorder) recorder(Of(CallRecord::Kind::IsSupported, device));
    return VYR3D_IsSupported(device);
}

void Begin(GraphicsDevice* device) {
    if (recorder) recorder(Of(CallRecord::Kind::Begin, device));
    VYR3D_Begin(device);
}

void End(GraphicsDevice* device) {
    if (recorder) recorder(Of(CallRecord::Kind::End, device));
    VYR3D_End(device);
}

void SetViewProj(GraphicsDevice* device, const float m[16]) {
    if (recorder) {
        CallRecord r = Of(CallRecord::Kind::SetViewProj, device);
        std::copy(m, m + 16, r.matrix.begin());
        recorder(r);
    }
    VYR3D_SetViewProj(device, m);
}

void SetWorldMode(GraphicsDevice* device, bool on) {
    if (recorder) {
        CallRecord r = Of(CallRecord::Kind::SetWorldMode, device);
        r.on = on;
        recorder(r);
    }
    VYR3D_SetWorldMode(device, on ? 1 : 0);
}

void DrawIndexedTriangles(GraphicsDevice* device, VYR_Texture* texture, const VYR3D_Vertex* vertices, int vertexCount,
                          const uint32_t* indices, int indexCount) {
    RecordTriangles(device, texture, vertices, vertexCount, indices, indexCount);
    VYR3D_DrawIndexedTriangles(device, texture, vertices, vertexCount, indices, indexCount);
}

// The caller keeps `mesh` between calls, starting at 0. While the mesh draws, the lists passed in
// are not uploaded again, so they must stay the same for a given handle.
void DrawKeptTriangles(GraphicsDevice* device, VYR_Texture* texture, int64_t& mesh, const VYR3D_Vertex* vertices,
                       int vertexCount, const uint32_t* indices, int indexCount) {
    // Recorded once up front, whichever of the three ways below does the drawing.
    RecordTriangles(device, texture, vertices, vertexCount, indices, indexCount);
    if (mesh != 0 && VYR3D_DrawMesh(device, texture, mesh)) return;
    // None yet, or its device is gone (perhaps replaced at the same address).
    VYR3D_DestroyMesh(mesh);
    mesh = VYR3D_CreateMesh(device, vertices, vertexCount, indices, indexCount);
    if (mesh != 0 && VYR3D_DrawMesh(device, texture, mesh)) return;
    // Without a usable mesh the triangles are still drawn directly, and the next call tries to
    // build one again.
    VYR3D_DrawIndexedTriangles(device, texture, vertices, vertexCount, indices, indexCount);
}

}  // namespace Renderer::Device3D
