/*
 * Owns the process's window and graphics device through two global pointers that the create and
 * destroy functions set and clear. The window comes first, since the device is built from its
 * handle, and teardown runs the other way round. Each frame is bracketed by BeginFrame, which
 * clears, and Present, which shows the result.
 */
#include "app/engine_window.h"

#include "app/settings.h"
#include "platform/vyr_platform.h"

namespace Renderer {

GraphicsDevice* graphicsDevice = nullptr;
VYR_Color clearColor{0.0f, 0.0f, 0.0f, 1.0f};
namespace {
void (*deviceResourceRelease)() = nullptr;
}  // namespace

GraphicsDevice* CreateGraphicsDevice(VYR_Window* window, bool makeCurrent, const Game::Settings& settings) {
    int width = settings.windowWidth;
    int height = settings.windowHeight;
    // In full-screen modes the screen is measured here again, so the back buffer fits even if the
    // caller's settings still hold a windowed size.
    if (settings.videoMode != 0) {
        width = VYR_GetScreenMetric(0);
        height = VYR_GetScreenMetric(1);
    }
    GraphicsDevice* device = VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), width, height, settings.msaaSamples);
    if (!device) {
        VYR_LogError("Failed to create graphics device");
        return nullptr;
    }
    VYR_Log("Graphics device created: %dx%d", width, height);
    // Without makeCurrent the caller alone holds the device, and DestroyGraphicsDevice will not
    // free it.
    if (makeCurrent) graphicsDevice = device;
    return device;
}

void DestroyGraphicsDevice() {
    if (!graphicsDevice) return;
    if (deviceResourceRelease) deviceResourceRelease();
    VYR_DestroyGraphicsDevice(graphicsDevice);
    graphicsDevice = nullptr;
    VYR_Log("Graphics device destroyed");
}

void SetDeviceResourceRelease(void (*release)()) { deviceResourceRelease = release; }

GraphicsDevice* GetGraphicsDevice() { return graphicsDevice; }

void BeginFrame() {
    const VYR_Color color = clearColor;
    VYR_Clear(graphicsDevice, &color);
}

void Present() {
    if (graphicsDevice) VYR_Present(graphicsDevice);
}

void DrawRectOutline(float x, float y, float width, float height, VYR_Color color) {
    const VYR_Rect rect{x, y, width, height};
    VYR_DrawRect(graphicsDevice, &rect, &color);
}

}  // namespace Renderer

namespace Window {

VYR_Window* gameWindow = nullptr;

VYR_Window* Create(int32_t width, int32_t height, const char* title) {
    // Overwrites the stored pointer without destroying an earlier window, so call Destroy before
    // creating another.
    gameWindow = VYR_CreateWindow(title, width, height);
    // A null title is replaced because passing null to %s is undefined.
    if (gameWindow) VYR_Log("Window created: %s (%dx%d)", title ? title : "", width, height);
    return gameWindow;
}

bool Destroy() {
    if (!gameWindow) return false;
    VYR_DestroyWindow(gameWindow);
    // Cleared so that GetWindow returns null afterwards and a repeated Destroy returns false.
    gameWindow = nullptr;
    VYR_Log("Window destroyed");
    return true;
}

VYR_Window* GetWindow() { return gameWindow; }

void SetFullscreenMode(int32_t videoMode) {
    if (gameWindow) VYR_SetFullscreen(gameWindow, videoMode);
}

}  // namespace Window
