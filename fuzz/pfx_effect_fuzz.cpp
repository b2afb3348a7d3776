// Particle effect files: loaded from a file as the level scene loads them;
// every failure must come with one of the loader's texts, and every accepted
// emitter must hold the ranges the loader promises.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "render3d/pfx_effect.h"

namespace {

bool Unit(float v) { return v >= 0.0f && v <= 1.0f; }
bool UnitKey(const PfxColorKey& k) { return Unit(k.t) && Unit(k.r) && Unit(k.g) && Unit(k.b) && Unit(k.a); }
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = vh::fuzz::WriteScratchFile("effect.pfx.json", data, size);
    std::string error;
    const PfxEffect effect = LoadPfxEffect(path, &error);
    if (!effect.loaded) {
        if (!StartsWith(error, "Failed to read file: ") && !StartsWith(error, "JSON parse error: ") &&
            error != "PFX root is not an object" && error != "PFX missing 'emitters' array" &&
            !StartsWith(error, "PFX type error: "))
            __builtin_trap();
        return 0;
    }
    if (!error.empty()) __builtin_trap();
    if (effect.soundMode != "loop" && effect.soundMode != "once" && !effect.soundMode.empty()) __builtin_trap();
    for (const PfxEmitter& e : effect.emitters) {
        if (e.maxAlive < 0 || !(e.warmupSeconds >= 0) || !(e.burstPeriod >= 0) || !(e.radius >= 0)) __builtin_trap();
        for (float x : e.extents)
            if (!(x >= 0)) __builtin_trap();
        if (!Unit(e.bounce) || !Unit(e.friction) || !(e.subSizeScale >= 0) || !(e.subDrag >= 0)) __builtin_trap();
        if (!UnitKey(e.colorStart) || !UnitKey(e.colorEnd) || !UnitKey(e.colorMid1) || !UnitKey(e.colorMid2))
            __builtin_trap();
    }
    return 0;
}
