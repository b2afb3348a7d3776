#pragma once
// Where the input action map and the raw pad query read the keyboard, the
// mouse buttons and the game pads. The system source reads SDL's keyboard and
// mouse state and SDL game controllers; tests install their own source.
//
// Pads are reported in the XInput layout the engine's scripts expect:
// buttons DPAD_UP 0x0001, DPAD_DOWN 0x0002, DPAD_LEFT 0x0004, DPAD_RIGHT
// 0x0008, START 0x0010, BACK 0x0020, LEFT_THUMB 0x0040, RIGHT_THUMB 0x0080,
// LEFT_SHOULDER 0x0100, RIGHT_SHOULDER 0x0200, A 0x1000, B 0x2000, X 0x4000,
// Y 0x8000; triggers 0..255; thumb Y positive up.

#include <cstdint>

namespace vh::platform {

struct PadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
};

class InputSource {
public:
    virtual ~InputSource() = default;
    // A Windows virtual-key code held right now (mouse buttons are 1, 2, 4, 5
    // and 6; Shift, Ctrl and Alt count either side).
    virtual bool IsKeyDown(int virtualKey) = 0;
    // Pad 0..3; false when that pad is not connected (out is then untouched).
    virtual bool ReadPad(unsigned pad, PadState* out) = 0;
};

// The SDL-backed source. Pads take slots 0..3 in the order they appear and
// keep their slot until they are unplugged. Main thread only.
InputSource& SystemInputSource();
// The source in use: the system one unless a test installed another.
InputSource& CurrentInputSource();
// Null restores the system source.
void SetInputSource(InputSource* source);

// SDL axis values to the XInput ranges: a trigger 0..32767 to 0..255; a
// thumb Y (SDL's positive is down) negated, -32768 clamped to 32767.
uint8_t TriggerToByte(int16_t axis);
int16_t ThumbYUp(int16_t axis);

}  // namespace vh::platform
