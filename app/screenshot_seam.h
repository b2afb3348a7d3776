#pragma once
// A seam for headless runs that need pictures of the game: with
// VH_TEST_SCREENSHOTS set (only runs without a display set it), a script
// posts the notification "vh.screenshot" with the output path as its payload,
// and the next frame the shell finishes is written there as a PNG file before
// it is presented. Off, it registers nothing and costs one check per frame.

namespace vh::app::test_seams {

// Before each frame is presented, with the frame complete in the back buffer.
void BeforeFramePresented();

}  // namespace vh::app::test_seams
