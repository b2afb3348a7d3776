#include "leveldraw/level_world_mesh.h"

#include <memory>

#include "bspscene/bsp_scene.h"
#include "platform/upload_queue.h"

namespace {

// The scene's kept world: which device and which vertex list it was made
// from. The mesh goes when the scene drops this record (Unload, a new list,
// the scene's end); a device torn down first has taken it already.
struct KeptWorld {
    GraphicsDevice* device = nullptr;
    int64_t mesh = 0;
    const void* vertices = nullptr;
    size_t count = 0;
    bool nt = false;

    KeptWorld() = default;
    KeptWorld(const KeptWorld&) = delete;
    KeptWorld& operator=(const KeptWorld&) = delete;
    ~KeptWorld() {
        if (mesh != 0) vh::platform::PostToMainThread([id = mesh] { VYR3D_DestroyMesh(id); });
    }
};

bool Matches(const KeptWorld& kept, const BspScene& scene, GraphicsDevice* device, bool nt) {
    const void* vertices = nt ? static_cast<const void*>(scene.worldVerticesNT.data()) : scene.worldVertices.data();
    const size_t count = nt ? scene.worldVerticesNT.size() : scene.worldVertices.size();
    return kept.device == device && kept.nt == nt && kept.vertices == vertices && kept.count == count;
}

KeptWorld* Upload(BspScene& scene, GraphicsDevice* device, bool nt) {
    scene.worldRenderCache.reset();  // the old mesh first: never two copies at once
    auto kept = std::make_shared<KeptWorld>();
    kept->device = device;
    kept->nt = nt;
    if (nt) {
        kept->vertices = scene.worldVerticesNT.data();
        kept->count = scene.worldVerticesNT.size();
        kept->mesh = VYR3D_CreateMeshNT(device, reinterpret_cast<const VYR3D_VertexNT*>(scene.worldVerticesNT.data()),
                                        static_cast<int>(kept->count));
    } else {
        kept->vertices = scene.worldVertices.data();
        kept->count = scene.worldVertices.size();
        kept->mesh = VYR3D_CreateMesh(device, reinterpret_cast<const VYR3D_Vertex*>(scene.worldVertices.data()),
                                      static_cast<int>(kept->count), nullptr, 0);
    }
    if (kept->mesh == 0) return nullptr;
    scene.worldRenderCache = kept;
    return kept.get();
}

bool Draw(const KeptWorld& kept, GraphicsDevice* device, VYR_Texture* albedo, VYR_Texture* normal,
          const uint32_t* indices, int indexCount) {
    return kept.nt ? VYR3D_DrawMeshIndexedNT(device, albedo, normal, kept.mesh, indices, indexCount)
                   : VYR3D_DrawMeshIndexed(device, albedo, kept.mesh, indices, indexCount);
}

}  // namespace

bool DrawWorldFromKeptMesh(BspScene& scene, GraphicsDevice* device, VYR_Texture* albedo, VYR_Texture* normal,
                           const uint32_t* indices, int indexCount) {
    const bool nt = !scene.worldVerticesNT.empty();
    const size_t count = nt ? scene.worldVerticesNT.size() : scene.worldVertices.size();
    if (!device || count == 0 || count > static_cast<size_t>(INT32_MAX)) return false;
    auto* kept = static_cast<KeptWorld*>(scene.worldRenderCache.get());
    if (kept && Matches(*kept, scene, device, nt) && Draw(*kept, device, albedo, normal, indices, indexCount))
        return true;
    // None yet, another list, or a device that no longer knows the mesh (torn
    // down, perhaps with a new device at the same address).
    kept = Upload(scene, device, nt);
    return kept && Draw(*kept, device, albedo, normal, indices, indexCount);
}
