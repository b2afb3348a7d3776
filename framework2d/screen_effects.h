#pragma once
// Screen effects: explosions, flashes and camera shake. The application
// advances them once per frame after the 2D entities have stepped. Until the
// effects land there are none, and an update does nothing.

namespace BrackwenFrameWork::Effects {

// Advances every effect by dt seconds.
void Update(float dt);
// Draws every effect; the game layer calls it after the UI windows.
void Render();

}  // namespace BrackwenFrameWork::Effects
