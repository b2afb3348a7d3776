/*
 * Keeps the batches from drawing a view tree and replays them in later frames while nothing has
 * changed. Draw chooses between plain drawing, replaying and recording anew; a kept drawing counts
 * only for the same root, the same draw revision and a device that can still replay it. Anything
 * that alters what a view shows must therefore change the draw revision. With replay checking on,
 * a fresh drawing is compared before each replay, and a difference is reported and ends the
 * process.
 */
#include "ui/retained_draw.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "ui/draw_revision.h"
#include "ui/platform_calls.h"
#include "ui/view.h"

namespace VYR {
namespace {

using vh::platform::BatchRecording;

int gChecking = -1;  // -1: not read from the environment yet

// Every entry a view draws or clips through is the platform's own, so the
// device's batch sees all of the drawing.
bool DrawsThroughDevice() {
    // One replaced entry is enough to turn retaining off, since its drawing might bypass the
    // batch. Measuring and loading entries are not compared because they draw nothing.
    const vh::ui::PlatformCalls &p = vh::ui::Platform(), &d = vh::ui::DefaultPlatformCalls();
    return p.fillRect == d.fillRect && p.drawRect == d.drawRect && p.drawLine == d.drawLine &&
           p.drawText == d.drawText && p.drawTexture == d.drawTexture && p.drawTextureRegion == d.drawTextureRegion &&
           p.setClipRect == d.setClipRect && p.getClipRect == d.getClipRect;
}

void ReportDifference(const UIView& root, const BatchRecording& kept, const BatchRecording& fresh, long segment) {
    const VYR_Rect f = root.GetFrame();
    int status = 0;
    // The demangled name is allocated with malloc, hence free as the deleter. When demangling
    // fails the pointer is null and the raw type name is printed.
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(typeid(root).name(), nullptr, nullptr, &status), &std::free);
    std::fprintf(stderr,
                 "UI replay check: root %s at %p (frame %g,%g %gx%g) draws differently from its kept drawing "
                 "without a draw revision change; first differing batch %ld (kept %zu batches, %zu vertices; "
                 "fresh %zu batches, %zu vertices)\n",
                 readable ? readable.get() : typeid(root).name(), static_cast<const void*>(&root),
                 static_cast<double>(f.x), static_cast<double>(f.y), static_cast<double>(f.width),
                 static_cast<double>(f.height), segment, kept.Segments().size(), kept.VertexCount(),
                 fresh.Segments().size(), fresh.VertexCount());
    const auto describe = [segment](const char* which, const BatchRecording& r) {
        // One drawing may have fewer batches than the other: with 3 kept and 4 fresh, batch 3
        // exists only in the fresh one.
        if (segment < 0 || static_cast<size_t>(segment) >= r.Segments().size()) {
            std::fprintf(stderr, "  %s: no batch %ld\n", which, segment);
            return;
        }
        const BatchRecording::Segment& s = r.Segments()[static_cast<size_t>(segment)];
        std::fprintf(stderr, "  %s: texture %p, %u vertices, %u corners, clip %s %d,%d %dx%d, blend %d\n", which,
                     static_cast<const void*>(s.texture), s.vertexCount, s.indexCount,
                     s.state.clipEnabled ? "on" : "off", s.state.scissor[0], s.state.scissor[1], s.state.scissor[2],
                     s.state.scissor[3], s.state.blendMode);
    };
    describe("kept", kept);
    describe("fresh", fresh);
}

// Draws the tree without submitting anything and compares it with the kept
// drawing; the device is left as it was.
void CheckReplay(UIView& root, GraphicsDevice* device, const BatchRecording& kept) {
    static BatchRecording scratch;
    device->BeginBatchRecording(scratch, false);
    root.Draw(device);
    device->EndBatchRecording();
    const long segment = BatchRecording::FirstDifference(kept, scratch);
    if (segment < 0) return;
    ReportDifference(root, kept, scratch, segment);
    std::abort();
}

}  // namespace

// Reads the environment once, at the first call, unless SetReplayChecking has already decided.
// Unset, empty and "0" mean off; any other text, even "no", means on.
bool ReplayChecking() {
    if (gChecking < 0) {
        const char* v = std::getenv("VH_UI_CHECK_REPLAY");
        gChecking = v && *v && std::strcmp(v, "0") != 0 ? 1 : 0;
    }
    return gChecking == 1;
}

void SetReplayChecking(bool on) { gChecking = on ? 1 : 0; }

RetainedDrawing::Outcome RetainedDrawing::Draw(UIView& root, GraphicsDevice* device) {
    RetainedDrawing& kept = *this;
    // While the device is already recording, the tree draws plainly so that its output joins the
    // outer recording. The kept drawing is marked invalid, so the next ordinary frame records
    // again.
    if (!device || !DrawsThroughDevice() || device->Recording()) {
        kept.valid_ = false;
        root.Draw(device);
        return Outcome::Drawn;
    }
    // Read before drawing, so that a change made by root.Draw shows up as a different revision
    // afterwards.
    const uint64_t revision = UIDrawRevision();
    if (kept.valid_ && kept.root_ == &root && kept.revision_ == revision && device->CanReplay(kept.recording_)) {
        if (ReplayChecking()) CheckReplay(root, device, kept.recording_);
        // A replay that reports failure falls through to a fresh recording, so the frame is still
        // drawn.
        if (device->ReplayBatchRecording(kept.recording_)) return Outcome::Replayed;
    }
    device->BeginBatchRecording(kept.recording_);
    root.Draw(device);
    device->EndBatchRecording();
    // A drawing that itself changed what is drawn is not kept: the next
    // frame draws again.
    kept.valid_ = kept.recording_.Complete() && UIDrawRevision() == revision;
    // The root is kept for comparing addresses only; the kept drawing does not use it to reach the
    // view later.
    kept.root_ = &root;
    kept.revision_ = revision;
    return Outcome::Recorded;
}

void DrawRetained(UIView& root, GraphicsDevice* device, RetainedDrawing& kept) { kept.last_ = kept.Draw(root, device); }

}  // namespace VYR
