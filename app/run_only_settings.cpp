/*
 * Lets a setting change for this run without the change reaching the saved file. SetRunOnlySetting
 * notes what the document held and then overwrites it; saving puts the noted values back into a
 * copy and writes that copy. The note has to come before the write, or the run's own value would
 * be recorded as the user's.
 */
#include "app/run_only_settings.h"

#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/settings.h"

namespace Game {
namespace {

// Key -> the member's value before its first run-only change; empty when the
// document had no such member.
std::map<std::string, std::optional<nlohmann::json>, std::less<>>& Originals() {
    static std::map<std::string, std::optional<nlohmann::json>, std::less<>> originals;
    return originals;
}

void Remember(const Settings& settings, std::string_view key) {
    auto& originals = Originals();
    // Only the first change is noted: if windowWidth goes from 800 to 1920 and then to 2560, the
    // note stays at 800.
    if (originals.find(key) != originals.end()) return;
    std::optional<nlohmann::json> original;
    const nlohmann::json& doc = settings.document();
    if (doc.is_object()) {
        auto it = doc.find(std::string(key));
        if (it != doc.end()) original = *it;
    }
    originals.emplace(std::string(key), std::move(original));
}

}  // namespace

void SetRunOnlySetting(Settings& settings, std::string_view key, const std::string& value) {
    Remember(settings, key);
    settings.set(key, value);
}

void SetRunOnlySetting(Settings& settings, std::string_view key, int value) {
    Remember(settings, key);
    settings.set(key, value);
}

void ReleaseRunOnlySetting(std::string_view key) {
    auto& originals = Originals();
    if (const auto it = originals.find(key); it != originals.end()) originals.erase(it);
}

bool SaveSettingsWithoutRunOnlyValues(const Settings& settings, const char* path) {
    // The copy keeps the original's refusal to overwrite a file that failed to
    // parse.
    Settings copy = settings;
    // The typed fields go into the document before the originals do; the other way round, the
    // windowWidth field would overwrite the restored value.
    copy.writeToJson();
    nlohmann::json& doc = copy.document();
    for (const auto& [key, original] : Originals()) {
        // A member that was JSON null still counts as a value and is written back as null.
        if (original)
            doc[key] = *original;
        else
            doc.erase(key);
    }
    return copy.saveToFile(path);
}

void ClearRunOnlySettings() { Originals().clear(); }

}  // namespace Game
