// Per-step animation of a loaded scene: the meta particle emitters and the
// skinned props' clip clocks.

#include "bspscene/bsp_meta_pfx.h"

#include <cmath>

#include "bspscene/bsp_asset_paths.h"
#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scene_helpers.h"
#include "bspscene/bsp_scope_timer.h"

namespace {

// Held by address and not copied, so an installed table has to outlive its use, until null is set
// again.
const MetaPfxCalls* g_pfxCalls = nullptr;

// The table's entries fall back one by one: a table that sets only burst still loads through
// LoadPfxEffect.
PfxEffect LoadEffect(const std::string& path, std::string* error) {
    return g_pfxCalls && g_pfxCalls->load ? g_pfxCalls->load(path, error) : LoadPfxEffect(path, error);
}

}  // namespace

void SetMetaPfxCallsForTesting(const MetaPfxCalls* calls) { g_pfxCalls = calls; }

// The emitters are built on the first call that has a device and entities, each with its own copy
// of the entity. Later calls work on those copies, so each emitter keeps its effect and instance
// from step to step.
void BspScene::StepMetaPfx(GraphicsDevice* device, float dt) {
    BspScopeTimer timer("BspScene.StepMetaPfx");
    if (!device || pfxEntities.empty()) return;
    if (!metaPfxEmitters) {
        metaPfxEmitters = std::make_unique<std::vector<MetaPfxEmitter>>();
        metaPfxEmitters->reserve(pfxEntities.size());
        const std::filesystem::path base = metaPath ? *metaPath : std::filesystem::path();
        for (const BspMetaEntity& entity : pfxEntities) {
            MetaPfxEmitter& emitter = metaPfxEmitters->emplace_back();
            emitter.entity = entity;
            // A path that does not resolve is kept as an empty one; the load step below then logs
            // it as missing.
            emitter.resolvedPath = ResolveBspAssetPath(base, entity.assetPath, true).value_or(std::filesystem::path());
        }
    }

    const Vec3 up = zUp ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    // A zero, negative or non-finite step holds back only the continuous emission; loading and the
    // first burst still happen.
    const bool validStep = dt > 0.0f && std::isfinite(dt);
    for (MetaPfxEmitter& emitter : *metaPfxEmitters) {
        const BspMetaEntity& e = emitter.entity;
        if (!e.visible) {
            // Hiding drops the running particles and re-arms the burst, so showing the entity
            // again fires it anew. The loaded effect is kept.
            emitter.instance.Reset();
            emitter.started = false;
            continue;
        }
        if (e.assetPath.empty()) continue;
        if (!emitter.loadAttempted) {
            // Set before the attempt, so a failed load is logged once and not repeated on every
            // step.
            emitter.loadAttempted = true;
            if (!emitter.resolvedPath.empty()) {
                const std::string path = emitter.resolvedPath.generic_string();
                std::string error;
                emitter.effect = LoadEffect(path, &error);
                if (!emitter.effect.loaded)
                    AppendTextureLog("[VHBSP] meta pfx load failed: '" + path + "' err='" + error + "'");
            } else {
                AppendTextureLog("[VHBSP] meta pfx missing: raw='" + e.assetPath + "'");
            }
        }
        if (!emitter.effect.loaded) continue;

        Vec3 position{e.pos.x + e.offset.x, e.pos.y + e.offset.y, e.pos.z + e.offset.z};
        (zUp ? position.z : position.y) += e.yOffset;
        // Degrees to radians. Yaw 0 faces +z with y up and +y with z up; yaw 90 gives +x and -x in
        // turn.
        const float a = e.yawDeg * 0.017453292f;
        const Vec3 direction = zUp ? Vec3{-std::sin(a), std::cos(a), 0.0f} : Vec3{std::sin(a), 0.0f, std::cos(a)};
        const std::string kind = ToLowerAscii(e.kind);
        const bool rateOnly = kind == "pfx_rate";
        const bool burstOnly = kind == "pfx_burst";

        // "pfx_rate" never bursts and "pfx_burst" never steps; any other kind does both, the burst
        // coming first.
        if (!rateOnly && !emitter.started) {
            if (g_pfxCalls && g_pfxCalls->burst)
                g_pfxCalls->burst(device, emitter.effect, position, direction, up, &emitter.feedback);
            else
                SpawnPfxBurst(device, emitter.effect, position, direction, up, &emitter.feedback);
            emitter.started = true;
        }
        if (validStep && !burstOnly) {
            if (g_pfxCalls && g_pfxCalls->step)
                g_pfxCalls->step(device, emitter.effect, dt, position, direction, up, emitter.instance,
                                 &emitter.feedback);
            else
                StepPfxEmitters(device, emitter.effect, dt, position, direction, up, emitter.instance,
                                &emitter.feedback);
        }
    }
}

void BspScene::UpdateSkinnedProps(float dt) {
    BspScopeTimer timer("BspScene.UpdateSkinnedProps");
    // Written as a negated comparison so that NaN is turned away too.
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    for (SkinnedProp& skinned : skinnedProps)
        if (skinned.mesh) skinned.mesh->AdvanceTime(dt);
}
