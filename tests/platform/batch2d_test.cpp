/*
 * Checks the 2D drawing calls from two sides: how they are grouped into GL draw calls, and which
 * pixels they leave. The grouping tests compare drawCalls, which holds one count per draw call
 * with six for a quad, so a sprite and a rectangle give 6 and 6 when split or 12 when joined.
 * Quads stay pending until something flushes them, which is why many tests call Flush before they
 * look at the counts. The pixel tests draw shapes at known places and read back points inside and
 * just outside them.
 */
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gl_fixture.h"

namespace vh::platform::test {
namespace {

// Two textures with the same white content, so a split between them can come only from the
// texture's identity and not from what it looks like.
class BatchTest : public DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        ClearTo(kBlack);
        a = MakeTexture(1, 1, {Pack(255, 255, 255, 255)});
        b = MakeTexture(1, 1, {Pack(255, 255, 255, 255)});
        ASSERT_TRUE(a && b);
        // Counts start from nothing, whatever the set-up above has drawn.
        drawCalls.clear();
    }
    void TearDown() override {
        VYR_DestroyTexture(a);
        VYR_DestroyTexture(b);
        DeviceTest::TearDown();
    }
    // Sprite and Rect cover the same 2 x 2 corner at the origin. The clips and cameras used in the
    // table below keep that corner visible, so culling cannot change the expected counts.
    void Sprite(VYR_Texture* t) {
        VYR_Rect r{0, 0, 2, 2};
        const VYR_Color white{1, 1, 1, 1};
        VYR_DrawTexture(device, t, &r, &white);
    }
    void Rect() {
        VYR_Rect r{0, 0, 2, 2};
        VYR_FillRect(device, &r, &kRed);
    }
    VYR_Texture* a = nullptr;
    VYR_Texture* b = nullptr;
};

