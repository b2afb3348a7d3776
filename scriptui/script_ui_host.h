#pragma once
// Game::Scripting::ScriptUiHost: the object behind the `ui` script module,
// owned by the game layer. It gives scripts signed 64-bit handles to windows,
// views and controls and keeps read-and-clear event flags per handle.
//
// This build has no windows yet: the host updates, draws and consumes nothing.
// The widget functions arrive with the script UI.
//
// Main thread only.

class GraphicsDevice;
struct VYR_Event;

namespace Game::Scripting {

class ScriptUiHost {
public:
    ScriptUiHost() = default;
    ScriptUiHost(const ScriptUiHost&) = delete;
    ScriptUiHost& operator=(const ScriptUiHost&) = delete;
    ~ScriptUiHost() = default;

    // Lays out queued views and updates every window; dt in seconds.
    void update(float dt);
    // Draws every window back to front; nothing without a device.
    void render(GraphicsDevice* device);
    // Offers the event to the windows (only the top modal one while one is
    // pushed); true when a window consumed it.
    bool handleEvent(const VYR_Event& event);
};

}  // namespace Game::Scripting
