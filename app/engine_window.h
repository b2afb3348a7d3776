#pragma once
// The process's one game window and one graphics device, and the frame's
// clear colour. The resources that scripts create on the device live above
// the shell; whoever owns them hands the teardown a release function.
//
// Main thread only: clearColor, graphicsDevice and gameWindow. The one
// exception is the background preload job, which reads graphicsDevice on the
// job worker: the device is made before scripts can submit jobs and destroyed
// only after the worker has been joined.

#include <cstdint>

#include "platform/vyr_types.h"

struct VYR_Window;

namespace Game {
class Settings;
}

namespace Renderer {

extern GraphicsDevice* graphicsDevice;
extern VYR_Color clearColor;  // opaque black at start
// The back buffer is the screen's size in full-screen modes, the configured
// window size otherwise. Null (logged) when the platform cannot create it; the
// current device is then left as it was. makeCurrent stores the device in
// graphicsDevice.
GraphicsDevice* CreateGraphicsDevice(VYR_Window* window, bool makeCurrent, const Game::Settings& settings);
// Runs the release function (while the device still exists), then destroys
// the device. Nothing at all without a device.
void DestroyGraphicsDevice();
// What DestroyGraphicsDevice runs first to free the resources made on the
// device; null runs nothing. Kept across devices.
void SetDeviceResourceRelease(void (*release)());
GraphicsDevice* GetGraphicsDevice();

// Clears the current render target with clearColor.
void BeginFrame();
// Draws the pending batch and presents, when a device exists.
void Present();
// One-pixel outline of the rectangle.
void DrawRectOutline(float x, float y, float width, float height, VYR_Color color);

}  // namespace Renderer

namespace Window {

extern VYR_Window* gameWindow;  // owned

// Creates the game window and stores it in gameWindow; null when the platform
// failed (no log line here: the caller reports it).
VYR_Window* Create(int32_t width, int32_t height, const char* title);
// False, silently, without a window.
bool Destroy();
VYR_Window* GetWindow();
// Nonzero: borderless, covering the primary screen; 0: captioned window of its
// stored client size, centred. Nothing without a window.
void SetFullscreenMode(int32_t videoMode);

}  // namespace Window