TEST_F(BatchTest, DrawCallsSplitOnTextureChangeFullBufferAndStateChange) {
    struct Case {
        std::string_view name;
        std::function<void(BatchTest&)> draw;
        // A quad adds 6. The largest batch here is 1666 quads, 1666 * 6 = 9996, and quad 1667
        // opens a new one.
        std::vector<int> vertexCounts;  // one entry per draw call, in order
    };
    const std::vector<Case> cases = {
        {"1667 quads of one texture need two calls",
         [](BatchTest& t) {
             for (int i = 0; i < 1667; ++i) t.Sprite(t.a);
         },
         {9996, 6}},
        {"1666 quads fit in one call",
         [](BatchTest& t) {
             for (int i = 0; i < 1666; ++i) t.Sprite(t.a);
         },
         {9996}},
        {"sprites A, B, A: three calls", [](BatchTest& t) { t.Sprite(t.a), t.Sprite(t.b), t.Sprite(t.a); }, {6, 6, 6}},
        {"sprites A, A, B: two calls", [](BatchTest& t) { t.Sprite(t.a), t.Sprite(t.a), t.Sprite(t.b); }, {12, 6}},
        {"a filled rectangle after a sprite flushes it", [](BatchTest& t) { t.Sprite(t.a), t.Rect(); }, {6, 6}},
        {"a sprite after a filled rectangle flushes it", [](BatchTest& t) { t.Rect(), t.Sprite(t.a); }, {6, 6}},
        {"two filled rectangles share a batch", [](BatchTest& t) { t.Rect(), t.Rect(); }, {12}},
        {"a filled circle that does not fit flushes first, then adds 96",
         [](BatchTest& t) {
             for (int i = 0; i < 1658; ++i) t.Rect();  // 9948 vertices
             // 9948 + 96 = 10044 would pass the limit, so the rectangles go out first. The circle
             // is kept whole instead of being split over two calls.
             VYR_FillCircle(t.device, {10, 10}, 5, &kGreen);
         },
         {9948, 96}},
        {"an outline rectangle is four lines",
         [](BatchTest& t) {
             VYR_Rect r{2, 2, 10, 10};
             // Each line is a quad, so four lines give 4 * 6 = 24. By the same count the 32 lines
             // of the outline circle below give 192.
             VYR_DrawRect(t.device, &r, &kGreen);
         },
         {24}},
        {"an outline circle is 32 lines",
         [](BatchTest& t) {
             VYR_DrawCircle(t.device, {20, 20}, 8, &kGreen);
         },
         {192}},
        {"a degenerate line adds nothing",
         [](BatchTest& t) {
             // The end points are about 0.00001 apart, too short to give the line a direction.
             VYR_DrawLine(t.device, {5, 5}, {5, 5.00001f}, 3, &kGreen);
         },
         {}},
        {"a degenerate line still breaks a sprite batch",
         [](BatchTest& t) {
             t.Sprite(t.a);
             // The sprites share a texture and would otherwise merge into one call of 12. The line
             // adds no vertices but still ends the first batch.
             VYR_DrawLine(t.device, {5, 5}, {5, 5}, 3, &kGreen);
             t.Sprite(t.a);
         },
         {6, 6}},
        {"state changes flush",
         [](BatchTest& t) {
             t.Rect();
             VYR_SetBlendMode(t.device, VYR_BLEND_ALPHA);
             t.Rect();
             VYR_SetCamera(t.device, {0, 0}, 1, 0);
             t.Rect();
             VYR_IntRect clip{0, 0, 50, 50};
             VYR_SetClipRect(t.device, &clip);
             t.Rect();
             VYR_SetClipRect(t.device, nullptr);
             t.Rect();
             // This reset flushes the fifth rectangle, so the Flush in the loop below finds
             // nothing more. It also leaves the camera clean for the next case.
             VYR_ResetCamera(t.device);
         },
         {6, 6, 6, 6, 6}},
        {"restoring the 2D state binds without drawing",
         [](BatchTest& t) {
             t.Rect();
             // The pending rectangle must stay in the batch: both come out as one call of 12, not
             // 6 and 6.
             t.device->Restore2DState();
             t.Rect();
         },
         {12}},
        {"empty flushes draw nothing",
         [](BatchTest& t) {
             VYR_SetBlendMode(t.device, VYR_BLEND_ALPHA);
             t.device->Flush();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drawCalls.clear();
        c.draw(*this);
        // Pushes out the last pending batch, which no later call in the case would have drawn.
        device->Flush();
        EXPECT_EQ(drawCalls, c.vertexCounts);
    }
}

// There is no Flush here, so both counts must come from Present and Clear themselves. Without that
// the first rectangle would miss its frame, and the second would land on top of the cleared
// picture.
TEST_F(BatchTest, ClearAndPresentDrawThePendingBatch) {
    Rect();
    VYR_Present(device);
    Rect();
    VYR_Color c = kBlack;
    VYR_Clear(device, &c);
    EXPECT_EQ(drawCalls, (std::vector<int>{6, 6}));
}

// A queued sprite still needs its texture when the batch is drawn, so destroying the texture has
// to flush first. The count is checked before the pixel is read, so the read cannot be what caused
// the draw.
TEST_F(BatchTest, DestroyingABatchedTextureDrawsItsSpritesFirst) {
    VYR_Texture* red = MakeTexture(1, 1, {Pack(255, 0, 0, 255)});
    ASSERT_NE(red, nullptr);
    VYR_Rect r{30, 30, 4, 4};
    const VYR_Color white{1, 1, 1, 1};
    VYR_DrawTexture(device, red, &r, &white);
    VYR_DestroyTexture(red);
    EXPECT_EQ(drawCalls, std::vector<int>{6});
    ExpectNear(Pixel(31, 31), kRedPx);
    Sprite(a);  // the batch no longer refers to the freed texture
    device->Flush();
}

// One texture with four different texels, so a flip, a wrong region or a wrong turn shows up as a
// wrong colour at a known corner.
class SpriteTest : public DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        ClearTo(kBlack);
        // 2x2: red green / blue white, top row first.
        quad = MakeTexture(
            2, 2, {Pack(255, 0, 0, 255), Pack(0, 255, 0, 255), Pack(0, 0, 255, 255), Pack(255, 255, 255, 255)});
        ASSERT_NE(quad, nullptr);
    }
    void TearDown() override {
        VYR_DestroyTexture(quad);
        DeviceTest::TearDown();
    }
    VYR_Texture* quad = nullptr;
    const VYR_Color white{1, 1, 1, 1};
    static constexpr Rgba kWhitePx{255, 255, 255, 255};
};

