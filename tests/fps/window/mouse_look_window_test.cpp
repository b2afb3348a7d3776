// Mouse look against a real offscreen window: the cursor is put back in the
// middle of the window, a position with no event counts from there, and the
// moves of one frame turn by their own motion. Apart from the other
// first-person tests because a window leaves the display driver's allocations
// behind, which the leak checker of the sanitizer build reports.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "fps/bsp_fps_camera.h"
#include "fps/bsp_fps_session.h"
#include "platform/vyr_platform.h"
#include "tests/support/sdl_mouse_motion.h"

namespace {

using namespace BrackwenFrameWork;

void PushMotion(VYR_Window* window, int x, int y, int dx, int dy) {
    vh::test::PushSdlMouseMotion(SDL_GetWindowID(static_cast<SDL_Window*>(VYR_GetWindowHandle(window))), x, y, dx, dy);
}

// One frame of the game's event loop: every queued move reaches the camera
// with its position, as a script hands it on.
void HandleFrame(VYR_Window* window, BspFpsCamera& camera) {
    ASSERT_TRUE(VYR_PumpMessages(window));
    VYR_Event e;
    while (VYR_PollEvent(window, &e))
        if (e.type == VYR_EVENT_MOUSE_MOVE) camera.OnMouseMotion(e.mouseMove.x, e.mouseMove.y, window);
}

TEST(BspFpsCamera, MouseLookTurnsByTheDistanceMovedHoweverManyEventsCarryIt) {
    // 100 pixels right and 40 down in one frame, as 1, 5 or 20 events: the
    // cursor leaves the middle of the window once, and every event after the
    // first is still queued when the camera puts it back.
    VYR_Window* window = VYR_CreateWindow("mouse look", 640, 480);
    ASSERT_NE(window, nullptr);
    constexpr int kCentreX = 320, kCentreY = 240;
    for (const bool zUp : {false, true}) {
        for (const int events : {1, 5, 20}) {
            SCOPED_TRACE(::testing::Message() << (zUp ? "Z up, " : "Y up, ") << events << " events");
            BspFpsCamera camera;
            camera.SetZUp(zUp);
            camera.mouseLook.active = true;
            PushMotion(window, kCentreX, kCentreY, 0, 0);  // the first motion only records
            HandleFrame(window, camera);
            for (int k = 1; k <= events; ++k)
                PushMotion(window, kCentreX + 100 * k / events, kCentreY + 40 * k / events, 100 / events, 40 / events);
            HandleFrame(window, camera);
            HandleFrame(window, camera);  // whatever putting the cursor back reported
            // The turn of one 100 pixel event; the mouse moved right turns the
            // view right in either frame.
            EXPECT_NEAR(camera.yaw, (zUp ? -100 : 100) * 0.0025f, 1e-5f);
            EXPECT_NEAR(camera.pitch, -40 * 0.0025f, 1e-5f);
        }
    }
    VYR_DestroyWindow(window);
}

TEST(BspFpsCamera, MouseLookRecentresTheCursorInTheWindow) {
    VYR_Window* window = VYR_CreateWindow("mouse look", 640, 480);
    ASSERT_NE(window, nullptr);
    BspFpsCamera camera;
    camera.mouseLook.active = true;
    camera.OnMouseMotion(300, 200, window);  // only recorded: no recentring yet
    EXPECT_EQ(camera.mouseLook.lastX, 300);
    EXPECT_EQ(camera.mouseLook.lastY, 200);
    camera.OnMouseMotion(330, 210, window);
    EXPECT_NEAR(camera.yaw, 30 * 0.0025f, 1e-7f);
    EXPECT_EQ(camera.mouseLook.lastX, 320);
    EXPECT_EQ(camera.mouseLook.lastY, 240);
    // The next motion counts from the centre.
    camera.OnMouseMotion(325, 240, window);
    EXPECT_NEAR(camera.yaw, 35 * 0.0025f, 1e-7f);
    VYR_DestroyWindow(window);
}

TEST(FpsSessionMouseLook, NeedsAWindowAndTheRightButton) {
    BspFpsSession session;
    session.OnRightMouseDown();
    EXPECT_TRUE(session.camera.mouseLook.active);
    EXPECT_FALSE(session.OnMouseMotion(10, 10, nullptr));
    EXPECT_FALSE(session.camera.mouseLook.hasLast);

    VYR_Window* window = VYR_CreateWindow("session mouse look", 320, 200);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(session.OnMouseMotion(10, 10, window));
    EXPECT_TRUE(session.OnMouseMotion(30, 10, window));
    EXPECT_NEAR(session.camera.yaw, 20 * 0.0025f, 1e-7f);
    EXPECT_EQ(session.camera.mouseLook.lastX, 160);
    session.OnRightMouseUp();
    EXPECT_FALSE(session.camera.mouseLook.active);
    EXPECT_FALSE(session.camera.mouseLook.hasLast);
    EXPECT_TRUE(session.OnMouseMotion(90, 10, window));
    EXPECT_NEAR(session.camera.yaw, 20 * 0.0025f, 1e-7f);
    VYR_DestroyWindow(window);
}

}  // namespace
