#pragma once
// Settings values that hold for this run only: the --bytecode override and the
// screen size that full-screen mode puts into windowWidth and windowHeight.
// Everything in the engine reads them as ordinary settings, but the user's
// settings file is the user's data: a save writes back the value the key had
// before its first run-only change, or leaves the key out when it had none.
//
// The record of original values is process-wide (keyed by name, so it follows
// the settings when the application copies them into the global instance).
// Main thread only.

#include <string>
#include <string_view>

namespace Game {

class Settings;

// Sets the document member key for this run (a JSON string or number).
void SetRunOnlySetting(Settings& settings, std::string_view key, const std::string& value);
void SetRunOnlySetting(Settings& settings, std::string_view key, int value);

// Gives the key back to the user: later saves write its current value, as for
// any other key. Nothing when the key is not run-only.
void ReleaseRunOnlySetting(std::string_view key);

// As Settings::save, but with the user's own values for the run-only keys;
// settings itself is left as it is.
bool SaveSettingsWithoutRunOnlyValues(const Settings& settings, const char* path);

// Forgets every run-only key (tests).
void ClearRunOnlySettings();

}  // namespace Game
