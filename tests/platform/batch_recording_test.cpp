// Recording the flushed 2D batches and drawing them again: when a recording
// may be replayed, what a replay draws and the state it leaves.
#include <functional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gl_fixture.h"

namespace vh::platform::test {
namespace {

// Holds what the table cases share. Their lambdas receive the fixture, so they can change the
// device, query kept, or leave a texture in spare.
class RecordingTest : public DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        ClearTo(kBlack);
        // Yellow and cyan halves, easy to tell from the red and blue rectangles drawn later.
        sprite = MakeTexture(2, 1, {Pack(255, 255, 0, 255), Pack(0, 255, 255, 255)});
        ASSERT_NE(sprite, nullptr);
        drawCalls.clear();
    }
    void TearDown() override {
        VYR_DestroyTexture(sprite);
        DeviceTest::TearDown();
    }
    // Several batches: a sprite, a clipped rectangle, an additive one, the
    // clip left on and the blend left additive at the end.
    void Draw() {
        const VYR_Color white{1, 1, 1, 1}, half{0, 0, 1, 0.5f};
        VYR_Rect r{4, 4, 40, 20};
        VYR_DrawTexture(device, sprite, &r, &white);
        const VYR_IntRect clip{10, 30, 30, 30};
        VYR_SetClipRect(device, &clip);
        r = {0, 20, 80, 80};
        VYR_FillRect(device, &r, &kRed);
        VYR_SetBlendMode(device, VYR_BLEND_ADDITIVE);
        r = {20, 40, 60, 10};
        VYR_FillRect(device, &r, &half);
    }
    // The state every case starts from.
    void Reset() {
        VYR_SetClipRect(device, nullptr);
        VYR_SetBlendMode(device, VYR_BLEND_ALPHA);
        VYR_ResetCamera(device);
        VYR_SetRenderTarget(device, nullptr);
    }
    std::vector<uint8_t> All() { return device->ReadPixels(0, 0, kWidth, kHeight); }

    VYR_Texture* sprite = nullptr;
    // Destroyed by the loop only after the replay has been checked, because releasing a texture
    // would itself prevent the replay.
    VYR_Texture* spare = nullptr;
    // One recording used again and again; beginning a new recording into it replaces the old
    // content.
    BatchRecording kept;
};

TEST_F(RecordingTest, AReplayDrawsTheSamePixelsAndLeavesTheStateTheDrawingLeft) {
    BatchRecording rec;
    device->BeginBatchRecording(rec);
    Draw();
    device->EndBatchRecording();
    ASSERT_TRUE(rec.Complete());
    EXPECT_EQ(rec.Segments().size(), 3u);
    EXPECT_EQ(drawCalls.size(), 3u);  // recording draws as it goes
    // What the drawing left, and a rectangle drawn after it.
    const VYR_Rect after{0, 0, 128, 96};
    const VYR_Color dim{0, 0.25f, 0, 1};
    // Drawn without setting any state, so it picks up the clip and the additive blend that Draw
    // left. It adds a quarter of green inside the clip, and would look different under any other
    // clip or blend mode.
    VYR_FillRect(device, &after, &dim);
    const auto drawn = All();
    VYR_IntRect clipLeft{};
    ASSERT_TRUE(VYR_GetClipRect(device, &clipLeft));
    const int blendLeft = device->BlendMode();

    // Back to the state the recording began in; otherwise the leftover clip and blend mode would
    // rule out the replay.
    Reset();
    ClearTo(kBlack);
    drawCalls.clear();
    ASSERT_TRUE(device->ReplayBatchRecording(rec));
    EXPECT_EQ(drawCalls.size(), 3u);
    VYR_IntRect clip{};
    ASSERT_TRUE(VYR_GetClipRect(device, &clip));
    EXPECT_EQ(clip.x, clipLeft.x);
    EXPECT_EQ(clip.y, clipLeft.y);
    EXPECT_EQ(clip.width, clipLeft.width);
    EXPECT_EQ(clip.height, clipLeft.height);
    EXPECT_EQ(device->BlendMode(), blendLeft);
    // Repeats the rectangle after the replay. The pictures match only if the replay left the same
    // clip and blend mode in effect, not merely the same reported values.
    VYR_FillRect(device, &after, &dim);
    EXPECT_TRUE(All() == drawn);
}

