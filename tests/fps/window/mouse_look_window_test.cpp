// Mouse look against a real offscreen window: the cursor is put back in the
// middle of the window and the next motion counts from there. Apart from the
// other first-person tests because a window leaves the display driver's
// allocations behind, which the leak checker of the sanitizer build reports.

#include <gtest/gtest.h>

#include "fps/bsp_fps_camera.h"
#include "fps/bsp_fps_session.h"
#include "platform/vyr_platform.h"

namespace {

using namespace BrackwenFrameWork;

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
