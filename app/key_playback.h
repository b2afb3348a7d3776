#pragma once
// Key playback: a script presses keys as the keyboard would. While it is on,
// a notification "vh.key.down" or "vh.key.up" whose payload is a virtual-key
// code (1 to 255, decimal) holds or releases that key from the next input
// update on; the real keyboard still counts. A scripted run plays its keys so
// (the demo's route). The settings key "keyPlayback" turns it on for a run;
// it is off unless set.
//
// Main thread only (notifications are delivered there, as input is read).

namespace vh::app {

// On: listens to the two notifications and reads input through the held
// keys. Off: stops listening, lets go of every held key and gives input back
// to the source that was in use before. Either twice does nothing more.
void SetKeyPlayback(bool on);
bool KeyPlaybackOn();

}  // namespace vh::app
