#pragma once
// The program entry: finds "game_settings.json" and makes its folder the
// current directory (every relative path of the run starts there), opens the
// log, loads or writes the settings, applies --bytecode, and runs the
// application with the program's five callbacks.
//
// Exit codes: 0 normal run, 1 after a fatal error, -1 initialisation failed,
// -2 editor mode without an active PhysX backend (the process reports the last
// two as 255 and 254).

#include <functional>
#include <string>
#include <string_view>

#include "app/app_core.h"

namespace Game {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitInitFailed = -1;
inline constexpr int kExitEditorPhysicsMissing = -2;

struct SettingsLocation {
    std::string settingsPath = "game_settings.json";  // relative until found
    std::string settingsFolder;                       // empty, or a folder ending in a separator
};

// Whether a file (or folder) exists at path, relative to the current folder
// when not absolute.
using PathExists = std::function<bool(const std::string& path)>;

// The executable's folder up to and including its last separator ("/" or
// "\\", whichever comes later); empty when the path has none.
std::string ExecutableFolder(std::string_view exePath);

// Where the settings file is, in this order: the parent of a build folder
// (named exactly "Debug", "debug", "Release" or "release"); the executable's
// folder; the current folder; the executable's folder and its five nearest
// ancestors. Without an executable path only the current folder counts.
SettingsLocation FindSettingsFile(std::string_view exePath, const PathExists& exists);

// True when the path's file name, lower-cased byte by byte, is "brackwenedit"
// or "brackwenedit.exe".
bool isEditorExecutable(std::string_view exePath);

// The value after the first "--bytecode" among argv[1..]; empty when there is
// none or the option is the last argument.
std::string FindBytecodeArgument(int argc, char** argv);

// The running executable's full path; empty when it cannot be read.
std::string ExecutablePath();

// The callbacks the program installs.
int onAppInit(void** userData, int argc, char** argv);
int onAppUpdate(void* userData, UILayer* layer, float dt);
void onAppRender(void* userData, UILayer* layer);
bool onAppEvent(void* userData, UILayer* layer, VYR_Event* event);
void onAppShutdown(void* userData, UILayer* layer);
AppCallbacks MakeAppCallbacks();

// The whole program; returns the exit code.
int ProgramMain(int argc, char** argv);

}  // namespace Game
