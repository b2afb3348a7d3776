#pragma once
// Drawing a root view again from what it drew last time. A root whose last
// drawing was made at the current draw revision, on a device still in the
// state that drawing started from, is handed back to the device as recorded
// (its batches, textures and clips) without walking a view; anything else
// draws the tree and records it for the next frame.
//
// With VH_UI_CHECK_REPLAY=1 in the environment every replay is checked: the
// tree is also drawn into a scratch recording (nothing submitted) and a
// difference from the kept drawing is printed with the root and the first
// differing batch, and aborts. The tests run this way, so a change that
// draws differently without marking the revision shows up there.
//
// Main thread only.

#include <cstdint>

#include "platform/graphics_device.h"

namespace VYR {

class UIView;

// One root's last drawing; each root keeps its own. Dropping it (or the
// device going) only costs the next frame a full draw.
class RetainedDrawing {
public:
    // How the last DrawRetained went.
    enum class Outcome { None, Drawn, Recorded, Replayed };
    Outcome LastOutcome() const { return last_; }
    const vh::platform::BatchRecording& Recording() const { return recording_; }
    // The next DrawRetained draws the tree.
    void Invalidate() { valid_ = false; }

private:
    friend void DrawRetained(UIView& root, GraphicsDevice* device, RetainedDrawing& kept);
    Outcome Draw(UIView& root, GraphicsDevice* device);
    vh::platform::BatchRecording recording_;
    const UIView* root_ = nullptr;
    uint64_t revision_ = 0;
    bool valid_ = false;
    Outcome last_ = Outcome::None;
};

// root.Draw(device), replayed from `kept` when nothing it draws from has
// changed. Drawn plainly (and nothing kept) without a device, while the
// device is already recording, or while the toolkit's platform calls are not
// the platform's own (a test's recording table sees every call).
void DrawRetained(UIView& root, GraphicsDevice* device, RetainedDrawing& kept);

// Whether replays are checked against a fresh drawing (VH_UI_CHECK_REPLAY,
// read once); tests may switch it.
bool ReplayChecking();
void SetReplayChecking(bool on);

}  // namespace VYR
