#pragma once
// The virtual-key codes the toolkit's widgets react to (the engine's key
// codes are the Windows numbers).

namespace VYR {

inline constexpr int kVirtualKeyBackspace = 0x08;
inline constexpr int kVirtualKeyTab = 0x09;
inline constexpr int kVirtualKeyEnter = 0x0D;
inline constexpr int kVirtualKeyEscape = 0x1B;
inline constexpr int kVirtualKeyLeft = 0x25;
inline constexpr int kVirtualKeyUp = 0x26;
inline constexpr int kVirtualKeyRight = 0x27;
inline constexpr int kVirtualKeyDown = 0x28;

}  // namespace VYR
