#pragma once
// Game::Settings: the typed record of "game_settings.json" over its JSON
// document. Keys the record does not know stay in the document untouched and
// are read by their users through Json::Object::get; the file is written with
// every key in byte-wise sorted order.

#include <string>
#include <vector>

#include "core/json_document.h"

namespace Game {

class Settings : public Json::Object {
public:
    // Every field takes its constructor value, which differs from the value
    // readFromJson uses for a missing key only for the window size (0 by 0 here,
    // 800 by 600 there).
    Settings() = default;

    // loadFromFile, then readFromJson when it succeeds; on failure the fields
    // are left as they are.
    bool load(const char* path);
    // Reads every field from the document: a missing key or a value of the wrong
    // type gives the field's default; four occlusion values are clamped.
    void readFromJson();
    // Writes every field into the document; assetPacks only when not empty.
    void writeToJson();
    // writeToJson, then saveToFile.
    bool save(const char* path);

    int windowWidth = 0;
    int windowHeight = 0;
    int videoMode = 2;  // 0 windowed, anything else borderless full screen
    int msaaSamples = 0;
    float masterVolume = 1.0f;  // 0..1, times 128 for the platform
    float musicVolume = 1.0f;
    float sfxVolume = 1.0f;
    bool vSync = true;
    int targetFPS = 60;
    bool blobShadowsEnabled = true;
    float blobShadowRadius = 0.85f;
    float blobShadowOpacity = 0.55f;
    bool propBlobShadowsEnabled = true;
    float propBlobShadowRadiusScale = 0.8f;
    float propBlobShadowOpacity = 0.45f;
    float blobShadowLift = 0.02f;
    bool shadowMapEnabled = true;
    int shadowMapSize = 1024;
    float shadowStrength = 0.65f;
    float shadowDepthBias = 0.0025f;
    bool propAlphaTestEnabled = false;
    bool propOcclusionCullEnabled = false;
    float propOcclusionCullMinScreenArea = 0.08f;  // clamped to [0, 1]
    float propOcclusionCullDepthBias = 0.03f;      // clamped to [0, 0.25]
    bool worldOcclusionCullEnabled = false;
    float worldOcclusionCullMinScreenArea = 0.12f;  // clamped to [0, 1]
    float worldOcclusionCullDepthBias = 0.03f;      // clamped to [0, 0.25]
    bool preferGpuOcclusion = true;
    bool gpuOcclusionQueriesEnabled = true;
    float shadeAmbient = 0.55f;
    float shadeDiffuse = 1.0f;
    float shadowLightDirUp = -1.0f;
    float shadowLightDirFwd = -0.35f;
    float shadowLightDirRight = -0.25f;
    float shadowOrthoHalfSize = 30.0f;
    float shadowDistance = 60.0f;
    float shadowFocusAhead = 0.0f;
    float shadowCenterOffsetRight = 0.0f;
    float shadowCenterOffsetUp = 0.0f;
    bool debugShowShadowMap = false;
    int debugShadowMapOverlaySize = 256;
    bool debugShadowTestScene = false;
    std::string logFile = "VantaHollow_Log.txt";
    std::vector<std::string> assetPacks;
    std::string textureQuality = "high";
    bool textureDistanceLodEnabled = false;
    float textureDistanceNear = 12.0f;
    float textureDistanceFar = 40.0f;
    float propMeshLodHysteresis = 0.75f;
    bool propMeshLodDebug = false;
    float propMeshLodDebugMinIntervalSeconds = 1.0f;
    bool textureBuildPbrEnabled = true;
    bool textureBuildGeneratePbrIfMissing = false;
    bool textureBuildGenerateAlbedoIfMissing = false;
    bool textureBuildGenerateNormalIfMissing = false;
    bool textureBuildGenerateEmissiveIfMissing = false;
};

// The process's one settings instance; the application core overwrites it with
// the settings the program entry loaded.
Settings& GetSettings();

// Saves the global settings to "game_settings.json" in the current directory
// (the settings file's folder); logs a failure.
void PersistSettings();

}  // namespace Game
