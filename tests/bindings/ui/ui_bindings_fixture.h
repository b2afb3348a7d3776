#pragma once
// The ui module bound through the game layer's overload on the real headless
// window and device, with a game folder holding the UI fonts, a windowed
// 640 x 480 screen and a script UI host that tests can take away. Scripts are
// programs built with the bytecode writer, run on a VM registered with the
// table. Everything is put back after each test.

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "app/engine_window.h"
#include "app/settings.h"
#include "app/ui_layer.h"
#include "bindings/host_api_binder.h"
#include "core/log.h"
#include "platform/assets/asset_paths.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "platform/window.h"
#include "script/vm/virtual_machine.h"
#include "scriptui/dialog_loop.h"
#include "scriptui/script_ui_host.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/support/ui_screen_fixture.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace vh::bindings::ui::test {

using namespace BindingTesting;
using Game::Scripting::ScriptUiHost;
using VantaHollow::Testing::ProgramBuilder;
namespace fs = std::filesystem;
namespace dialogs = BrackwenFrameWork::ScriptUiModalDialogsInternal;

constexpr int kScreenWidth = 640, kScreenHeight = 480;

// Lines logged while it lives.
class LogCapture {
public:
    LogCapture() : file_(std::tmpfile()) { vh::platform::SetLogConsoleStreams(file_, file_); }
    ~LogCapture() {
        vh::platform::SetLogConsoleStreams(nullptr, nullptr);
        std::fclose(file_);
    }
    std::vector<std::string> Lines() {
        std::fflush(file_);
        std::rewind(file_);
        std::vector<std::string> lines;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, file_)) {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            lines.push_back(line);
        }
        std::fseek(file_, 0, SEEK_END);
        return lines;
    }

private:
    std::FILE* file_;
};

// The game layer's stand-in under the dialogs: counts its renders and runs a
// hook in each, with the render's number (a dialog's window is the active one
// while the game beneath it is drawn).
class CountingLayer : public Game::UILayer {
public:
    void init() override {}
    void update(float) override {}
    void render() override {
        const int frame = renders++;
        if (onRender) onRender(frame);
    }
    void shutdown() override {}
    void handleEvents(VYR_Event*) override {}
    int renders = 0;
    std::function<void(int frame)> onRender;
};

// Runs at every present of a dialog frame, after the frame is shown; the
// frame number counts from 0 per test.
inline std::function<void(int frame)> gOnPresent;
inline int gPresentCount = 0;

class UiBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(screen_.Open("vh_ui_bindings", kScreenWidth, kScreenHeight, "ui bindings test"));
        gPresentCount = 0;
        gOnPresent = nullptr;
        const dialogs::DialogLoopCalls calls{.present = [] {
            Renderer::Present();
            const int frame = gPresentCount++;
            if (gOnPresent) gOnPresent(frame);
        }};
        dialogs::SetDialogLoopCalls(&calls);

        host = std::make_unique<ScriptUiHost>();
        BrackwenFrameWork::AttachHostApiUi(api, &layer, [this] { return host.get(); });
        ASSERT_TRUE(Game::Scripting::HostApiSpec::registerForVM(vm, api));
    }

    void TearDown() override {
        dialogs::SetDialogLoopCalls(nullptr);
        gOnPresent = nullptr;
        host.reset();
        screen_.Close();
    }

    // ui.<function>(args...) as a one-call script program.
    Value Run(const std::string& function, const Args& args = {}) {
        ProgramBuilder b;
        auto& main = b.function("main", 0, 0);
        for (const Value& v : args) PushValue(main, v);
        main.callHost("ui", function, static_cast<std::uint32_t>(args.size())).ret();
        const auto program = b.load();
        return vm.callFunction(program, "main", {});
    }

    // The colour at screen pixel (x, y) of what was last drawn.
    static std::array<int, 4> Pixel(int x, int y) {
        const auto p = Renderer::GetGraphicsDevice()->ReadPixels(x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }

    // Colour only: what blending leaves in the target's alpha is no colour.
    static void ExpectNear(const std::array<int, 4>& got, const std::array<int, 3>& want) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 2) << "channel " << i;
    }

    // Clears, draws the host's windows and reads a pixel before presenting.
    std::array<int, 4> DrawAndRead(int x, int y) {
        GraphicsDevice* device = Renderer::GetGraphicsDevice();
        const VYR_Color black{0, 0, 0, 1};
        VYR_Clear(device, &black);
        host->update(0.016f);
        host->render(device);
        const auto pixel = Pixel(x, y);
        Renderer::Present();
        return pixel;
    }

    Game::Scripting::HostApi api;
    BrackwenScript::Script::VM::VirtualMachine vm;
    CountingLayer layer;
    std::unique_ptr<ScriptUiHost> host;

private:
    vh::test::HeadlessUiScreen screen_;
};

// Pushes a left click at (x, y) of the game window as SDL events.
inline void PushClick(int x, int y) {
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(Window::GetWindow()->handle);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
}

}  // namespace vh::bindings::ui::test
