#pragma once
// Screenshot requests: a script asks for a picture of the game. While they
// are on, a notification "vh.screenshot" whose payload is a file path makes
// the shell write the next frame it finishes there as a PNG file, before the
// frame is presented (missing folders are made; the log names the file
// written, or the one that could not be). The settings key
// "screenshotRequests" turns them on for a run; they are off unless set, and
// then cost one check per frame.
//
// Main thread only.

namespace vh::app {

// Off also drops the requests not yet served.
void SetScreenshotRequests(bool on);
bool ScreenshotRequestsOn();

// Before each frame is presented, with the frame complete in the back buffer.
void WriteRequestedScreenshots();

}  // namespace vh::app