TEST_F(RecordingTest, ReplayedOnlyFromTheStateItStartedInWhileItsTexturesLive) {
    struct Case {
        std::string_view name;
        std::function<void(RecordingTest&)> change;
        bool replays;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](RecordingTest&) {}, true},
        {"a state set and set back", [](RecordingTest& t) { VYR_SetBlendMode(t.device, VYR_BLEND_OPAQUE); }, false},
        {"camera moved",
         [](RecordingTest& t) {
             VYR_SetCamera(t.device, {5, 0}, 1, 0);
         },
         false},
        {"camera set to where it was",
         [](RecordingTest& t) {
             // These are the values Reset leaves, so the camera is compared by value: a call that
             // changes nothing does not spoil the recording.
             VYR_SetCamera(t.device, {0, 0}, 1, 0);
         },
         true},
        {"render target changed",
         [](RecordingTest& t) {
             VYR_Texture* target = VYR_CreateTexture(t.device, 64, 64, VYR_TEXTURE_RENDER_TARGET);
             VYR_SetRenderTarget(t.device, target);
             // Checked while the target is bound, since that is the only moment at which the
             // target alone prevents the replay. Once it is destroyed, the released texture is the
             // reason.
             EXPECT_FALSE(t.device->CanReplay(t.kept));
             VYR_SetRenderTarget(t.device, nullptr);
             VYR_DestroyTexture(target);  // also a texture released
         },
         false},
        {"clip set before",
         [](RecordingTest& t) {
             const VYR_IntRect clip{0, 0, 20, 20};
             VYR_SetClipRect(t.device, &clip);
         },
         false},
        {"blend mode changed", [](RecordingTest& t) { VYR_SetBlendMode(t.device, VYR_BLEND_MULTIPLY); }, false},
        {"a texture released",
         [](RecordingTest& t) {
             VYR_Texture* other = t.MakeTexture(1, 1, {Pack(1, 2, 3, 4)});
             // The recording never drew this texture, yet its release is enough to refuse the
             // replay.
             VYR_DestroyTexture(other);
         },
         false},
        {"a texture made and kept", [](RecordingTest& t) { t.spare = t.MakeTexture(1, 1, {Pack(1, 2, 3, 4)}); }, true},
        {"the back buffer resized", [](RecordingTest& t) { VYR_ResizeGraphicsDevice(t.device, 100, 80); }, false},
        {"a clear and a present between frames",
         [](RecordingTest& t) {
             t.ClearTo(kBlack);
             VYR_Present(t.device);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the resize case, so each recording starts at the normal size.
        VYR_ResizeGraphicsDevice(device, kWidth, kHeight);
        Reset();
        // Recorded afresh for every case, because a release or a resize in an earlier one leaves
        // the old recording unusable.
        device->BeginBatchRecording(kept);
        Draw();
        device->EndBatchRecording();
        ASSERT_TRUE(kept.Complete());
        // Draw ends with a clip and additive blending, while the recording began without them.
        // Without this reset every replay would be refused, whatever the case changes.
        Reset();
        c.change(*this);
        if (c.name == "a state set and set back") {
            EXPECT_FALSE(device->CanReplay(kept));
            VYR_SetBlendMode(device, VYR_BLEND_ALPHA);
            EXPECT_TRUE(device->CanReplay(kept));
            continue;
        }
        drawCalls.clear();
        EXPECT_EQ(device->ReplayBatchRecording(kept), c.replays);
        // A refused replay must draw nothing at all, not stop partway.
        EXPECT_EQ(drawCalls.size(), c.replays ? kept.Segments().size() : 0u);
        if (spare) VYR_DestroyTexture(spare);
        spare = nullptr;
    }
    VYR_ResizeGraphicsDevice(device, kWidth, kHeight);
}

