/*
 * Takes the process from its first instruction to its exit code. The executable's path decides
 * where the settings are looked for, and that result decides the current directory and the first
 * log file; only then are settings read, overridden and handed to the application. From there
 * control comes back through five small callbacks, which forward to the single game layer and also
 * drive the 2D entities and screen effects. The steps in ProgramMain build on each other, so their
 * order is part of the behaviour.
 */
#include "game/program_entry.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

#include <sys/stat.h>

#include "app/run_only_settings.h"
#include "framework2d/entity2d.h"
#include "framework2d/screen_effects.h"
#include "game/game_layer.h"
#include "physics/physics_backend.h"
#include "platform/vyr_platform.h"

namespace Game {
namespace {

constexpr const char* kSettingsName = "game_settings.json";
constexpr const char* kLogName = "VantaHollow_Log.txt";
constexpr int kAncestorWalk = 6;  // the executable's folder and five ancestors

// Both kinds of separator count, so "C:/a\b.exe" gives 4. The npos tests are needed because npos
// is the largest size_t and would win the std::max.
size_t LastSeparator(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t backslash = path.rfind('\\');
    if (slash == std::string_view::npos) return backslash;
    if (backslash == std::string_view::npos) return slash;
    return std::max(slash, backslash);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A root such as "/" becomes empty, which is what ends the ancestor walk in FindSettingsFile.
std::string StripTrailingSeparators(std::string folder) {
    while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
    return folder;
}

bool RealPathExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// True when both paths name one existing file. The log stays open for
// writing, so "switching" to it would empty the file under its own feet.
bool SameFile(const std::string& a, const std::string& b) {
    // With an error code the comparison does not throw; a log file that does not exist yet simply
    // counts as a different one.
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

void SwitchLogFile(const Settings& settings, const std::string& settingsPath, const std::string& openLog) {
    try {
        const std::string logFile = settings.logFile;
        if (logFile.empty() || SameFile(logFile, openLog)) return;
        // Opening for writing proves the path usable before the log moves there, and also creates
        // or empties the file. If it fails, logging stays with the file already open.
        std::FILE* probe = std::fopen(logFile.c_str(), "w");
        if (!probe) return;
        std::fclose(probe);
        VYR_SetLogFile(logFile.c_str());
        VYR_Log("Switched log file to %s", logFile.c_str());
    } catch (...) {
        VYR_LogError("Failed to parse %s for logFile override", settingsPath.c_str());
    }
}

}  // namespace

std::string ExecutableFolder(std::string_view exePath) {
    const size_t sep = LastSeparator(exePath);
    if (sep == std::string_view::npos) return {};
    return std::string(exePath.substr(0, sep + 1));
}

SettingsLocation FindSettingsFile(std::string_view exePath, const PathExists& exists) {
    SettingsLocation found;
    const std::string exeDir = ExecutableFolder(exePath);
    if (exeDir.empty()) return found;
    auto take = [&](const std::string& folder) {
        found.settingsPath = folder + kSettingsName;
        found.settingsFolder = folder;
    };

    // For "/g/Release/" the trimmed path is "/g/Release", which splits into "Release" and "/g/".
    // Without the trim the last separator would be the final character and the name would come out
    // empty.
    const std::string trimmed = StripTrailingSeparators(exeDir);
    std::string dirName;
    std::string parentDir;
    if (const size_t sep = LastSeparator(trimmed); sep != std::string::npos) {
        dirName = trimmed.substr(sep + 1);
        parentDir = trimmed.substr(0, sep + 1);
    }
    const bool buildFolder = dirName == "Debug" || dirName == "debug" || dirName == "Release" || dirName == "release";
    if (buildFolder && !parentDir.empty() && exists(parentDir + kSettingsName)) {
        take(parentDir);
        return found;
    }
    if (exists(exeDir + kSettingsName)) {
        take(exeDir);
        return found;
    }
    // A hit here keeps the default result: a relative path and an empty folder, so ProgramMain
    // leaves the current directory alone.
    if (exists(kSettingsName)) return found;

    std::string folder = exeDir;
    // Each pass cuts one folder: "/a/b/" is followed by "/a/", then "/", whose stripped form has
    // no separator and ends the loop early. The first pass repeats the executable's own folder,
    // which leaves five for ancestors.
    for (int i = 0; i < kAncestorWalk; ++i) {
        if (exists(folder + kSettingsName)) {
            take(folder);
            return found;
        }
        const std::string stripped = StripTrailingSeparators(folder);
        const size_t sep = LastSeparator(stripped);
        if (sep == std::string::npos) break;
        folder = stripped.substr(0, sep + 1);
    }
    return found;
}

bool isEditorExecutable(std::string_view exePath) {
    if (exePath.empty()) return false;
    const size_t sep = LastSeparator(exePath);
    std::string name(sep == std::string_view::npos ? exePath : exePath.substr(sep + 1));
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "brackwenedit" || name == "brackwenedit.exe";
}

std::string FindBytecodeArgument(int argc, char** argv) {
    if (!argv) return {};
    // The bound i + 1 < argc guarantees a following argument. It is taken as it stands, even if it
    // looks like an option, and the joined form "--bytecode=x" is not recognised.
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "--bytecode") == 0) return argv[i + 1] ? argv[i + 1] : "";
    }
    return {};
}

std::string ExecutablePath() {
    std::array<char, 4096> buffer{};
    // readlink writes no terminator, so the returned length alone says where the path ends.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A full buffer may hold a cut path: better no path than a wrong one.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<size_t>(length));
}

