#pragma once
// The engine's key codes are the Windows virtual-key numbers (letters 0x41-0x5A,
// digits 0x30-0x39, arrows 0x25-0x28, F1-F12 0x70-0x7B...). One table maps SDL
// scancodes to them; both directions are read from it.

namespace vh::platform {

// The virtual-key code of an SDL scancode, 0 when the key has none.
int VirtualKeyFromScancode(int scancode);
// The first scancode that maps to a virtual-key code, 0 when none does.
// Shift, Ctrl and Alt (0x10-0x12) give their left-hand keys.
int ScancodeFromVirtualKey(int virtualKey);

}  // namespace vh::platform
