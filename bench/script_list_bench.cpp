// A script filling a list box: ui.createWindow, ui.createListBox, then
// ui.addItem in a loop, 10,000 rows (refilled after ui.clearItems), through the host API on the real script
// UI host, headless window and device. The UI fonts are loaded with the
// window before the clock starts (bench/font-load.sh times that). Prints the
// first fill and the median of ROUNDS, per 1,000 rows, and the first frame that draws the
// filled list. bench/compare-imgui.sh runs it after the frame bench.
//
//   vh_script_list_bench [ROUNDS] [ROWS]     (default 5 10000)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine_window.h"
#include "app/settings.h"
#include "bench/round_log.h"
#include "bindings/host_api_binder.h"
#include "platform/assets/asset_paths.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "platform/window.h"
#include "script/vm/virtual_machine.h"
#include "scripting/host_api.h"
#include "scripting/host_api_spec.h"
#include "scriptui/script_ui_host.h"
#include "tools/bytecode_assembler.h"
#include "ui/list_view.h"
#include "ui/theme.h"

namespace {

using Clock = std::chrono::steady_clock;
using VantaHollow::Testing::ProgramBuilder;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// main() -> a new window's new list box.
BrackwenScript::Script::BytecodeProgram CreateProgram() {
    ProgramBuilder b;
    auto& main = b.function("main", 0, 1);
    main.pushString("Bench").callHost("ui", "createWindow", 1).storeLocal(0);
    main.loadLocal(0).callHost("ui", "createListBox", 1).ret();
    return b.load();
}

// fill(list): `rows` ui.addItem calls; clear(list): ui.clearItems.
BrackwenScript::Script::BytecodeProgram FillProgram(int rows) {
    ProgramBuilder b;
    auto& fill = b.function("fill", 1, 2);
    fill.pushInt(0).storeLocal(1);
    fill.label("loop").loadLocal(1).pushInt(rows).ltInt().jumpIfFalse("end");
    fill.loadLocal(0).pushString("A row of the list").callHost("ui", "addItem", 2).pop();
    fill.loadLocal(1).pushInt(1).add().storeLocal(1).jump("loop");
    fill.label("end").pushInt(0).ret();
    auto& clear = b.function("clear", 1, 1);
    clear.loadLocal(0).callHost("ui", "clearItems", 1).ret();
    return b.load();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int rows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;

    // A game folder with the UI fonts under the names the host asks for.
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("vh_script_list_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "assets/fonts");
    const fs::path fonts = "/usr/share/fonts/truetype/liberation2";
    fs::copy_file(fonts / "LiberationSans-Regular.ttf", folder / "assets/fonts/ARIAL.TTF");
    fs::copy_file(fonts / "LiberationSans-Bold.ttf", folder / "assets/fonts/ARIALBD.TTF");
    Assets::SetBaseDirectory(folder);
    Game::Settings& settings = Game::GetSettings();
    settings.videoMode = 0;
    settings.windowWidth = 800;
    settings.windowHeight = 600;
    VYR::UITheme::Dark().ApplyAsCurrent();
    int status = 0;
    if (!Window::Create(800, 600, "script list bench") ||
        !Renderer::CreateGraphicsDevice(Window::GetWindow(), true, settings)) {
        std::fprintf(stderr, "no window or graphics device\n");
        status = 1;
    }

    if (status == 0) {
        auto host = std::make_unique<Game::Scripting::ScriptUiHost>();
        Game::Scripting::HostApi api;
        BrackwenFrameWork::AttachHostApiUi(api, [&host] { return host.get(); }, {});
        BrackwenScript::Script::VM::VirtualMachine vm;
        if (!Game::Scripting::HostApiSpec::registerForVM(vm, api)) {
            std::fprintf(stderr, "the host API did not register\n");
            return 1;
        }
        // The fonts and the window, off the clock.
        const auto list = vm.callFunction(CreateProgram(), "main", {});
        const auto program = FillProgram(rows);
        // Round 0 fills a new list (fresh memory); later rounds clear it first
        // (off the clock) and fill it again.
        std::vector<double> fills, frames;
        for (int r = 0; r < rounds; ++r) {
            if (r > 0) (void)vm.callFunction(program, "clear", {list});
            const auto t0 = Clock::now();
            (void)vm.callFunction(program, "fill", {list});
            const auto t1 = Clock::now();
            GraphicsDevice* device = Renderer::GetGraphicsDevice();
            host->update(1.0f / 60.0f);
            host->render(device);
            device->FlushBatch();
            const auto t2 = Clock::now();
            fills.push_back(Ms(t0, t1));
            frames.push_back(Ms(t1, t2));
            // The first fill meets fresh memory; the later ones refill.
            VantaHollow::Bench::LogRound(
                "script fill of " + std::to_string(rows) + " rows, " + (r == 0 ? "first" : "again") + " (ms per 1,000)",
                "ours", fills.back() * 1000.0 / rows);
            auto* view = dynamic_cast<VYR::UIListView*>(host->findView(list.asInt()));
            if (!view || view->GetItemCount() != rows) {
                std::fprintf(stderr, "round %d: the list holds %d rows, not %d\n", r, view ? view->GetItemCount() : -1,
                             rows);
                status = 1;
            }
        }
        std::printf("script list fill, first: %d rows in %.2f ms, %.2f ms per 1,000 rows (goal < 16)\n", rows, fills[0],
                    fills[0] * 1000.0 / rows);
        const double fill = Median(fills);
        std::printf("script list fill, median of %d: %.2f ms, %.2f ms per 1,000 rows; frame after a fill %.2f ms\n",
                    rounds, fill, fill * 1000.0 / rows, Median(frames));
        host.reset();
    }
    Renderer::DestroyGraphicsDevice();
    Window::Destroy();
    Assets::ClearBaseDirectory();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return status;
}
