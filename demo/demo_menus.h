#pragma once
// The demo's menus, built with the script `ui` module: the title (which is
// also the pause menu), the options and the question before quitting. Each
// is a small window kept in the middle of the screen, in a window or in full
// screen, and each is played with the mouse or the keyboard: the arrow keys
// or Tab (Shift+Tab back) move the focus, drawn as a frame round the item,
// Enter or Space chooses, Left and Right move the volume slider, Esc goes
// back (on the pause menu it resumes the game).
//
// Script functions it defines: buildMenu(), layoutMenus(),
// showPage(page, focus), menuKey(key), menuTick(), drawMenuFocus(),
// applyVolume(), and the actions of the items. It calls the game's
// beginPlay() and reads its globals "started" and "shiftHeld"; the global
// "page" says which menu shows (kNoPage for none) and "focus" its item.

#include "demo/script_emit.h"

namespace VantaHollow::Demo {

inline constexpr int kNoPage = -1;
inline constexpr int kTitlePage = 0;
inline constexpr int kOptionsPage = 1;
inline constexpr int kQuitPage = 2;

// The colour of the menu's heading; the end-to-end test looks for it.
inline constexpr int kTitleColour[3] = {255, 196, 64};

void BuildMenus(ProgramBuilder& b);

}  // namespace VantaHollow::Demo
