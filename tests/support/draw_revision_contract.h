#pragma once
// The contract between the toolkit's draw revision and what its views draw:
// whatever changes the stream of vertices, indices, textures and clips a
// frame hands the device must change UIDrawRevision() before that frame
// draws, or a window replayed from its last drawing shows stale pixels. And
// setting a value a view already has should leave the revision alone, so an
// idle frame can still be replayed.
//
// A case is one operation on a freshly built scene: the scene is drawn until
// it settles, the revision is noted, the operation runs, a frame's update
// runs, and the revision and the next drawing are compared with the last.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics_device.h"
#include "ui/draw_revision.h"

namespace vh::test {

// Every batch the device flushes, as bytes: its texture, the clip in force,
// its vertices and indices. Nothing reaches the GPU while this is installed.
class DrawStream {
public:
    explicit DrawStream(GraphicsDevice* device) : device_(device) {
        device_->SetScissorCulling(false);  // every quad lands in the batch
        device_->SetBatchSubmitHook([this](const VYR_Texture* texture, const GraphicsDevice::Vertex2D* vertices,
                                           size_t vertexCount, const uint16_t* indices, size_t indexCount) {
            Append(&texture, sizeof texture);
            VYR_IntRect clip{};
            const bool clipped = device_->GetClipRect(&clip);
            Append(&clipped, sizeof clipped);
            if (clipped) Append(&clip, sizeof clip);
            Append(&vertexCount, sizeof vertexCount);
            Append(vertices, vertexCount * sizeof *vertices);
            Append(&indexCount, sizeof indexCount);
            Append(indices, indexCount * sizeof *indices);
        });
    }
    ~DrawStream() {
        device_->SetBatchSubmitHook(nullptr);
        device_->SetScissorCulling(true);
    }
    DrawStream(const DrawStream&) = delete;
    DrawStream& operator=(const DrawStream&) = delete;

    std::vector<uint8_t> Capture(const std::function<void()>& draw) {
        bytes_.clear();
        draw();
        device_->FlushBatch();
        return std::move(bytes_);
    }

private:
    void Append(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }

    GraphicsDevice* device_;
    std::vector<uint8_t> bytes_;
};

enum class Expect {
    kChanges,   // draws differently: the revision must change
    kSame,      // the same value again: nothing drawn changes, nor the revision
    kContract,  // may or may not draw differently; if it does, the revision changed
};

// One operation of a widget kind's table. Prepare runs before the scene
// settles (focus an input, open a pop-up); apply is the operation itself.
template <class Scene>
struct ContractOp {
    using Step = std::function<void(Scene&)>;
    ContractOp(std::string name, Expect expect, Step apply, Step prepare = Step())
        : name(std::move(name)), expect(expect), apply(std::move(apply)), prepare(std::move(prepare)) {}
    std::string name;
    Expect expect;
    Step apply;
    Step prepare;
};

// Frames (update, then draw) until a frame draws what the last one did
// without marking anything: lazily built state (wrapping, a label's colour
// taken from its button's state) is in place. False when it never settles.
template <class Frame>
bool Settle(DrawStream& stream, const Frame& frame, std::vector<uint8_t>* drawing) {
    *drawing = stream.Capture(frame);
    for (int i = 0; i < 4; ++i) {
        const uint64_t revision = VYR::UIDrawRevision();
        std::vector<uint8_t> next = stream.Capture(frame);
        const bool same = next == *drawing;
        *drawing = std::move(next);
        if (same && VYR::UIDrawRevision() == revision) return true;
    }
    return false;
}

// update: one frame's update of the scene (the revision is read after it,
// as a frame reads it before it decides to replay); draw: the scene's draw.
template <class Scene>
void CheckOp(DrawStream& stream, Scene& scene, const ContractOp<Scene>& op, const std::function<void()>& update,
             const std::function<void()>& draw) {
    SCOPED_TRACE(op.name);
    if (op.prepare) op.prepare(scene);
    const auto frame = [&] {
        update();
        draw();
    };
    std::vector<uint8_t> before;
    ASSERT_TRUE(Settle(stream, frame, &before)) << "the scene keeps drawing differently or marking with no change";
    const uint64_t revisionBefore = VYR::UIDrawRevision();
    op.apply(scene);
    update();
    const uint64_t revisionAfter = VYR::UIDrawRevision();
    const std::vector<uint8_t> after = stream.Capture(draw);
    const bool drawsDifferently = after != before;
    if (drawsDifferently) {
        EXPECT_NE(revisionAfter, revisionBefore) << "drawn differently with the same revision: a replay shows stale "
                                                    "pixels";
    }
    if (op.expect == Expect::kChanges) {
        EXPECT_TRUE(drawsDifferently) << "the operation changes nothing drawn: the case proves nothing";
    }
    if (op.expect == Expect::kSame) {
        EXPECT_FALSE(drawsDifferently) << "the same value drew differently";
        EXPECT_EQ(revisionAfter, revisionBefore) << "the same value marked the revision: an idle frame redraws";
    }
}

}  // namespace vh::test