int onAppInit(void**, int, char**) {
    auto layer = std::make_shared<VantaHollow::BrackwenGameLayer>();
    // The layer is registered before init(), because init() already runs the startup script's
    // main().
    SetGameLayer(layer);
    layer->init();
    return 1;
}

int onAppUpdate(void*, UILayer* layer, float dt) {
    // The layer goes first, so what a script changes in its tick is in place when entities and
    // effects advance. Those two advance even without a layer.
    if (layer) layer->update(dt);
    BrackwenFrameWork::Entity2D::Step(static_cast<double>(dt));
    BrackwenFrameWork::Effects::Update(dt);
    return 1;
}

void onAppRender(void*, UILayer* layer) {
    if (layer) layer->render();
    if (BrackwenFrameWork::Entity2D::IsAutoRenderEnabled()) BrackwenFrameWork::Entity2D::Render();
}

bool onAppEvent(void*, UILayer* layer, VYR_Event* event) {
    if (layer) layer->handleEvents(event);
    return true;
}

void onAppShutdown(void*, UILayer* layer) {
    if (layer) layer->shutdown();
}

AppCallbacks MakeAppCallbacks() {
    AppCallbacks callbacks;
    callbacks.init = &onAppInit;
    callbacks.update = &onAppUpdate;
    callbacks.render = &onAppRender;
    callbacks.event = &onAppEvent;
    callbacks.shutdown = &onAppShutdown;
    return callbacks;
}

int ProgramMain(int argc, char** argv) {
    const std::string exePath = ExecutablePath();
    const SettingsLocation location = FindSettingsFile(exePath, &RealPathExists);
    const std::string& settingsPath = location.settingsPath;
    // The settings path survives the change of directory: it is absolute when built from the
    // executable's path, and when it is relative the folder is empty and no change is made.
    if (!location.settingsFolder.empty() && ::chdir(location.settingsFolder.c_str()) != 0) {
        // Relative paths then start where the process was started; nothing better.
    }
    VYR_Log("Using settings file: %s", settingsPath.c_str());

    std::string logPath = kLogName;
    if (!location.settingsFolder.empty())
        logPath = location.settingsFolder + kLogName;
    else if (!exePath.empty() && LastSeparator(exePath) != std::string::npos)
        logPath = ExecutableFolder(exePath) + kLogName;
    VYR_SetLogFile(logPath.c_str());

    VYR_Log("Log started (%s)", "Release");
    if (!exePath.empty()) VYR_Log("Exe: %s", exePath.c_str());
    VYR_Log("Log file: %s", logPath.c_str());
    VYR_Log("Using settings file: %s", settingsPath.c_str());

    const bool editorMode = isEditorExecutable(exePath);
    // The variable is set before InitApplication, and the last argument of 1 replaces a value
    // inherited from the shell.
    if (editorMode) {
        ::setenv("VH_PHYSICS_BACKEND", "physx", 1);
        VYR_Log("[startup] BrackwenEdit forced VH_PHYSICS_BACKEND=physx");
    }

    Settings settings;
    if (settings.load(settingsPath.c_str())) {
        SwitchLogFile(settings, settingsPath, logPath);
        VYR_Log("Game settings loaded from %s", settingsPath.c_str());
    } else {
        // A failed load does not stop the program. Defaults are used and written to the same path,
        // and failing to write them is only logged.
        settings.readFromJson();
        VYR_LogError("Failed to load game settings from %s, using defaults", settingsPath.c_str());
        if (settings.save(settingsPath.c_str()))
            VYR_Log("Default game settings saved to %s", settingsPath.c_str());
        else
            VYR_LogError("Failed to save default game settings to %s", settingsPath.c_str());
    }

    const std::string bytecode = FindBytecodeArgument(argc, argv);
    // The override comes after the save above, so a newly written default file does not contain
    // it.
    if (!bytecode.empty()) {
        // For this run only: the user's settings file keeps its own startup program.
        SetRunOnlySetting(settings, "startupBytecode", bytecode);
        VYR_Log("startupBytecode overridden via --bytecode: %s", bytecode.c_str());
    }

    const AppCallbacks callbacks = MakeAppCallbacks();
    if (!InitApplication("Vanta Hollow", settings, argc, argv, callbacks)) {
        VYR_LogError("Failed to initialize game.");
        return kExitInitFailed;
    }

    if (editorMode) {
        // The backend is restarted, then asked both whether PhysX is available and whether it is
        // the active mode; either one missing ends the editor before the main loop.
        PhysicsBackend::Shutdown();
        PhysicsBackend::Init();
        const bool available = isPhysxBackendAvailable();
        if (available && PhysicsBackend::GetMode() == PhysicsBackend::kModePhysxActive) {
            VYR_Log("[startup] BrackwenEdit PhysX backend verified");
        } else {
            // A string_view need not end in a null character, so the log call passes its length
            // along with the pointer.
            const std::string_view name = PhysicsBackend::GetModeName();
            VYR_LogError("[startup] BrackwenEdit requires PhysX backend, but active=%.*s physxAvailable=%s",
                         static_cast<int>(name.size()), name.data(), available ? "true" : "false");
            GetAppState().running = false;
            ShutdownApplication();
            return kExitEditorPhysicsMissing;
        }
    }

    return RunApplication() ? kExitOk : kExitFatal;
}

}  // namespace Game
