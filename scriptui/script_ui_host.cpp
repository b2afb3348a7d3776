#include "scriptui/script_ui_host.h"

namespace Game::Scripting {

void ScriptUiHost::update(float) {}

void ScriptUiHost::render(GraphicsDevice*) {}

bool ScriptUiHost::handleEvent(const VYR_Event&) { return false; }

}  // namespace Game::Scripting
