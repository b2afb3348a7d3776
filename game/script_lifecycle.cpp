/*
 * Carries a script program through its life: load, main(), the per-frame entry points and
 * shutdown. The caller owns the UI host and the optional runtime, and these functions work on them
 * by reference or pointer. A runtime is stored only after its main() has succeeded, and from then
 * on its loaded flag is the common switch: each later entry point tests it, and the first failure
 * clears it. The frame functions still serve the UI host and the effects when no program is
 * running.
 */
#include "game/script_lifecycle.h"

#include <utility>

#include "app/app_core.h"
#include "app/engine_window.h"
#include "app/settings.h"
#include "framework2d/screen_effects.h"
#include "platform/assets/asset_packs.h"
#include "platform/assets/extraction_cache.h"
#include "platform/vyr_platform.h"
#include "script/vm/heap_objects.h"
#include "scripting/host_api.h"
#include "scriptui/script_ui_host.h"

namespace VantaHollow {
namespace {

using BrackwenScript::Script::Runtime::StructObject;
using BrackwenScript::Script::Runtime::Value;
using Game::Scripting::BytecodeRuntime;

constexpr const char* kDefaultStartupBytecode = "scripts/startup.vhbc";
// The outline runs this many pixels inside every edge of the window.
constexpr int kBorderInset = 16;
// Both window sides must be larger than this. At 35 pixels the outline is still 35 - 33 = 2 pixels
// long; smaller windows get none.
constexpr int kBorderMinimumSize = 34;

// The member pointer selects which entry point is asked about, so one test serves them all. The
// optional is checked first, since reading through an empty one is undefined.
bool MayRun(const std::optional<BytecodeRuntime>& runtime, bool BytecodeRuntime::*flag) {
    return runtime && runtime->loaded && (*runtime).*flag;
}

// One entry point: on failure the error text and the entry point's own line
// are logged and the whole program is switched off.
template <typename Call>
void RunEntryPoint(std::optional<BytecodeRuntime>& runtime, bool BytecodeRuntime::*flag, const char* disableLine,
                   Call&& call) {
    if (!MayRun(runtime, flag)) return;
    std::string error;
    if (call(*runtime, &error)) return;
    VYR_LogError("%s", error.c_str());
    VYR_LogError("%s", disableLine);
    // The runtime object stays in place and only the flag changes, so a failed tick() also means
    // that render(), handleEvent() and shutdown() are no longer called.
    runtime->loaded = false;
}

void RaiseLoadFailure(std::string_view path) {
    Game::FatalError("Script startup failed.\n\nFailed to load bytecode file:\n" + std::string(path) +
                     "\n\nSee the log for details.");
}

void RaiseMainFailure(const std::string& error) {
    Game::FatalError("Script startup failed during main().\n\n" + error + "\n\nThe app will now exit.");
}

// A pack that fails to mount is logged and skipped, and the ones after it are still tried. The
// error text is declared inside the loop so that one pack's message cannot show up under another.
void MountConfiguredPacks(const Game::Settings& settings) {
    for (const std::string& pack : settings.assetPacks) {
        std::string error;
        if (!Assets::MountAssetPack(pack, &error))
            VYR_LogError("Settings: assetPacks entry '%s' failed to mount: %s", pack.c_str(), error.c_str());
    }
}

// Emplacing leaves an existing field as it was, so the second step overwrites it.
// makeScriptEventValue relies on this when it writes defaults first and real values later.
void SetField(StructObject& object, std::string_view name, Value value) {
    auto [entry, inserted] = BrackwenScript::Script::Runtime::structFieldsEmplace(object.fields, name, value);
    if (!inserted) entry->second = std::move(value);
}

}  // namespace

void startScripts(bool& debugDrawBorder, std::unique_ptr<Game::Scripting::ScriptUiHost>& uiHost,
                  std::optional<BytecodeRuntime>& runtime, std::string& pendingNextBytecode, bool& launchingBytecode,
                  const HostApiFactory& factory) {
    // The UI host is created before the scriptsEnabled test, so it exists and is updated and drawn
    // even when scripts are off.
    uiHost = std::make_unique<Game::Scripting::ScriptUiHost>();

    const Game::Settings& settings = Game::GetSettings();
    const bool scriptsEnabled = settings.get("scriptsEnabled", true);
    debugDrawBorder = settings.get("debugDrawBorder", false);
    if (!scriptsEnabled) {
        VYR_Log("Script: disabled by settings (scriptsEnabled=false)");
        return;
    }

    VYR_Log("Script: runtime=bytecode");
    // A request left from before this start must not be taken for one made by the startup
    // program's main().
    pendingNextBytecode.clear();
    MountConfiguredPacks(settings);

    const std::string path = settings.get("startupBytecode", kDefaultStartupBytecode);
    VYR_Log("Script: startupBytecode=%s", path.c_str());
    // The integrity check (logged either way), its mixing constant and the JIT
    // policy, before the first load.
    Game::Scripting::applyScriptRuntimeSettings(readScriptRuntimeSettings(settings));

    // An empty factory and a factory that returns nothing are treated alike: the start is given up
    // with a log line, without the fatal error that a failed load raises.
    std::unique_ptr<Game::Scripting::HostApi> api = factory ? factory(false) : nullptr;
    if (!api) {
        VYR_LogError("Script: startupBytecode failed; host api unavailable");
        return;
    }

    // The program is held in a local until main() succeeds, so on either failure below the
    // caller's runtime is left untouched.
    std::optional<BytecodeRuntime> loaded = Game::Scripting::loadBytecodeRuntimeFromFile(path, *api);
    if (!loaded) {
        VYR_LogError("Script: startupBytecode failed; disabling scripts");
        RaiseLoadFailure(path);
        return;
    }

    std::string error;
    if (!loaded->callFunction("main", &error)) {
        VYR_LogError("%s", error.c_str());
        VYR_LogError("Script: startupBytecode main() failed; disabling scripts");
        RaiseMainFailure(error);
        return;
    }
    runtime = std::move(loaded);
    VYR_Log("Script: layer startupBytecode main() finished successfully");

    // Only a request made while the startup program's main ran is launched.
    if (!pendingNextBytecode.empty()) {
        // The request is moved out and the shared string emptied before the launch. The launch
        // takes only a view, so the local must hold the text until it returns.
        const std::string next = std::exchange(pendingNextBytecode, std::string());
        // While this flag is set, the layer's recordNextBytecode refuses new requests, which
        // limits the chain to the startup program and one successor.
        launchingBytecode = true;
        launchBytecode(runtime, next, factory);
        launchingBytecode = false;
    }
}

bool launchBytecode(std::optional<BytecodeRuntime>& runtime, std::string_view path, const HostApiFactory& factory) {
    if (path.empty() || !factory) return false;
    // A view may lack a terminating null, which the %s in the log lines needs, so the path is
    // copied.
    const std::string pathText(path);
    VYR_Log("Script: launchBytecode=%s", pathText.c_str());

    std::unique_ptr<Game::Scripting::HostApi> api = factory(false);
    if (!api) {
        VYR_LogError("Script: launchBytecode failed to create host api");
        return false;
    }

    std::optional<BytecodeRuntime> loaded = Game::Scripting::loadBytecodeRuntimeFromFile(pathText, *api);
    if (!loaded) {
        VYR_LogError("Script: launchBytecode failed; disabling scripts");
        RaiseLoadFailure(pathText);
        return false;
    }

    std::string error;
    if (!loaded->callFunction("main", &error)) {
        VYR_LogError("%s", error.c_str());
        VYR_LogError("Script: launchBytecode main() failed; disabling scripts");
        RaiseMainFailure(error);
        return false;
    }
    // The earlier program is replaced only here, once the new one has loaded and finished its
    // main().
    runtime = std::move(loaded);
    VYR_Log("Script: launchBytecode main() finished successfully");
    return true;
}

void scriptTick(Game::Scripting::ScriptUiHost* uiHost, std::optional<BytecodeRuntime>& runtime, float dt) {
    // The UI host is updated before the script, so tick() finds its state for this frame.
    if (uiHost) uiHost->update(dt);
    RunEntryPoint(runtime, &BytecodeRuntime::hasTick, "Script: disabling tick() after runtime error",
                  [dt](BytecodeRuntime& r, std::string* error) { return r.tick(dt, error); });
}

// The order of calls is the order of layers: border, the script's render(), the first hook, the
// UI, the effects, the script's overlay, and the second hook on top. Moving a call changes what
// covers what.
void scriptRender(bool drawBorder, Game::Scripting::ScriptUiHost* uiHost, std::optional<BytecodeRuntime>& runtime,
                  const ScriptHook& hook1, const ScriptHook& hook2) {
    if (drawBorder) {
        const Game::Settings& settings = Game::GetSettings();
        const bool fullScreen = settings.videoMode != 0;
        // In full screen the size comes from the screen, because the configured window size need
        // not match it.
        const int width = fullScreen ? VYR_GetScreenMetric(0) : settings.windowWidth;
        const int height = fullScreen ? VYR_GetScreenMetric(1) : settings.windowHeight;
        if (width > kBorderMinimumSize && height > kBorderMinimumSize) {
            // The span is 2 * 16 + 1 = 33. A window 1280 wide gets an outline of 1247 starting at
            // 16, so it ends at 1263, which is 16 short of the last column, 1279.
            const int span = 2 * kBorderInset + 1;
            Renderer::DrawRectOutline(static_cast<float>(kBorderInset), static_cast<float>(kBorderInset),
                                      static_cast<float>(width - span), static_cast<float>(height - span),
                                      VYR_Color{1.0f, 1.0f, 1.0f, 1.0f});
        }
    }

    RunEntryPoint(runtime, &BytecodeRuntime::hasRender, "Script: disabling render() after runtime error",
                  [](BytecodeRuntime& r, std::string* error) { return r.render(error); });
    if (hook1) hook1();
    if (uiHost) uiHost->render(Renderer::GetGraphicsDevice());
    BrackwenFrameWork::Effects::Render();
    // Tested again: a render() that just failed has switched the program off.
    RunEntryPoint(runtime, &BytecodeRuntime::hasRenderOverlay, "Script: disabling renderOverlay() after runtime error",
                  [](BytecodeRuntime& r, std::string* error) { return r.renderOverlay(error); });
    if (hook2) hook2();
}

void scriptHandleEvent(std::optional<BytecodeRuntime>& runtime, Game::Scripting::ScriptUiHost* uiHost,
                       const VYR_Event* event, const ScriptEventHook& hook) {
    if (!event) return;
    // Every event also reaches the script, whether a window consumed it or not.
    if (uiHost) (void)uiHost->handleEvent(*event);
    // The value is built once and captured by reference, which holds because the call is made
    // before this function returns.
    const Value value = makeScriptEventValue(*event);
    RunEntryPoint(runtime, &BytecodeRuntime::hasHandleEvent, "Script: disabling handleEvent() after runtime error",
                  [&value](BytecodeRuntime& r, std::string* error) { return r.handleEvent(value, error); });
    // The hook gets the event whether or not the script has a handler, and also when that handler
    // has just failed.
    if (hook) hook(*event);
}

void scriptShutdown(std::optional<BytecodeRuntime>& runtime) {
    // The script's shutdown() runs while the asset packs are still mounted. Unmounting and
    // removing the cache follow even if no program was loaded or its shutdown() failed.
    RunEntryPoint(runtime, &BytecodeRuntime::hasShutdown, "Script: disabling shutdown() after runtime error",
                  [](BytecodeRuntime& r, std::string* error) { return r.shutdown(error); });
    Assets::UnmountAllAssetPacks();
    Assets::RemoveExtractionCache();
}

Value makeScriptEventValue(const VYR_Event& event) {
    auto object = std::make_shared<StructObject>("VYR_Event");
    StructObject& o = *object;
    // All eight fields are written before the switch, so a script can read any of them for any
    // event type. A key press, for example, arrives with its key set, x, y and button at 0 and an
    // empty text.
    SetField(o, "type", Value::fromInt(event.type));
    SetField(o, "key", Value::fromInt(0));
    SetField(o, "x", Value::fromInt(0));
    SetField(o, "y", Value::fromInt(0));
    SetField(o, "button", Value::fromInt(0));
    SetField(o, "text", Value::fromString(std::string()));
    SetField(o, "wheelX", Value::fromInt(0));
    SetField(o, "wheelY", Value::fromInt(0));

    switch (event.type) {
        case VYR_EVENT_KEY_DOWN:
        case VYR_EVENT_KEY_UP:
            SetField(o, "key", Value::fromInt(event.key.key));
            break;
        case VYR_EVENT_MOUSE_MOVE:
            SetField(o, "x", Value::fromInt(event.mouseMove.x));
            SetField(o, "y", Value::fromInt(event.mouseMove.y));
            break;
        case VYR_EVENT_MOUSE_DOWN:
        case VYR_EVENT_MOUSE_UP:
            SetField(o, "x", Value::fromInt(event.mouseButton.x));
            SetField(o, "y", Value::fromInt(event.mouseButton.y));
            SetField(o, "button", Value::fromInt(event.mouseButton.button));
            break;
        // A wheel event carries the pointer position as well as the two wheel amounts.
        case VYR_EVENT_MOUSE_WHEEL:
            SetField(o, "x", Value::fromInt(event.mouseWheel.x));
            SetField(o, "y", Value::fromInt(event.mouseWheel.y));
            SetField(o, "wheelX", Value::fromInt(event.mouseWheel.wheelX));
            SetField(o, "wheelY", Value::fromInt(event.mouseWheel.wheelY));
            break;
        case VYR_EVENT_TEXT: {
            // The platform always terminates it; never read past the record.
            const char* text = event.text.text;
            size_t length = 0;
            while (length < sizeof(event.text.text) && text[length] != '\0') ++length;
            SetField(o, "text", Value::fromString(std::string(text, length)));
            break;
        }
        // Other types, such as the quit event, reach the script with their type and the defaults
        // alone.
        default:
            break;
    }
    return Value::fromStruct(std::move(object));
}

Game::Scripting::ScriptRuntimeSettings readScriptRuntimeSettings(const Json::Object& settings) {
    // A default-constructed record supplies the fallback for each key the settings lack, so the
    // defaults are kept in one place. The mix goes through int and back to 32 unsigned bits:
    // 3000000000 becomes -1294967296 and returns unchanged, and a setting of -1 gives 4294967295.
    const Game::Scripting::ScriptRuntimeSettings defaults;
    return {
        .integrityCheckDisabled = settings.get("disableEmbeddedIntegrityCheck", defaults.integrityCheckDisabled),
        .integrityMix = static_cast<std::uint32_t>(
            settings.get(Game::Scripting::kIntegrityMixSettingKey, static_cast<int>(defaults.integrityMix))),
        .jit = settings.get("scriptJit", defaults.jit),
        .jitLog = settings.get("scriptJitLog", defaults.jitLog),
        .jitDeny = settings.get("scriptJitDeny", defaults.jitDeny),
    };
}

}  // namespace VantaHollow
