// Where the frame is drawn: straight into the window when it fits, into a
// framebuffer of the device's own otherwise; both must read back, clip and
// orient alike.
#include <string_view>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "tests/support/gl_fixture.h"

namespace vh::platform::test {
namespace {

// Four rows of distinct colours down the left edge, then the whole block read
// back in one rectangle: rows must come back top first.
void ExpectRowsReadTopFirst(GraphicsDevice* device, int x, int y) {
    const VYR_Color rows[4] = {kRed, kGreen, kBlue, {1, 1, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        VYR_Rect r{float(x), float(y + i), 3, 1};
        VYR_FillRect(device, &r, &rows[i]);
    }
    const std::vector<uint8_t> px = device->ReadPixels(x, y, 3, 4);
    ASSERT_EQ(px.size(), 3u * 4u * 4u);
    for (int i = 0; i < 4; ++i)
        for (int col = 0; col < 3; ++col) {
            SCOPED_TRACE(testing::Message() << "row " << i << " column " << col);
            const uint8_t* p = &px[(i * 3 + col) * 4];
            DeviceTest::ExpectNear({p[0], p[1], p[2], p[3]}, ToBytes(rows[i]));
        }
}

TEST_F(DeviceTest, EachBackBufferReadsClipsAndPresentsUpright) {
    struct Case {
        std::string_view name;
        int msaa, width, height;
        bool intoWindow;
    };
    const Case cases[] = {
        {"one sample at the window's size: the window", 1, kWidth, kHeight, true},
        {"multisampled: our own", 4, kWidth, kHeight, false},
        {"smaller than the window: our own", 1, kWidth / 2, kHeight / 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        Open(c.msaa);
        if (c.width != kWidth) VYR_ResizeGraphicsDevice(device, c.width, c.height);
        EXPECT_EQ(device->DrawsIntoWindow(), c.intoWindow);
        for (int frame = 0; frame < 2; ++frame) {
            ClearTo(kBlack);
            ExpectRowsReadTopFirst(device, 1, 2);
            ExpectRowsReadTopFirst(device, c.width - 3, c.height - 4);
            // A clip near the top edge keeps its place.
            VYR_IntRect clip{4, 8, 2, 4};
            VYR_SetClipRect(device, &clip);
            VYR_Rect all{0, 0, float(c.width), float(c.height)};
            VYR_FillRect(device, &all, &kBlue);
            VYR_SetClipRect(device, nullptr);
            ExpectNear(Pixel(4, 8), kBluePx);
            ExpectNear(Pixel(5, 11), kBluePx);
            ExpectNear(Pixel(4, 6), kBlackPx);  // multisampling blurs the row next to the edge
            ExpectNear(Pixel(4, 12), kBlackPx);
            ExpectNear(Pixel(c.width - 5, c.height - 2), kBlackPx);
            VYR_Present(device);
        }
    }
}

TEST_F(DeviceTest, ResizingMovesBetweenTheWindowAndOurOwnBackBuffer) {
    ASSERT_TRUE(device->DrawsIntoWindow());
    const struct {
        int width, height;
        bool intoWindow;
    } steps[] = {{kWidth + 8, kHeight, false}, {kWidth, kHeight, true}, {40, 30, false}, {kWidth, kHeight, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        VYR_ResizeGraphicsDevice(device, s.width, s.height);
        EXPECT_EQ(device->DrawsIntoWindow(), s.intoWindow);
        ClearTo(kBlack);
        VYR_Rect corner{float(s.width - 2), float(s.height - 1), 2, 1};
        VYR_FillRect(device, &corner, &kGreen);
        ExpectNear(Pixel(s.width - 1, s.height - 1), kGreenPx);
        ExpectNear(Pixel(s.width - 1, s.height - 2), kBlackPx);
        VYR_Present(device);
    }
}

// What the window shows is what GL's own read of its framebuffer gives,
// bottom row first: the image's top row must sit at the window's last row.
TEST_F(DeviceTest, TheWindowHoldsTheImageUprightForTheScreen) {
    ASSERT_TRUE(device->DrawsIntoWindow());
    ClearTo(kBlack);
    VYR_Rect top{0, 0, 4, 1};
    VYR_FillRect(device, &top, &kRed);
    device->Flush();
    uint8_t px[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(1, kHeight - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    ExpectNear({px[0], px[1], px[2], px[3]}, kRedPx);
    glReadPixels(1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    ExpectNear({px[0], px[1], px[2], px[3]}, kBlackPx);
    device->Restore2DState();
}

// Shaders of other layers learn the bound target's row order from the block
// at kTargetRowsBinding: -1 for the window, +1 for render targets.
TEST_F(DeviceTest, TargetRowsBlockFollowsTheBoundTarget) {
    auto rowSign = [] {
        GLint buffer = 0;
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, kTargetRowsBinding, &buffer);
        float sign[4] = {};
        if (buffer == 0) return 0.0f;
        glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(buffer));
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, sizeof sign, sign);
        return sign[0];
    };
    VYR_Texture* target = VYR_CreateTexture(device, 16, 16, VYR_TEXTURE_RENDER_TARGET);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(rowSign(), -1.0f);
    VYR_SetRenderTarget(device, target);
    EXPECT_EQ(rowSign(), 1.0f);
    glBindBufferBase(GL_UNIFORM_BUFFER, kTargetRowsBinding, 0);  // a foreign layer unbinds it
    device->Restore2DState();
    EXPECT_EQ(rowSign(), 1.0f);
    VYR_SetRenderTarget(device, nullptr);
    EXPECT_EQ(rowSign(), -1.0f);
    VYR_DestroyTexture(target);
}

}  // namespace
}  // namespace vh::platform::test
