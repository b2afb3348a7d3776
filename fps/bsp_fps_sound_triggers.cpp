/*
 * Turns the text options of a sound trigger into a played sound and reports each outcome as a
 * notification. Entering parses the payload, checks the asset and cooldown, reads loops, volume
 * and pitch, then loads the sound if needed and plays it. Leaving parses the payload again and
 * decides whether to stop it. The two share the volume's BspFpsTriggerState: entry leaves the
 * sound id, the cooldown and the default stop choice there, and exit reads the id and the choice.
 * Number options go through one converter, whose exceptions pass through to the caller.
 */
#include "fps/bsp_fps_sound_triggers.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "app/sound_registry.h"
#include "core/ascii_text.h"
#include "fps/bsp_fps_triggers.h"

namespace BrackwenFrameWork {

using vh::core::ToLowerAscii;

namespace {

// Only the pointer is kept, so the table must outlive its use. Each wrapper below tests its own
// member, so a table may replace some calls and leave the others to the application.
const BspFpsSoundCalls* g_soundCalls = nullptr;

int64_t LoadTriggerSound(const char* path) {
    return g_soundCalls && g_soundCalls->load ? g_soundCalls->load(path) : Game::LoadSound(path);
}
void PlayTriggerSound(int64_t id, int loops, int volume, float pitch) {
    if (g_soundCalls && g_soundCalls->play)
        g_soundCalls->play(id, loops, volume, pitch);
    else
        Game::PlaySoundById(id, loops, volume, pitch);
}
void StopTriggerSound(int64_t id) {
    if (g_soundCalls && g_soundCalls->stop)
        g_soundCalls->stop(id);
    else
        Game::StopSoundById(id);
}

// Level files parse the same whatever locale the game runs in.
locale_t CLocale() {
    // Created on the first call and kept for the life of the process; it is not freed.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// Takes the longest valid prefix: "12abc" gives 12, while "abc" converts nothing and throws
// std::invalid_argument. The what text becomes part of the exception message.
template <typename T, typename Convert>
T ConvertOption(const std::string& text, const char* what, Convert convert) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // The strto functions set errno on failure but don't clear it on success, so an old ERANGE
    // would make a good number throw.
    errno = 0;
    const auto value = convert(begin, &end);
    // Saved at once, before other library calls can change errno.
    const int error = errno;
    if (end == begin) throw std::invalid_argument(std::string("invalid ") + what + " argument");
    if (error == ERANGE) throw std::out_of_range(std::string(what) + " argument out of range");
    // strtol returns a long, which can be wider than int: where it has 64 bits, 3000000000
    // converts without ERANGE and is caught only here.
    if constexpr (std::is_same_v<T, int>) {
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            throw std::out_of_range(std::string(what) + " argument out of range");
    }
    return static_cast<T>(value);
}

// An option that is present wins even when blank, so "soundAsset=" gives an empty path and does
// not fall back to the entity's own field.
std::string SoundAssetOf(const BspMetaEntity& entity, const std::map<std::string, std::string>& options) {
    const auto it = options.find("soundasset");
    return it != options.end() ? TrimAscii(it->second) : TrimAscii(entity.soundAsset);
}

}  // namespace

void SetBspFpsSoundCallsForTesting(const BspFpsSoundCalls* calls) { g_soundCalls = calls; }

int ParseOptionInt(const std::string& text) {
    return ConvertOption<int>(text, "stoi", [](const char* s, char** e) { return strtol_l(s, e, 10, CLocale()); });
}
double ParseOptionDouble(const std::string& text) {
    return ConvertOption<double>(text, "stod", [](const char* s, char** e) { return strtod_l(s, e, CLocale()); });
}
float ParseOptionFloat(const std::string& text) {
    return ConvertOption<float>(text, "stof", [](const char* s, char** e) { return strtof_l(s, e, CLocale()); });
}

std::map<std::string, std::string> ParseKeyValuePayload(std::string_view text) {
    std::map<std::string, std::string> options;
    size_t start = 0;
    // start may equal the size, for empty text or after a trailing ";"; that last empty piece has
    // no "=" and is skipped. The next start is then past the end, which stops the loop.
    while (start <= text.size()) {
        size_t stop = text.find(';', start);
        if (stop == std::string_view::npos) stop = text.size();
        const std::string_view piece = text.substr(start, stop - start);
        // Splits at the first "=", so "a=b=c" stores "b=c" under "a".
        const size_t eq = piece.find('=');
        if (eq != std::string_view::npos) {
            std::string key = ToLowerAscii(TrimAscii(piece.substr(0, eq)));
            if (!key.empty()) options[std::move(key)] = TrimAscii(piece.substr(eq + 1));
        }
        start = stop + 1;
    }
    return options;
}

bool ParseBoolWord(std::string_view text, bool fallback) {
    const std::string word = ToLowerAscii(TrimAscii(text));
    if (word == "1" || word == "true" || word == "yes" || word == "on") return true;
    if (word == "0" || word == "false" || word == "no" || word == "off") return false;
    return fallback;
}

bool IsSoundAssetPath(std::string_view text) {
    std::string path = ToLowerAscii(TrimAscii(text));
    if (path.empty()) return false;
    // Slashes and case are changed in this copy only: "Assets\Door.WAV" passes as
    // "assets/door.wav", but the caller goes on to load the path as written.
    for (char& c : path)
        if (c == '\\') c = '/';
    const bool folder = path.starts_with("vhads://") || path.starts_with("assets/");
    return folder && (path.ends_with(".wav") || path.ends_with(".mp3"));
}

// The options are all parsed before anything is loaded or played, so a malformed number throws
// with the state unchanged and no sound started.
void BspFpsSoundTriggerEnter(const std::string& name, const std::string& sender, const BspMetaEntity& entity,
                             BspFpsTriggerState& state) {
    const auto options = ParseKeyValuePayload(entity.triggerPayload);
    const std::string asset = SoundAssetOf(entity, options);
    if (asset.empty()) {
        PostSessionNotification("sound.play.failed", sender, "trigger=" + name + ";reason=missing_soundAsset");
        return;
    }
    if (!IsSoundAssetPath(asset)) {
        PostSessionNotification("sound.play.failed", sender,
                                "trigger=" + name + ";soundAsset=" + asset + ";reason=invalid_asset");
        return;
    }
    if (state.cooldown > 0.0f) {
        PostSessionNotification("sound.play.failed", sender, "trigger=" + name + ";reason=cooldown");
        return;
    }

    // "loops" takes precedence and "loop" is then not read. A true "loop" gives -1, anything else
    // 0.
    int loops = 0;
    if (const auto it = options.find("loops"); it != options.end())
        loops = ParseOptionInt(it->second);
    else if (const auto loop = options.find("loop"); loop != options.end())
        loops = ParseBoolWord(loop->second, false) ? -1 : 0;

    int volume = 128;
    if (const auto it = options.find("volume128"); it != options.end()) {
        volume = ParseOptionInt(it->second);
    } else if (const auto v = options.find("volume"); v != options.end()) {
        const double value = ParseOptionDouble(v->second);
        // A NaN volume has no level to round to; it keeps the default.
        if (!std::isnan(value)) {
            // Values up to 1 are a fraction of full volume, larger ones a level: 0.5 gives 64 and
            // 1 gives 128, but 64 stays 64. Clamping before the cast matters because converting an
            // infinite or huge double to int is undefined.
            const double scaled = value <= 1.0 ? std::clamp(value, 0.0, 1.0) * 128.0 : value;
            volume = static_cast<int>(std::round(std::clamp(scaled, -1.0, 129.0)));
        }
    }
    // Also bounds "volume128", which arrives unclamped: 300 becomes 128 and -5 becomes 0.
    volume = std::clamp(volume, 0, 128);

    float pitch = 1.0f;
    if (const auto it = options.find("pitch"); it != options.end()) {
        pitch = ParseOptionFloat(it->second);
        // strtof accepts "nan" and "inf". NaN would pass through the clamp below unchanged, so it
        // is replaced first.
        if (!std::isfinite(pitch)) pitch = 1.0f;
    }
    pitch = std::clamp(pitch, 0.25f, 4.0f);

    // The id stays in the state, so later entries reuse the loaded sound. After a failed load it
    // is still negative and the next entry tries again.
    if (state.soundId < 0) state.soundId = LoadTriggerSound(asset.c_str());
    if (state.soundId < 0) {
        PostSessionNotification("sound.play.failed", sender,
                                "trigger=" + name + ";soundAsset=" + asset + ";reason=load_failed");
        return;
    }
    PlayTriggerSound(state.soundId, loops, volume, pitch);
    // A sound played once is left to finish after the player leaves; a repeating one is stopped on
    // exit unless the payload says otherwise.
    state.stopOnExit = loops != 0;

    PostSessionNotification("sound.trigger.enter", sender, "trigger=" + name + ";soundAsset=" + asset);
    char pitchText[64];
    std::snprintf(pitchText, sizeof pitchText, "%f", static_cast<double>(pitch));
    PostSessionNotification("sound.play.started", sender,
                            "trigger=" + name + ";soundAsset=" + asset + ";loops=" + std::to_string(loops) +
                                ";volume128=" + std::to_string(volume) + ";pitch=" + pitchText);
    // Reached only once the sound was played, so a refused or failed entry starts no cooldown.
    // Milliseconds become seconds: 250 gives 0.25.
    if (entity.soundCooldownMs > 0) state.cooldown = static_cast<float>(entity.soundCooldownMs / 1000.0);
}

void BspFpsSoundTriggerExit(const std::string& name, const std::string& sender, const BspMetaEntity& entity,
                            BspFpsTriggerState& state) {
    const auto options = ParseKeyValuePayload(entity.triggerPayload);
    const std::string asset = SoundAssetOf(entity, options);
    const auto option = options.find("stoponexit");
    // An unrecognised word keeps the choice made on entry, just as a missing option does.
    const bool stop = option != options.end() ? ParseBoolWord(option->second, state.stopOnExit) : state.stopOnExit;
    if (stop && state.soundId >= 0) StopTriggerSound(state.soundId);
    // Reset so that the choice doesn't outlast this visit: an entry refused during the cooldown
    // returns before setting it. The sound id is kept, so the sound stays loaded for the next
    // entry.
    state.stopOnExit = false;
    PostSessionNotification("sound.trigger.exit", sender, "trigger=" + name + ";soundAsset=" + asset);
    PostSessionNotification(
        "sound.play.completed", sender,
        "trigger=" + name + ";soundAsset=" + asset + ";reason=exit;stopped=" + (stop ? "true" : "false"));
}

}  // namespace BrackwenFrameWork