// A recording holds batches only, so a replay could not repeat these steps. Each one taken before
// the recording ends must mark it incomplete.
TEST_F(RecordingTest, DrawingOutsideTheBatchWhileRecordingLeavesItIncomplete) {
    struct Case {
        std::string_view name;
        std::function<void(RecordingTest&)> step;
    };
    const std::vector<Case> cases = {
        {"a clear", [](RecordingTest& t) { t.ClearTo(kBlue); }},
        {"a present", [](RecordingTest& t) { VYR_Present(t.device); }},
        {"a camera set",
         [](RecordingTest& t) {
             // The values are the current ones, and between recording and replay such a call is
             // harmless. During a recording it still counts against it.
             VYR_SetCamera(t.device, {0, 0}, 1, 0);
         }},
        {"the 3D layer's hand-back", [](RecordingTest& t) { t.device->Restore2DState(); }},
        {"a texture released",
         [](RecordingTest& t) {
             VYR_Texture* other = t.MakeTexture(1, 1, {Pack(1, 2, 3, 4)});
             VYR_DestroyTexture(other);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        device->BeginBatchRecording(kept);
        Draw();
        c.step(*this);
        device->EndBatchRecording();
        EXPECT_FALSE(kept.Complete());
        Reset();
        // The state is back at its starting point, so the refusal comes from the incomplete
        // recording and not from the device.
        EXPECT_FALSE(device->ReplayBatchRecording(kept));
    }
}

TEST_F(RecordingTest, ReplaysHandTheHookTheRecordingsOwnStorage) {
    struct Submit {
        const VYR_Texture* texture;
        const Vertex2D* vertices;
        size_t vertexCount, indexCount;
    };
    std::vector<Submit> submits;
    // The hook sees each batch as it is submitted, both while recording and during the replay.
    // Only addresses and counts are kept, which is enough to tell whether the vertices were
    // copied.
    device->SetBatchSubmitHook([&](const VYR_Texture* t, const Vertex2D* v, size_t nv, const uint16_t*, size_t ni) {
        submits.push_back({t, v, nv, ni});
    });
    device->BeginBatchRecording(kept);
    Draw();
    device->EndBatchRecording();
    // Copied because the list is cleared and filled again by the replay.
    const std::vector<Submit> recorded = submits;
    Reset();
    submits.clear();
    ASSERT_TRUE(device->ReplayBatchRecording(kept));
    ASSERT_EQ(submits.size(), kept.Segments().size());
    for (size_t i = 0; i < submits.size(); ++i) {
        const BatchRecording::Segment& s = kept.Segments()[i];
        EXPECT_EQ(submits[i].texture, s.texture);
        // Compares addresses, not contents: the replay must pass on a pointer into the recording,
        // at the segment's own offset.
        EXPECT_EQ(submits[i].vertices, kept.Vertices() + s.vertexStart);  // not a copy
        EXPECT_EQ(submits[i].vertexCount, recorded[i].vertexCount);
        EXPECT_EQ(submits[i].indexCount, recorded[i].indexCount);
    }
    EXPECT_EQ(submits[0].texture, sprite);
    // The hook refers to the local list above, so it is removed before that list goes out of
    // scope.
    device->SetBatchSubmitHook(nullptr);
}

TEST_F(RecordingTest, ARecordingThatSubmitsNothingLeavesTheDeviceAsItWasAndComparesBitForBit) {
    device->BeginBatchRecording(kept);
    Draw();
    device->EndBatchRecording();
    Reset();
    ClearTo(kBlack);
    const auto before = All();
    drawCalls.clear();

    BatchRecording dry;
    // With false the batches are recorded but not drawn. Draw still sets a clip and a blend mode
    // on the way, so ending the recording has to put both back.
    device->BeginBatchRecording(dry, false);
    Draw();
    device->EndBatchRecording();
    EXPECT_TRUE(drawCalls.empty());
    EXPECT_TRUE(All() == before);
    VYR_IntRect clip{};
    EXPECT_FALSE(VYR_GetClipRect(device, &clip));
    EXPECT_EQ(device->BlendMode(), VYR_BLEND_ALPHA);
    // The first recording can still be replayed, which shows that the dry one left the device
    // state as it was at the start.
    EXPECT_TRUE(device->CanReplay(kept));
    // -1 means no batch differs, so a dry recording holds the same data as one that was drawn.
    EXPECT_EQ(BatchRecording::FirstDifference(kept, dry), -1);

    // One colour a little off in the second batch.
    device->BeginBatchRecording(dry, false);
    const VYR_Color white{1, 1, 1, 1};
    VYR_Rect r{4, 4, 40, 20};
    VYR_DrawTexture(device, sprite, &r, &white);
    const VYR_IntRect clipBox{10, 30, 30, 30};
    VYR_SetClipRect(device, &clipBox);
    r = {0, 20, 80, 80};
    // 0.001 * 255 is about 0.26, which rounds to 0 in an 8-bit channel. A comparison of pixels
    // would miss it, but a comparison of the recorded data does not.
    const VYR_Color almostRed{1, 0, 0.001f, 1};
    VYR_FillRect(device, &r, &almostRed);
    device->EndBatchRecording();
    // Batches count from 0. This recording also lacks the third batch, but the lowest differing
    // index is the one reported.
    EXPECT_EQ(BatchRecording::FirstDifference(kept, dry), 1);
}

// The batch's texture left from drawing before a recording is not part of
// what the recording draws: an empty drawing made after a sprite equals one
// made after a plain fill.
TEST_F(RecordingTest, WhatWasDrawnBeforeARecordingIsNotPartOfIt) {
    const VYR_Color white{1, 1, 1, 1};
    VYR_Rect r{4, 4, 40, 20};
    VYR_DrawTexture(device, sprite, &r, &white);
    // The sprite is still pending here. It must not end up in the recording, which is closed again
    // at once and stays empty.
    device->BeginBatchRecording(kept);
    device->EndBatchRecording();
    // Leaves a batch without the sprite's texture pending, so the second recording begins from a
    // different leftover than the first.
    VYR_FillRect(device, &r, &kRed);
    BatchRecording dry;
    device->BeginBatchRecording(dry, false);
    device->EndBatchRecording();
    EXPECT_EQ(BatchRecording::FirstDifference(kept, dry), -1);
}

}  // namespace
}  // namespace vh::platform::test
