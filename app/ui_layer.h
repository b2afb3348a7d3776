#pragma once
// Game::UILayer: the layer interface the application core drives every frame.
// The game layer implements it; the modal dialogs of the script UI host call
// its render to draw the game beneath a dialog.

struct VYR_Event;

namespace Game {

class UILayer {
public:
    virtual ~UILayer() = default;
    virtual void init() = 0;
    virtual void update(float dt) = 0;  // seconds
    // Draws one frame's content without beginning or presenting the frame.
    virtual void render() = 0;
    virtual void shutdown() = 0;
    // One queued window event other than quit.
    virtual void handleEvents(VYR_Event* event) = 0;
};

}  // namespace Game
