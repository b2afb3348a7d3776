// Console windows: a host window docked to the bottom of the back buffer
// with a read-only log text and a status line. The host keeps the log
// itself, capped at the last kConsoleBufferBytes bytes, so scripts can read
// it back.

#include <algorithm>
#include <string>

#include "scriptui/script_ui_host.h"
#include "scriptui/script_ui_internal.h"
#include "ui/bars.h"
#include "ui/text_view.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace Game::Scripting {

using ScriptUiHostInternal::BackBufferSize;

ScriptUiHost::ConsoleState* ScriptUiHost::findConsole(int64_t handle) {
    auto* window = dynamic_cast<VYR::UIWindow*>(findView(handle));
    if (!window) return nullptr;
    const auto it = consoles_.find(window);
    return it == consoles_.end() ? nullptr : &it->second;
}

int64_t ScriptUiHost::createConsoleWindow(int64_t height) {
    ensureDefaultFonts();
    auto* window = new VYR::UIWindow();
    window->SetTitle("Console");
    if (boldFont_) window->SetTitleFont(boldFont_);
    int64_t screenWidth = 0, screenHeight = 0;
    BackBufferSize(&screenWidth, &screenHeight);
    // The default is 30% of the screen, at most 300; any height is held
    // between 120 and the screen (or 120 on a smaller screen).
    const double requested =
        height >= 1 ? static_cast<double>(height) : std::min(0.3 * static_cast<double>(screenHeight), 300.0);
    const double top = std::max<double>(static_cast<double>(screenHeight), 120.0);
    const double consoleHeight = std::clamp(requested, 120.0, top);
    const double y = std::max(static_cast<double>(screenHeight) - consoleHeight, 0.0);
    window->SetFrame({0, static_cast<float>(y), static_cast<float>(screenWidth), static_cast<float>(consoleHeight)});
    window->SetVisible(true);

    auto* status = new VYR::UIStatusBar();
    status->SetText("Ready");
    window->SetStatusBar(status);

    const VYR_Rect content = window->GetContentFrame();
    auto* contentView = new VYR::UIView();
    contentView->SetFrame(content);
    window->AddSubview(contentView);
    contentView->ApplyTheme();

    auto* text = new VYR::UITextView();
    text->SetAutoScrollToBottom(true);
    if (defaultFont_) text->SetFont(defaultFont_);
    text->SetTextColor(VYR::UITheme::Current()->text);
    text->SetFrame({0, 0, content.width, content.height});
    contentView->AddSubview(text);
    text->ApplyTheme();

    consoles_[window] = ConsoleState{.textView = text, .statusBar = status, .buffer = {}};
    return addWindow(window, contentView);
}

bool ScriptUiHost::consoleAppend(int64_t console, std::string_view text) {
    ConsoleState* state = findConsole(console);
    if (!state || !state->textView) return false;
    std::string& buffer = state->buffer;
    if (!buffer.empty()) buffer.push_back('\n');
    // Only the bytes that can survive the cap are copied: a script may pass a
    // text far longer than the log keeps.
    if (text.size() >= kConsoleBufferBytes) {
        buffer.assign(text.substr(text.size() - kConsoleBufferBytes));
    } else {
        buffer.append(text);
        if (buffer.size() > kConsoleBufferBytes) buffer.erase(0, buffer.size() - kConsoleBufferBytes);
    }
    state->textView->SetText(buffer);
    return true;
}

bool ScriptUiHost::consoleClear(int64_t console) {
    ConsoleState* state = findConsole(console);
    if (!state || !state->textView) return false;
    state->buffer.clear();
    state->textView->SetText("");
    return true;
}

bool ScriptUiHost::consoleSetStatus(int64_t console, std::string_view text) {
    ConsoleState* state = findConsole(console);
    if (!state || !state->statusBar) return false;
    state->statusBar->SetText(std::string(text));
    if (auto* window = dynamic_cast<VYR::UIWindow*>(findView(console))) window->LayoutSubviews();
    return true;
}

std::string ScriptUiHost::consoleGetText(int64_t console) {
    const ConsoleState* state = findConsole(console);
    return state ? state->buffer : std::string();
}

}  // namespace Game::Scripting
