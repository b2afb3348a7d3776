/*
 * Gives the layer empty lifecycle, drawing and event methods, so calling them changes nothing.
 */
#include "app/game_layer.h"

namespace VantaHollow {

void BrackwenGameLayer::init() {}

void BrackwenGameLayer::update(float) {}

void BrackwenGameLayer::render() {}

void BrackwenGameLayer::shutdown() {}

void BrackwenGameLayer::handleEvents(VYR_Event*) {}

}  // namespace VantaHollow
