#pragma once
// The platform layer's flat interface: free functions on opaque handles and
// plain value records. Free of SDL and GL.
//
// Rules for every function: a null handle does nothing and gives null, false
// or 0; no exception crosses; everything but the log, the timer, the sleeps,
// the file-read hook and the video functions runs on the main thread.
//
// The declarations below cover the window, the graphics device and 2D drawing;
// the component headers included here declare the rest: log and timer, audio,
// video, texture files, fonts, input actions and the file-read hook.

#include <cstdint>

#include "core/file_read_hook.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/font.h"
#include "platform/input_actions.h"
#include "platform/texture_files.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "platform/vyr_types.h"

// Window, events, display
VYR_Window* VYR_CreateWindow(const char* title, int width, int height);  // null on failure
void VYR_DestroyWindow(VYR_Window* window);
bool VYR_PumpMessages(VYR_Window* window);
bool VYR_PollEvent(VYR_Window* window, VYR_Event* out);
void VYR_RunMainLoop(VYR_Window* window, int (*frame)(void* userData), void* userData);
void* VYR_GetWindowHandle(VYR_Window* window);
void VYR_GetWindowRect(VYR_Window* window, VYR_Rect* out);
void VYR_SetWindowTitle(VYR_Window* window, const char* title);
void VYR_SetWindowPosition(VYR_Window* window, int x, int y);
void VYR_SetWindowSize(VYR_Window* window, int width, int height);
void VYR_SetFullscreen(VYR_Window* window, int on);
void VYR_SetCursorVisible(VYR_Window* window, int visible);
bool VYR_CenterMouseCursor(VYR_Window* window, int* outX, int* outY);
// The motion (dx, dy) of the event VYR_PollEvent returned last, once: true
// only while that event is a mouse move to (x, y) whose motion has not been
// taken. A handler given just a move's position finds its motion this way.
bool VYR_TakeMouseMotion(VYR_Window* window, int x, int y, int* outDx, int* outDy);
int VYR_GetScreenMetric(int which);
int VYR_GetDisplayModeCount();
bool VYR_GetDisplayMode(int index, int* width, int* height, int* hz);
// The refresh rate in Hz of the display showing the window; 0 when the
// system does not say (or without a window).
int VYR_GetRefreshRate(VYR_Window* window);

// Graphics device and 2D drawing
GraphicsDevice* VYR_CreateGraphicsDevice(void* windowHandle, int width, int height, int msaaSamples);
void VYR_DestroyGraphicsDevice(GraphicsDevice* device);
void VYR_ResizeGraphicsDevice(GraphicsDevice* device, int width, int height);
void VYR_Clear(GraphicsDevice* device, const VYR_Color* color);
void VYR_Present(GraphicsDevice* device);
void VYR_SetBlendMode(GraphicsDevice* device, int mode);
void VYR_SetCamera(GraphicsDevice* device, VYR_Vec2 topLeft, float zoom, float rotationDegrees);
void VYR_ResetCamera(GraphicsDevice* device);
void VYR_SetClipRect(GraphicsDevice* device, const VYR_IntRect* rect);
bool VYR_GetClipRect(GraphicsDevice* device, VYR_IntRect* out);
void VYR_SetRenderTarget(GraphicsDevice* device, VYR_Texture* target);
int VYR_GetMaxTextureSize(GraphicsDevice* device);
void VYR_FillRect(GraphicsDevice* device, const VYR_Rect* rect, const VYR_Color* color);
void VYR_DrawRect(GraphicsDevice* device, const VYR_Rect* rect, const VYR_Color* color);
void VYR_DrawLine(GraphicsDevice* device, VYR_Vec2 from, VYR_Vec2 to, float thickness, const VYR_Color* color);
void VYR_DrawCircle(GraphicsDevice* device, VYR_Vec2 centre, float radius, const VYR_Color* color);
void VYR_FillCircle(GraphicsDevice* device, VYR_Vec2 centre, float radius, const VYR_Color* color);
void VYR_DrawTexture(GraphicsDevice* device, VYR_Texture* texture, const VYR_Rect* dst, const VYR_Color* tint);
// flags: 1 mirrors horizontally, 2 vertically.
void VYR_DrawTextureRegion(GraphicsDevice* device, VYR_Texture* texture, const VYR_Rect* src, const VYR_Rect* dst,
                           float rotationDegrees, VYR_Vec2 pivot, int flags, const VYR_Color* tint);

// Textures
VYR_Texture* VYR_CreateTexture(GraphicsDevice* device, int width, int height, int kind);
void VYR_UpdateTexture(GraphicsDevice* device, VYR_Texture* texture, const uint8_t* rgba, int pitch);
void VYR_GetTextureSize(const VYR_Texture* texture, int* width, int* height);
void VYR_DestroyTexture(VYR_Texture* texture);
