#include "bindings/host_api_binder.h"

#include <utility>

namespace BrackwenFrameWork {

void AttachHostApiCoreBase(Game::Scripting::HostApi& api, bool isSource,
                           const RequestNextBytecode& requestNextBytecode) {
    // The order matters: the Entity2D and effects binders copy the renderer
    // group, so it must be filled before them.
    Game::AttachHostApi(api.game);
    Game::AttachHostApi(api.audio);
    Game::AttachHostApi(api.threading);
    AttachHostApiInput(api);
    api.game.isSource = [isSource]() { return isSource; };
    api.game.requestNextBytecode = [request = requestNextBytecode](std::string_view path) {
        return request ? request(path) : false;
    };
    Window::AttachHostApi(api.window);
    Renderer::AttachHostApi(api.renderer);
    Renderer::AttachHostApi3D(api.renderer3d);
    Renderer::AttachHostApiVideo(api.video);
    Entity2D::AttachHostApi(api.entity2d, api.renderer);
    Effects::AttachHostApi(api.effects, api.renderer, api.entity2d);
    AttachHostApiNotification(api);
}

}  // namespace BrackwenFrameWork
