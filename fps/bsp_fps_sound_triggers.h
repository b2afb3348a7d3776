#pragma once
// "play_sound" trigger volumes: payload options, the asset check, and the
// sound's start on entry and stop on exit with their "sound." notifications.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "bspscene/bsp_meta.h"
#include "fps/bsp_fps_session.h"

namespace BrackwenFrameWork {

// "k=v;k=v": keys trimmed and lower-cased, values trimmed; pieces without "="
// or with an empty key are ignored; a later key replaces an earlier one.
std::map<std::string, std::string> ParseKeyValuePayload(std::string_view text);
// "1", "true", "yes", "on" / "0", "false", "no", "off" in any case; else fallback.
bool ParseBoolWord(std::string_view text, bool fallback);
// A ".wav" or ".mp3" under "assets/" or "vhads://", in any case and with either
// slash.
bool IsSoundAssetPath(std::string_view text);

// The standard library's decimal conversions as the level options use them:
// leading white space, then the longest valid prefix in the C locale. They
// throw std::invalid_argument ("invalid stoi argument", ...) or
// std::out_of_range ("stoi argument out of range", ...).
int ParseOptionInt(const std::string& text);
double ParseOptionDouble(const std::string& text);
float ParseOptionFloat(const std::string& text);

// Both may throw the conversion errors above for malformed options.
void BspFpsSoundTriggerEnter(const std::string& name, const std::string& sender, const BspMetaEntity& entity,
                             BspFpsTriggerState& state);
void BspFpsSoundTriggerExit(const std::string& name, const std::string& sender, const BspMetaEntity& entity,
                            BspFpsTriggerState& state);

// Test-only: replaces the sound calls of the sound triggers (null restores
// the application's registries).
struct BspFpsSoundCalls {
    int64_t (*load)(const char* path) = nullptr;
    void (*play)(int64_t id, int loops, int volume, float pitch) = nullptr;
    void (*stop)(int64_t id) = nullptr;
};
void SetBspFpsSoundCallsForTesting(const BspFpsSoundCalls* calls);

}  // namespace BrackwenFrameWork
