#pragma once
// The 2D entity module: handle-addressed entities with movement, collision and
// trigger events, drawn in layer order. The application steps it after the
// game layer's update and draws it after the game layer's render while its
// automatic drawing is on. Until the entity store lands, there are no
// entities: a step and a draw do nothing.

namespace BrackwenFrameWork::Entity2D {

// One simulation step of dt seconds.
void Step(double dt);
// Draws the frame's entities.
void Render();
// Whether the application draws the entities every frame (initially true).
bool IsAutoRenderEnabled();

}  // namespace BrackwenFrameWork::Entity2D