TEST_F(SpriteTest, TextureRowsComeOutTopFirst) {
    VYR_Rect dst{10, 10, 20, 20};
    VYR_DrawTexture(device, quad, &dst, &white);
    // The sprite covers 10 to 30 with each texel 10 pixels wide. The points lie several pixels
    // away from the borders between texels at 20.
    ExpectNear(Pixel(12, 12), kRedPx);
    ExpectNear(Pixel(27, 12), kGreenPx);
    ExpectNear(Pixel(12, 27), kBluePx);
    ExpectNear(Pixel(27, 27), kWhitePx);
}

TEST_F(SpriteTest, TintMultiplies) {
    VYR_Rect dst{10, 10, 20, 20};
    const VYR_Color tint{0.5f, 1, 1, 1};
    VYR_DrawTexture(device, quad, &dst, &tint);
    // The point falls on the red texel: 0.5 * 255 = 127.5, expected as 128.
    ExpectNear(Pixel(12, 12), {128, 0, 0, 255});
}

TEST_F(SpriteTest, RegionFlagsMirror) {
    struct Case {
        std::string_view name;
        // Bit 1 mirrors left to right and bit 2 top to bottom. Two opposite corners are enough to
        // tell the four combinations apart.
        int flags;
        Rgba topLeft, bottomRight;
    };
    const Case cases[] = {
        {"no flags", 0, kRedPx, kWhitePx},
        {"horizontal", 1, kGreenPx, kBluePx},
        {"vertical", 2, kBluePx, kGreenPx},
        {"both ways", 3, kWhitePx, kRedPx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the picture of the previous case, which was drawn at the same place.
        ClearTo(kBlack);
        VYR_Rect src{0, 0, 2, 2}, dst{40, 40, 20, 20};
        VYR_DrawTextureRegion(device, quad, &src, &dst, 0, {0, 0}, c.flags, &white);
        ExpectNear(Pixel(42, 42), c.topLeft);
        ExpectNear(Pixel(57, 57), c.bottomRight);
    }
}

TEST_F(SpriteTest, RegionSelectsSourcePixels) {
    // Picks only the bottom-right texel. If the source offset were ignored, the first point would
    // be red.
    VYR_Rect src{1, 1, 1, 1}, dst{40, 40, 10, 10};
    VYR_DrawTextureRegion(device, quad, &src, &dst, 0, {0, 0}, 0, &white);
    ExpectNear(Pixel(41, 41), kWhitePx);
    ExpectNear(Pixel(48, 48), kWhitePx);
}

TEST_F(SpriteTest, RotationTurnsAboutThePivot) {
    // 10x20 destination, pivot at its centre (45, 50); 90 degrees clockwise
    // makes it 20 wide and 10 tall about that centre.
    VYR_Rect src{0, 0, 2, 2}, dst{40, 40, 10, 20};
    // The pivot is given relative to the destination's corner: 40 + 5 and 40 + 10 put it at (45,
    // 50). The turned sprite covers x 35 to 55 and y 45 to 55.
    VYR_DrawTextureRegion(device, quad, &src, &dst, 90, {5, 10}, 0, &white);
    // Each quadrant turns clockwise about the centre: red (top-left) goes to
    // the top-right, green to the bottom-right, blue to the top-left.
    ExpectNear(Pixel(53, 46), kRedPx);
    ExpectNear(Pixel(53, 53), kGreenPx);
    ExpectNear(Pixel(36, 46), kBluePx);
    ExpectNear(Pixel(36, 53), kWhitePx);
    ExpectNear(Pixel(45, 42), kBlackPx);  // covered only without rotation
    ExpectNear(Pixel(45, 57), kBlackPx);
    // One pixel beyond the left edge at 35; the next check does the same beyond the right edge at
    // 55.
    ExpectNear(Pixel(34, 50), kBlackPx);
    ExpectNear(Pixel(56, 50), kBlackPx);
}

TEST_F(DeviceTest, LinesAndCircles) {
    ClearTo(kBlack);
    // Thickness 2 from (10, 20) to (30, 20) covers y 19 to 21.
    VYR_DrawLine(device, {10, 20}, {30, 20}, 2, &kRed);
    ExpectNear(Pixel(15, 19), kRedPx);
    ExpectNear(Pixel(15, 20), kRedPx);
    ExpectNear(Pixel(15, 18), kBlackPx);
    ExpectNear(Pixel(15, 21), kBlackPx);
    ExpectNear(Pixel(9, 20), kBlackPx);  // square ends flush with the end points
    ExpectNear(Pixel(30, 20), kBlackPx);

    VYR_FillCircle(device, {60, 50}, 10, &kGreen);
    ExpectNear(Pixel(60, 50), kGreenPx);
    // Pixel centres lie half a pixel in, so this one is about 7.5 from the centre, inside the
    // radius of 10. Pixel (71, 50) is about 11.5 away, and (68, 58) about 12, although it is
    // within the 50 to 70 box.
    ExpectNear(Pixel(67, 50), kGreenPx);
    ExpectNear(Pixel(60, 42), kGreenPx);
    ExpectNear(Pixel(71, 50), kBlackPx);
    ExpectNear(Pixel(68, 58), kBlackPx);  // outside the circle, inside its box

    VYR_DrawCircle(device, {100, 50}, 15, &kBlue);
    ExpectNear(Pixel(100, 50), kBlackPx);  // an outline: the middle stays empty
    // The outline crosses the row of the centre near x = 115. The test asks for at least one blue
    // pixel around there, since the exact pixels depend on how the 32 straight pieces are
    // rasterised.
    int ring = 0;
    for (int y = 48; y <= 52; ++y)
        for (int x = 113; x <= 116; ++x)
            if (Pixel(x, y) == kBluePx) ++ring;
    EXPECT_GT(ring, 0);
}

// Full batches fill the device's vertex stream several times over within one
// frame; a draw written after the stream starts again must not disturb the
// draws queued before it.
TEST_F(BatchTest, DrawsSurviveTheStreamStartingAgain) {
    constexpr int kBatches = 24;  // 24 x 6664 vertices: more than three streams
    // Green grows with i, so no two batches share a colour, and red alternates between neighbours.
    // A batch overwritten by another one is therefore visible.
    auto colourOf = [](int i) { return VYR_Color{float(i % 2), float(i) / kBatches, float((i * 7) % 11) / 10, 1}; };
    drawCalls.clear();
    for (int i = 0; i < kBatches; ++i) {
        const VYR_Color c = colourOf(i);
        VYR_Rect r{float(i * 2), 3, 2, 2};
        // 1666 quads on the same 2 x 2 spot fill one batch exactly: 9996 in drawCalls, and 6664
        // vertices at four per quad.
        for (int q = 0; q < 1666; ++q) VYR_FillRect(device, &r, &c);
        device->Flush();
    }
    EXPECT_EQ(drawCalls, std::vector<int>(kBatches, 9996));
    // One row through the middle of the squares, read only after all batches are queued. Batch i
    // starts at pixel 2 * i, so its four bytes start at i * 8; batch 3 is at byte 24.
    const std::vector<uint8_t> px = device->ReadPixels(0, 4, kBatches * 2, 1);
    for (int i = 0; i < kBatches; ++i) {
        SCOPED_TRACE(testing::Message() << "batch " << i);
        ExpectNear({px[i * 8], px[i * 8 + 1], px[i * 8 + 2], px[i * 8 + 3]}, ToBytes(colourOf(i)));
    }
}

// Quads that cannot pass the scissor test are dropped before the batch: the
// picture must be the same byte for byte as with every quad drawn, under any
// view, clip and target, while fewer vertices reach GL.
TEST_F(BatchTest, CullingOutsideTheScissorKeepsEveryPixel) {
    struct Case {
        std::string_view name;
        int samples;
        VYR_Vec2 cameraTopLeft;  // with zoom 0 no camera is set
        float zoom, degrees;
        bool renderTarget;  // a 70 x 50 target, made current before the camera is set
        std::optional<VYR_IntRect> clip;
    };
    const Case cases[] = {
        {"the whole window", 1, {}, 0, 0, false, std::nullopt},
        {"a clip in the window", 1, {}, 0, 0, false, VYR_IntRect{37, 21, 11, 7}},
        {"a clip of 2 x 2 at the corner", 1, {}, 0, 0, false, VYR_IntRect{0, 0, 2, 2}},
        {"a moved and zoomed camera", 1, {-10.5f, 5.25f}, 1.5f, 0, false, VYR_IntRect{30, 20, 25, 13}},
        {"a turned camera", 1, {20, -15}, 0.75f, 30, false, VYR_IntRect{40, 30, 21, 17}},
        {"an empty clip", 1, {}, 0, 0, false, VYR_IntRect{50, 40, 0, 5}},
        {"a render target", 1, {5, 5}, 2, 0, true, VYR_IntRect{9, 7, 23, 15}},
        {"four samples", 4, {}, 0, 0, false, VYR_IntRect{37, 21, 11, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device is reopened to change its sample count. The textures belong to the old
        // device, so they are destroyed before it closes.
        if (c.samples != device->SampleCount()) {
            VYR_DestroyTexture(a);
            VYR_DestroyTexture(b);
            a = b = nullptr;
            Close();
            Open(c.samples);
            a = MakeTexture(2, 2,
                            {Pack(255, 0, 0, 255), Pack(0, 255, 0, 255), Pack(0, 0, 255, 255), Pack(9, 9, 9, 255)});
            ASSERT_NE(a, nullptr);
        }
        VYR_Texture* target = c.renderTarget ? VYR_CreateTexture(device, 70, 50, VYR_TEXTURE_RENDER_TARGET) : nullptr;
        if (c.renderTarget) {
            ASSERT_NE(target, nullptr);
        }
        const int width = c.renderTarget ? 70 : kWidth, height = c.renderTarget ? 50 : kHeight;
        std::vector<uint8_t> pictures[2];
        int vertices[2] = {0, 0};
        // Pass 0 draws every quad and gives the reference picture; pass 1 repeats the same calls
        // with culling on.
        for (int culling = 0; culling < 2; ++culling) {
            device->SetScissorCulling(culling == 1);
            VYR_SetRenderTarget(device, target);
            ClearTo(kBlack);
            if (c.zoom > 0) VYR_SetCamera(device, c.cameraTopLeft, c.zoom, c.degrees);
            // Set after the target and the camera, so the clip is the last piece of state before
            // the quads.
            if (c.clip) VYR_SetClipRect(device, &*c.clip);
            drawCalls.clear();
            // Flat, turned and plain quads on both sides of every edge, in
            // steps that are not whole pixels.
            int k = 0;
            // The grid starts far enough out that the first quads miss the target entirely: at y =
            // -7.5 a quad is at most 2.25 high and ends at -5.25. Even the case without a clip
            // therefore has something to cull.
            for (float y = -7.5f; y < float(height) + 6; y += 2.75f)
                for (float x = -8.25f; x < float(width) + 6; x += 3.25f, ++k) {
                    const VYR_Rect dst{x, y, 1.5f + float(k % 3), 1.25f + float(k % 2)}, src{0, 0, 2, 2};
                    // Every fourth quad is half transparent, so a missing or reordered overlapping
                    // quad changes the blended result.
                    const VYR_Color tint{1, float(k % 5) / 4, 0.5f, k % 4 ? 1.0f : 0.5f};
                    if (k % 3 == 0)
                        VYR_FillRect(device, &dst, &tint);
                    else
                        VYR_DrawTextureRegion(device, a, &src, &dst, k % 3 == 1 ? 0.0f : 150.0f, {0.25f, 0.5f}, 0,
                                              &tint);
                }
            device->Flush();
            for (int n : drawCalls) vertices[culling] += n;
            pictures[culling] = device->ReadPixels(0, 0, width, height);
            // Puts the state back so both passes start alike, and takes the target out of use
            // before it is destroyed below.
            VYR_SetClipRect(device, nullptr);
            VYR_ResetCamera(device);
            VYR_SetRenderTarget(device, nullptr);
        }
        device->SetScissorCulling(true);
        if (target) VYR_DestroyTexture(target);
        EXPECT_TRUE(pictures[0] == pictures[1]) << "the pictures differ";
        // Equal pictures alone would also hold if culling did nothing, so the count has to drop as
        // well.
        EXPECT_LT(vertices[1], vertices[0]);
        // The clip of width 0 lets nothing through, so culling may remove every quad there and no
        // lower bound applies.
        const bool drawsAnything = !c.clip || (c.clip->width > 0 && c.clip->height > 0);
        if (drawsAnything) {
            EXPECT_GT(vertices[1], 0);
        }
        // Not a black picture that any culling would keep.
        bool lit = false;
        for (size_t i = 0; i + 3 < pictures[1].size(); i += 4) lit |= pictures[1][i] || pictures[1][i + 1];
        // With a usable clip some pixel must show red or green; with the empty clip none may.
        EXPECT_EQ(lit, drawsAnything);
    }
}

}  // namespace
}  // namespace vh::platform::test
