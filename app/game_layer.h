#pragma once
// VantaHollow::BrackwenGameLayer: the game's one layer, created by the
// application's init callback and driven by the frame loop. It will own the
// script program, the script UI host and the physics of the level's dynamic
// objects; until those land every operation does nothing.

#include "app/ui_layer.h"

namespace VantaHollow {

class BrackwenGameLayer : public Game::UILayer {
 public:
  BrackwenGameLayer() = default;
  ~BrackwenGameLayer() override = default;

  void init() override;
  void update(float dt) override;
  void render() override;
  void shutdown() override;
  void handleEvents(VYR_Event* event) override;
};

}  // namespace VantaHollow
