#pragma once
// The script lifecycle bridge of the game layer: starts the startup program
// (and the one it asks for during its main), calls the entry points each
// frame between the script UI host and the screen effects, and switches the
// whole program off when an entry point fails, while the engine runs on.
//
// The operations work on the layer's members, passed by reference. An entry
// point runs only while the layer holds a program whose `loaded` flag and the
// entry point's own flag are set. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "script/vm/value.h"
#include "scripting/bytecode_runtime.h"

struct VYR_Event;

namespace Json {
class Object;
}

namespace Game::Scripting {
struct HostApi;
class ScriptUiHost;
}  // namespace Game::Scripting

namespace VantaHollow {

// Builds a new host API table for one program; isSource is what
// `game.isSource` answers. May give null.
using HostApiFactory = std::function<std::unique_ptr<Game::Scripting::HostApi>(bool isSource)>;
using ScriptHook = std::function<void()>;
using ScriptEventHook = std::function<void(const VYR_Event&)>;

// Creates the UI host, reads the settings, mounts the asset packs, loads the
// startup program and runs its main; then launches a program that main
// requested. A program that cannot be loaded and a failing main raise the
// fatal error.
void startScripts(bool& debugDrawBorder, std::unique_ptr<Game::Scripting::ScriptUiHost>& uiHost,
                  std::optional<Game::Scripting::BytecodeRuntime>& runtime, std::string& pendingNextBytecode,
                  bool& launchingBytecode, const HostApiFactory& factory);

// Replaces the running program by the one at path once its main succeeded
// (the old program's shutdown is not called). False when nothing was
// replaced; load and main failures also raise the fatal error.
bool launchBytecode(std::optional<Game::Scripting::BytecodeRuntime>& runtime, std::string_view path,
                    const HostApiFactory& factory);

// The UI host's update, then the script's tick (which first delivers queued
// script notifications).
void scriptTick(Game::Scripting::ScriptUiHost* uiHost, std::optional<Game::Scripting::BytecodeRuntime>& runtime,
                float dt);

// Back to front: debug border, script render, hook1, UI windows, screen
// effects, script renderOverlay, hook2. Empty hooks are skipped.
void scriptRender(bool drawBorder, Game::Scripting::ScriptUiHost* uiHost,
                  std::optional<Game::Scripting::BytecodeRuntime>& runtime, const ScriptHook& hook1,
                  const ScriptHook& hook2);

// Offers the event to the UI host, then, whatever it answered, to the script
// as a "VYR_Event" struct, then to the hook. Nothing for a null event.
void scriptHandleEvent(std::optional<Game::Scripting::BytecodeRuntime>& runtime, Game::Scripting::ScriptUiHost* uiHost,
                       const VYR_Event* event, const ScriptEventHook& hook);

// The script's shutdown, then, with or without a program, unmounts every
// asset pack and removes the extraction cache.
void scriptShutdown(std::optional<Game::Scripting::BytecodeRuntime>& runtime);

// The script's view of a window event: a struct "VYR_Event" whose fields
// type, key, x, y, button, text, wheelX and wheelY all exist for every event;
// those the event's kind does not carry hold 0 or "".
BrackwenScript::Script::Runtime::Value makeScriptEventValue(const VYR_Event& event);

// The script runtime's settings from the settings document: a missing key or
// a value of another kind gives the default; scriptIntegrityMix is a JSON
// integer, and values above 2^31 that arrive wrapped are unwrapped.
Game::Scripting::ScriptRuntimeSettings readScriptRuntimeSettings(const Json::Object& settings);

}  // namespace VantaHollow
