// The recording fake itself: the services later UI tests lean on.

#include "platform/timer.h"
#include "tests/ui/ui_test_util.h"

namespace vh::ui::test {
namespace {

using FakePlatformTest = UiTest;

TEST_F(FakePlatformTest, ClockScreenLoadsAndMetrics) {
    // The clock stands wherever the test puts it, and both ways of reading it must agree.
    fake.ticksMs = 1234;
    EXPECT_EQ(Platform().getTicks(), 1234);
    fake.ticksMs = 5000;
    EXPECT_EQ(VYR_GetTicks(), 5000);

    EXPECT_EQ(Platform().getScreenMetric(0), 1920);
    EXPECT_EQ(Platform().getScreenMetric(1), 1080);
    EXPECT_EQ(Platform().getScreenMetric(2), 0);

    EXPECT_EQ(Platform().loadFont(fake.Device(), "/no/such/font.ttf", 16, 32, 95), nullptr);
    // This file exists but is no font: the fake hands out a font without reading one from it.
    EXPECT_NE(Platform().loadFont(fake.Device(), "/proc/self/exe", 16, 32, 95), nullptr);
    int w = 0, h = 0;
    EXPECT_EQ(Platform().loadTexture(fake.Device(), "/no/such.png", &w, &h), nullptr);
    // Failed loads count too: two font attempts, one of them refused, and one texture attempt.
    EXPECT_EQ(fake.fontLoads, 2);
    EXPECT_EQ(fake.textureLoads, 1);

    VYR_Texture* t = fake.MakeTexture(40, 30);
    Platform().getTextureSize(t, &w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);

    float tw = -1, th = -1;
    Platform().measureText(fake.Device(), fake.Font(), "abc", &tw, &th);
    EXPECT_EQ(tw, 24);
    EXPECT_EQ(th, 16);
    Platform().measureText(fake.Device(), fake.Font(), "", &tw, &th);
    EXPECT_EQ(tw, 0);
    EXPECT_EQ(th, 0);
    // -1 is never a measured size, so finding it afterwards shows the output was left alone.
    tw = th = -1;
    Platform().measureText(fake.Device(), nullptr, "abc", &tw, &th);  // no font: nothing written
    EXPECT_EQ(tw, -1);
}

}  // namespace
}  // namespace vh::ui::test
