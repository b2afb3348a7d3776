/*
 * Moves the settings between typed fields and their JSON document. VisitFields is the table both
 * directions share: readFromJson fills the fields from the document and writeToJson copies them
 * back, so a changed field does not show in the document until that call. load and save add the
 * file step on either side. PersistSettings saves the process-wide instance through the run-only
 * layer, which keeps values meant for this run out of the file.
 */
#include "app/settings.h"

#include <type_traits>

#include "app/run_only_settings.h"
#include "core/log.h"

namespace Game {

namespace {

// The one list of typed keys: each with its field and the value a missing or
// unusable key reads as. Reading and writing both walk it in this order.
template <class Visit>
void VisitFields(Settings& s, Visit&& visit) {
    using Strings = std::vector<std::string>;
    // To add a setting, add a line here and a field in the class; reading and writing then both
    // pick it up. The defaults here serve a key that cannot be read, while the initializers in the
    // class serve an object that was never read, so apart from the window size a change to one
    // belongs in the other too.
    visit("windowWidth", s.windowWidth, 800);
    visit("windowHeight", s.windowHeight, 600);
    visit("videoMode", s.videoMode, 2);
    visit("msaaSamples", s.msaaSamples, 0);
    visit("masterVolume", s.masterVolume, 1.0f);
    visit("musicVolume", s.musicVolume, 1.0f);
    visit("sfxVolume", s.sfxVolume, 1.0f);
    visit("vSync", s.vSync, true);
    visit("targetFPS", s.targetFPS, 60);
    // std::string is spelled out because a bare literal would reach the visitor as a character
    // array and not as the field's type.
    visit("logFile", s.logFile, std::string("VantaHollow_Log.txt"));
    visit("assetPacks", s.assetPacks, Strings{});
    visit("textureQuality", s.textureQuality, std::string("high"));
    visit("textureDistanceLodEnabled", s.textureDistanceLodEnabled, false);
    visit("textureDistanceNear", s.textureDistanceNear, 12.0f);
    visit("textureDistanceFar", s.textureDistanceFar, 40.0f);
    visit("propMeshLodHysteresis", s.propMeshLodHysteresis, 0.75f);
    visit("propMeshLodDebug", s.propMeshLodDebug, false);
    visit("propMeshLodDebugMinIntervalSeconds", s.propMeshLodDebugMinIntervalSeconds, 1.0f);
    visit("textureBuildPbrEnabled", s.textureBuildPbrEnabled, true);
    visit("textureBuildGeneratePbrIfMissing", s.textureBuildGeneratePbrIfMissing, false);
    visit("textureBuildGenerateAlbedoIfMissing", s.textureBuildGenerateAlbedoIfMissing, false);
    visit("textureBuildGenerateNormalIfMissing", s.textureBuildGenerateNormalIfMissing, false);
    visit("textureBuildGenerateEmissiveIfMissing", s.textureBuildGenerateEmissiveIfMissing, false);
    visit("blobShadowsEnabled", s.blobShadowsEnabled, true);
    visit("blobShadowRadius", s.blobShadowRadius, 0.85f);
    visit("blobShadowOpacity", s.blobShadowOpacity, 0.55f);
    visit("propBlobShadowsEnabled", s.propBlobShadowsEnabled, true);
    visit("propBlobShadowRadiusScale", s.propBlobShadowRadiusScale, 0.8f);
    visit("propBlobShadowOpacity", s.propBlobShadowOpacity, 0.45f);
    visit("blobShadowLift", s.blobShadowLift, 0.02f);
    visit("shadowMapEnabled", s.shadowMapEnabled, true);
    visit("shadowMapSize", s.shadowMapSize, 1024);
    visit("shadowStrength", s.shadowStrength, 0.65f);
    visit("shadowDepthBias", s.shadowDepthBias, 0.0025f);
    visit("propAlphaTestEnabled", s.propAlphaTestEnabled, false);
    visit("propOcclusionCullEnabled", s.propOcclusionCullEnabled, false);
    visit("propOcclusionCullMinScreenArea", s.propOcclusionCullMinScreenArea, 0.08f);
    visit("propOcclusionCullDepthBias", s.propOcclusionCullDepthBias, 0.03f);
    visit("worldOcclusionCullEnabled", s.worldOcclusionCullEnabled, false);
    visit("worldOcclusionCullMinScreenArea", s.worldOcclusionCullMinScreenArea, 0.12f);
    visit("worldOcclusionCullDepthBias", s.worldOcclusionCullDepthBias, 0.03f);
    visit("preferGpuOcclusion", s.preferGpuOcclusion, true);
    visit("gpuOcclusionQueriesEnabled", s.gpuOcclusionQueriesEnabled, true);
    visit("shadeAmbient", s.shadeAmbient, 0.55f);
    visit("shadeDiffuse", s.shadeDiffuse, 1.0f);
    // The three default components do not form a unit vector: the length of (-1, -0.35, -0.25) is
    // about 1.09, so code that needs a unit direction has to normalize it.
    visit("shadowLightDirUp", s.shadowLightDirUp, -1.0f);
    visit("shadowLightDirFwd", s.shadowLightDirFwd, -0.35f);
    visit("shadowLightDirRight", s.shadowLightDirRight, -0.25f);
    visit("shadowOrthoHalfSize", s.shadowOrthoHalfSize, 30.0f);
    visit("shadowDistance", s.shadowDistance, 60.0f);
    visit("shadowFocusAhead", s.shadowFocusAhead, 0.0f);
    visit("shadowCenterOffsetRight", s.shadowCenterOffsetRight, 0.0f);
    visit("shadowCenterOffsetUp", s.shadowCenterOffsetUp, 0.0f);
    visit("debugShowShadowMap", s.debugShowShadowMap, false);
    visit("debugShadowMapOverlaySize", s.debugShadowMapOverlaySize, 256);
    visit("debugShadowTestScene", s.debugShadowTestScene, false);
}

// A NaN fails both comparisons and stays NaN, as the renderer expects.
void Clamp(float& v, float lo, float hi) {
    if (v < lo)
        v = lo;
    else if (v > hi)
        v = hi;
}

}  // namespace

bool Settings::load(const char* path) {
    if (!loadFromFile(path)) return false;
    readFromJson();
    return true;
}

void Settings::readFromJson() {
    // The lambda is generic because the fields are ints, floats, bools, strings and a list. auto&
    // binds the member itself, so the assignment lands in this object.
    VisitFields(*this,
                [this](const char* key, auto& field, const auto& readDefault) { field = get(key, readDefault); });
    // Runs after the walk, as the walk would replace clamped values. Only the fields change: 1.5
    // in the file reads as 1.0, and the document keeps 1.5 until writeToJson stores the field.
    Clamp(propOcclusionCullMinScreenArea, 0.0f, 1.0f);
    Clamp(worldOcclusionCullMinScreenArea, 0.0f, 1.0f);
    // The depth biases have a tighter upper bound: 0.4 becomes 0.25 and -0.1 becomes 0.
    Clamp(propOcclusionCullDepthBias, 0.0f, 0.25f);
    Clamp(worldOcclusionCullDepthBias, 0.0f, 0.25f);
}

void Settings::writeToJson() {
    // The default goes unused here: a field is written even when it equals its default, so a key
    // the file lacked appears after a save.
    VisitFields(*this, [this](const char* key, auto& field, const auto&) {
        using Field = std::remove_cvref_t<decltype(field)>;
        // An empty list is not written, so an existing assetPacks member (even one
        // that failed to read) stays as the user wrote it.
        if constexpr (std::is_same_v<Field, std::vector<std::string>>) {
            // Ends the visit for this key only; the walk goes on with textureQuality. The if
            // constexpr around it is needed because field.empty() would not compile for an int or
            // a float.
            if (field.empty()) return;
        }
        set(key, field);
    });
}

bool Settings::save(const char* path) {
    // Takes the fields as they stand, run-only values included. PersistSettings is the route that
    // puts the user's values back first.
    writeToJson();
    return saveToFile(path);
}

Settings& GetSettings() {
    // Built on the first call, so code that runs during static initialization can use it too.
    // Until it is overwritten or read from a document, its window size is 0 by 0.
    static Settings settings;
    return settings;
}

void PersistSettings() {
    constexpr const char* kPath = "game_settings.json";
    // A failure ends in the log and is not returned, so callers cannot react to it.
    if (!SaveSettingsWithoutRunOnlyValues(GetSettings(), kPath))
        VYR_LogError("Failed to persist game settings to %s", kPath);
}

}  // namespace Game
