// Occlusion queries of the 3D layer: GL samples-passed queries in per-device
// slots. A device-layer file: it calls GL on the context the graphics device
// made current.
#include <epoxy/gl.h>

#include "render3d/device3d.h"
#include "render3d/device3d_state.h"

using namespace vh::render3d;

namespace {

// The slot an id names when it holds a live query; null otherwise.
VYR3D_QuerySlot* SlotOf(VYR3D_DeviceState& s, int id) {
    // Ids are slot index + 1, so 0 can mean no query. With three slots, ids 1 to 3 pass and 4
    // gives null.
    if (id <= 0 || static_cast<size_t>(id) > s.querySlots.size()) return nullptr;
    VYR3D_QuerySlot& slot = s.querySlots[static_cast<size_t>(id) - 1];
    return slot.valid && slot.query != 0 ? &slot : nullptr;
}

}  // namespace

namespace vh::render3d {

// Ends the running query before deleting its object, which leaves the samples-passed target free.
// With the slots cleared, SlotOf refuses the ids handed out so far.
void ReleaseQueryObjects(VYR3D_DeviceState& s) {
    if (s.activeQueryIndex >= 0) glEndQuery(GL_SAMPLES_PASSED);
    for (VYR3D_QuerySlot& slot : s.querySlots)
        if (slot.valid && slot.query) glDeleteQueries(1, &slot.query);
    s.querySlots.clear();
    s.freeQueryIndices.clear();
    s.activeQueryIndex = -1;
}

}  // namespace vh::render3d

bool VYR3D_ProbeOcclusionQueries(GraphicsDevice* device) {
    VYR3D_DeviceState* s = ReadyDeviceState(device);
    if (!s) return false;
    // The probe generates one query name and keeps the answer, success or failure, so later calls
    // skip it.
    if (!s->queriesProbed) {
        s->queriesProbed = true;
        GLuint q = 0;
        glGenQueries(1, &q);
        s->queriesSupported = q != 0;
        if (q) glDeleteQueries(1, &q);
    }
    return s->queriesSupported;
}

// Reads the kept answer and never probes, so it stays false until a probe or a create has run.
bool VYR3D_IsOcclusionQuerySupported(GraphicsDevice* device) {
    VYR3D_DeviceState* s = ReadyDeviceState(device);
    return s && s->queriesProbed && s->queriesSupported;
}

bool VYR3D_CreateOcclusionQuery(GraphicsDevice* device, int* outId) {
    if (!outId) return false;
    *outId = 0;
    if (!VYR3D_ProbeOcclusionQueries(device)) return false;
    VYR3D_DeviceState* s = ReadyDeviceState(device);
    GLuint q = 0;
    glGenQueries(1, &q);
    if (!q) return false;
    size_t index;
    if (s->freeQueryIndices.empty()) {
        index = s->querySlots.size();
        s->querySlots.emplace_back();
    } else {
        // The slot freed last is reused first: destroying id 2 pushes index 1, and the next create
        // returns id 2 again. A caller must therefore drop an id once it is destroyed.
        index = static_cast<size_t>(s->freeQueryIndices.back());
        s->freeQueryIndices.pop_back();
    }
    s->querySlots[index] = VYR3D_QuerySlot{q, true, false, false, 0};
    *outId = static_cast<int>(index) + 1;
    return true;
}

void VYR3D_BeginOcclusionQuery(GraphicsDevice* device, int id) {
    VYR3D_DeviceState* s = ReadyDeviceState(device);
    if (!s) return;
    VYR3D_QuerySlot* slot = SlotOf(*s, id);
    // GL allows one active samples-passed query at a time, so a second begin is ignored until the
    // first has ended.
    if (!slot || s->activeQueryIndex >= 0) return;
    // Draws batched before the query belong to no query.
    FlushPendingBatches(*s, device);
    glBeginQuery(GL_SAMPLES_PASSED, slot->query);
    slot->active = true;
    slot->pending = false;
    s->activeQueryIndex = id - 1;
}

void VYR3D_EndOcclusionQuery(GraphicsDevice* device, int id) {
    VYR3D_DeviceState* s = ReadyDeviceState(device);
    if (!s) return;
    VYR3D_QuerySlot* slot = SlotOf(*s, id);
    // Only the id that was begun can end the query; glEndQuery with none active is a GL error.
    if (!slot || !slot->active || s->activeQueryIndex != id - 1) return;
    // Draws batched inside the query count towards it.
    FlushPendingBatches(*s, device);
    glEndQuery(GL_SAMPLES_PASSED);
    slot->active = false;
    slot->pending = true;
    s->activeQueryIndex = -1;
}

bool VYR3D_GetOcclusionQueryResult(GraphicsDevice* device, int id, uint64_t* outSamples, bool allowFlush) {
    VYR3D_DeviceState* s = ReadyDeviceState(device);
    if (!s) return false;
    VYR3D_QuerySlot* slot = SlotOf(*s, id);
    if (!slot) return false;
    // With no result outstanding, the stored count is returned without asking GL, so repeated
    // reads of a finished query are cheap.
    if (!slot->pending) {
        if (outSamples) *outSamples = slot->lastResult;
        return true;
    }
    if (allowFlush) glFlush();
    // Drains errors left by earlier calls, so the checks below report on this query alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint available = 0;
    glGetQueryObjectuiv(slot->query, GL_QUERY_RESULT_AVAILABLE, &available);
    GLuint64 samples = 0;
    bool failed = glGetError() != GL_NO_ERROR;
    // Not ready yet: pending stays set, so the caller can ask again later instead of stalling on
    // GL_QUERY_RESULT.
    if (!failed && !available) return false;
    if (!failed) {
        glGetQueryObjectui64v(slot->query, GL_QUERY_RESULT, &samples);
        failed = glGetError() != GL_NO_ERROR;
    }
    slot->pending = false;
    if (failed) {
        if (outSamples) *outSamples = 0;
        return false;
    }
    slot->lastResult = samples;
    if (outSamples) *outSamples = samples;
    return true;
}

void VYR3D_DestroyOcclusionQuery(GraphicsDevice* device, int id) {
    VYR3D_DeviceState* s = ReadyDeviceState(device);
    if (!s || id <= 0 || static_cast<size_t>(id) > s->querySlots.size()) return;
    VYR3D_QuerySlot& slot = s->querySlots[static_cast<size_t>(id) - 1];
    if (!slot.valid) return;
    // A running query is closed before its object goes. If activeQueryIndex stayed set, every
    // later begin would be refused.
    if (s->activeQueryIndex == id - 1) {
        if (slot.active) {
            FlushPendingBatches(*s, device);
            glEndQuery(GL_SAMPLES_PASSED);
        }
        s->activeQueryIndex = -1;
    }
    if (slot.query) glDeleteQueries(1, &slot.query);
    slot = VYR3D_QuerySlot{};
    s->freeQueryIndices.push_back(id - 1);
}
