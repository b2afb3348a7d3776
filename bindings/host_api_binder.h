#pragma once
// The binders ("attach" functions) that fill the host API table, and the
// aggregate binder that runs the engine-wide ones in their fixed order.
//
// Every binding follows one shape: one function object per script function;
// it resolves what it needs first and answers with the failure value of its
// result type as soon as something is missing (-1 for handles and counts,
// false for commands and predicates, the empty text for text getters); an Int
// used as a flag is true when not 0; records go back as text joined by "|".
// Function objects capture only copies, so a binder's arguments may die once
// it returns. Bodies that touch the renderer registries hold
// Renderer::engineMutex for the whole lookup and use.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fps/bsp_fps_module.h"  // AttachHostApiBspFps
#include "fps/bsp_module.h"      // AttachHostApiBsp
#include "fps/script_host_states.h"
#include "scripting/host_api.h"

namespace Game {
class UILayer;
namespace Scripting {
class ScriptUiHost;
}

// Members 0-3, 5-8 and 14-16 of the "game" module; isSource and
// requestNextBytecode come from the aggregate binder, four members stay empty.
void AttachHostApi(Scripting::HostApiGame& api);
void AttachHostApi(Scripting::HostApiAudio& api);
void AttachHostApi(Scripting::HostApiThreading& api);

}  // namespace Game

namespace Window {
void AttachHostApi(Game::Scripting::HostApiWindow& api);
}  // namespace Window

namespace Renderer {
// Fills all 56 members: drawing, textures, fonts and camera here, the sprite
// and tile-map members through AttachHostApiSprites.
void AttachHostApi(Game::Scripting::HostApiRenderer& api);
// Members 31 to 55: tile maps, sprite sheets and sprite instances.
void AttachHostApiSprites(Game::Scripting::HostApiRenderer& api);
// Members 31 to 43, tile maps.
void AttachHostApiTileMaps(Game::Scripting::HostApiRenderer& api);
// Members 44 to 55, sprite sheets and sprite instances.
void AttachHostApiSpriteSheets(Game::Scripting::HostApiRenderer& api);
void AttachHostApi3D(Game::Scripting::HostApiRenderer3D& api);
void AttachHostApiVideo(Game::Scripting::HostApiVideo& api);
}  // namespace Renderer

namespace BrackwenFrameWork {

using RequestNextBytecode = std::function<bool(std::string_view)>;

// Runs the engine-wide binders in their fixed order and fills game.isSource
// (a copy of isSource) and game.requestNextBytecode (a copy of the callback;
// false when it is empty). Fills nothing else; running it again on the same
// table replaces exactly the members it fills.
void AttachHostApiCoreBase(Game::Scripting::HostApi& api, bool isSource,
                           const RequestNextBytecode& requestNextBytecode);

// The two "image" members, forwarding to the PNG codec (image_png.h).
void AttachHostApiImage(Game::Scripting::HostApi& api);

void AttachHostApiInput(Game::Scripting::HostApi& api);

// The "ui" module, bound by the game layer after the aggregate binder. The
// getter returns the layer's current script UI host, or null; it is asked at
// every call, so the host may come and go while the table lives.
using ScriptUiHostGetter = std::function<Game::Scripting::ScriptUiHost*()>;

// What the eight blocking dialog functions call. Any member may be empty: the
// script function then answers its fallback (false, 0, the empty text, nil).
struct ScriptUiHostApiCallbacks {
    std::function<bool(std::string_view, std::string_view)> confirm;
    std::function<std::int64_t(std::string_view, std::string_view, std::string_view, std::string_view,
                               std::string_view)>
        confirm3;
    std::function<std::string(std::string_view, std::string_view, std::string_view, std::string_view, std::string_view,
                              std::string_view, std::string_view)>
        comboDialog;
    std::function<std::string(std::string_view, std::string_view, std::string_view, std::string_view, std::string_view,
                              std::string_view, std::string_view)>
        twoInputDialog;
    std::function<std::optional<std::string>(std::string_view, std::string_view, std::string_view)> promptText;
    std::function<std::optional<std::string>(std::string_view, std::string_view)> colorPickerDialog;
    std::function<std::optional<std::string>(std::string_view, std::string_view)> openFileDialog;
    std::function<std::optional<std::string>(std::string_view, std::string_view)> saveFileDialog;
};

// Fills all 90 "ui" members: the widget functions forward to the host method
// of the same name (their failure value without a host), the dialogs to the
// callbacks, and ui.setTheme switches the process-wide theme.
void AttachHostApiUi(Game::Scripting::HostApi& api, const ScriptUiHostGetter& hostGetter,
                     const ScriptUiHostApiCallbacks& callbacks);
// The full form with callbacks that run the script UI's modal dialogs over
// `layer` and the host the getter gives at the time of the call.
void AttachHostApiUi(Game::Scripting::HostApi& api, Game::UILayer* layer, const ScriptUiHostGetter& hostGetter);

void AttachHostApiNotification(Game::Scripting::HostApi& api);

// About 35 years: a longer wait is as good as never, and the hub's due time
// in nanoseconds stays far from overflowing.
inline constexpr std::int64_t kMaxNotificationDelayMs = std::int64_t{1} << 40;
// notification.postDelayed's seconds as whole milliseconds, truncated toward
// zero; NaN and negatives give 0, huge delays kMaxNotificationDelayMs.
std::int64_t NotificationDelayMs(double seconds);

namespace Entity2D {
// Wraps members of the renderer group by position; takes its copy now.
void AttachHostApi(Game::Scripting::HostApiEntity2D& api, const Game::Scripting::HostApiRenderer& renderer);
}  // namespace Entity2D

namespace Effects {
// Copies the renderer and entity2d groups into the effects state.
void AttachHostApi(Game::Scripting::HostApiEffects& api, const Game::Scripting::HostApiRenderer& renderer,
                   const Game::Scripting::HostApiEntity2D& entity2d);
}  // namespace Effects

}  // namespace BrackwenFrameWork
