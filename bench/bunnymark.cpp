// Bunnymark, the engine side: an 800 x 600 window, one 26 x 37 sprite sheet,
// N sprites bouncing, each moved by script code and drawn with
// renderer.drawSprite every frame. bench/compare-love.sh runs it beside LÖVE
// drawing the same scene (bench/love_bunnymark/).
//
//   vh_bunnymark search fill|clip     the sprite count whose median frame
//                                     takes 16.7 ms (30 warm-up and 120
//                                     timed frames per count tried)
//   vh_bunnymark check N FRAMES       the bunnies' checksum after FRAMES
//                                     steps, for comparing with LÖVE
//   vh_bunnymark time fill|clip N [FRAMES]
//                                     the median frame with N sprites (for
//                                     profiling and comparing builds; FRAMES
//                                     timed frames, default 120, so that a
//                                     profile is mostly frames, not start-up)
//
// In "clip" mode every frame clips drawing to a 2 x 2 rectangle, so the cost
// of filling pixels drops out. Both sides then send every sprite to the GPU,
// whose scissor test drops the pixels: the device's culling of quads outside
// the clip is turned off, as LÖVE has none, so that both do the same work.
// Vsync is off. The motion is integer-only and
// the start state comes from one Park-Miller sequence, so both programs move
// every bunny exactly alike.

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine_window.h"
#include "app/settings.h"
#include "bindings/host_api_binder.h"
#include "platform/graphics_device.h"
#include "platform/texture_files.h"
#include "platform/vyr_platform.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/virtual_machine.h"
#include "scripting/host_api_spec.h"
#include "tools/bytecode_assembler.h"

namespace {

using BrackwenScript::Script::Runtime::ArrayObject;
using BrackwenScript::Script::Runtime::Value;
using VantaHollow::Testing::FunctionBuilder;
using VantaHollow::Testing::ProgramBuilder;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kBunnyW = 26;
constexpr int kBunnyH = 37;
constexpr int kWarmUpFrames = 30;
constexpr int kTimedFrames = 120;
constexpr double kBudgetMs = 16.7;

// A renderer call as compiled programs make it: by the dense ids of the
// fixed table, not by name.
FunctionBuilder& renderer(FunctionBuilder& f, std::string_view name, std::uint32_t argCount) {
    const auto id = BrackwenScript::Script::VM::findHostFunctionId("renderer", name);
    return id ? f.callHostId(id->moduleId, id->fnId, argCount) : f.callHost("renderer", name, argCount);
}

// load() = renderer.loadSpriteSheet(path)
// spawn(ids, sheet, from, to): ids[i] = renderer.createSprite(sheet)
// frame(xs, ys, vxs, vys, ids, n, clip): moves and draws n bunnies
// checksum(xs, ys, n) = sum(xs) + 3 * sum(ys)
void AddProgram(ProgramBuilder& b, const std::string& sheetPath) {
    renderer(b.function("load", 0, 0).pushString(sheetPath), "loadSpriteSheet", 1).ret();

    auto& spawn = b.function("spawn", 4, 4);
    spawn.label("loop").loadLocal(2).loadLocal(3).ltInt().jumpIfFalse("done").loadLocal(0).loadLocal(2).loadLocal(1);
    renderer(spawn, "createSprite", 1)
        .arrStore()
        .pop()
        .loadLocal(2)
        .pushInt(1)
        .addInt()
        .storeLocal(2)
        .jump("loop")
        .label("done")
        .pushNil()
        .ret();

    // Locals: 0 xs, 1 ys, 2 vxs, 3 vys, 4 ids, 5 n, 6 clip, 7 i, 8 x, 9 y, 10 vx, 11 vy.
    const std::int64_t maxX = kWidth - kBunnyW, maxY = kHeight - kBunnyH;
    auto& f = b.function("frame", 7, 12);
    f.loadLocal(6).jumpIfFalse("start").pushInt(0).pushInt(0).pushInt(2).pushInt(2);
    renderer(f, "setClipRect", 4)
        .pop()
        .label("start")
        .pushInt(0)
        .storeLocal(7)
        .label("loop")
        .loadLocal(7)
        .loadLocal(5)
        .ltInt()
        .jumpIfFalse("done");
    for (std::uint32_t k = 0; k < 4; ++k) f.loadLocal(k).loadLocal(7).arrLoad().storeLocal(8 + k);
    // x += vx; y += vy; vy += 1
    f.loadLocal(8).loadLocal(10).addInt().storeLocal(8);
    f.loadLocal(9).loadLocal(11).addInt().storeLocal(9);
    f.loadLocal(11).pushInt(1).addInt().storeLocal(11);
    // Walls turn the motion round; the floor bounces, the ceiling stops.
    f.loadLocal(8).pushInt(maxX).gtInt().jumpIfFalse("notRight");
    f.pushInt(0).loadLocal(10).subInt().storeLocal(10).pushInt(maxX).storeLocal(8);
    f.label("notRight").loadLocal(8).pushInt(0).ltInt().jumpIfFalse("notLeft");
    f.pushInt(0).loadLocal(10).subInt().storeLocal(10).pushInt(0).storeLocal(8);
    f.label("notLeft").loadLocal(9).pushInt(maxY).gtInt().jumpIfFalse("notFloor");
    f.pushInt(0).loadLocal(11).subInt().storeLocal(11).pushInt(maxY).storeLocal(9);
    f.label("notFloor").loadLocal(9).pushInt(0).ltInt().jumpIfFalse("notCeiling");
    f.pushInt(0).storeLocal(11).pushInt(0).storeLocal(9);
    f.label("notCeiling");
    for (std::uint32_t k = 0; k < 4; ++k) f.loadLocal(k).loadLocal(7).loadLocal(8 + k).arrStore().pop();
    f.loadLocal(4).loadLocal(7).arrLoad().loadLocal(8).loadLocal(9);
    renderer(f, "drawSprite", 3)
        .pop()
        .loadLocal(7)
        .pushInt(1)
        .addInt()
        .storeLocal(7)
        .jump("loop")
        .label("done")
        .pushNil()
        .ret();

    b.function("checksum", 3, 5)
        .pushInt(0)
        .storeLocal(4)
        .pushInt(0)
        .storeLocal(3)
        .label("loop")
        .loadLocal(3)
        .loadLocal(2)
        .ltInt()
        .jumpIfFalse("done")
        .loadLocal(4)
        .loadLocal(0)
        .loadLocal(3)
        .arrLoad()
        .addInt()
        .loadLocal(1)
        .loadLocal(3)
        .arrLoad()
        .pushInt(3)
        .mulInt()
        .addInt()
        .storeLocal(4)
        .loadLocal(3)
        .pushInt(1)
        .addInt()
        .storeLocal(3)
        .jump("loop")
        .label("done")
        .loadLocal(4)
        .ret();
}

// The bunny image: a colour ramp with its top-left corner see-through.
std::vector<std::uint8_t> BunnyPixels() {
    std::vector<std::uint8_t> px;
    for (int y = 0; y < kBunnyH; ++y)
        for (int x = 0; x < kBunnyW; ++x) {
            px.push_back(std::uint8_t(x * 9 % 256));
            px.push_back(std::uint8_t(y * 6 % 256));
            px.push_back(200);
            px.push_back(x + y < 4 ? 0 : 255);
        }
    return px;
}

class Bunnymark {
public:
    bool Open(bool clip) {
        clip_ = clip;
        Game::Settings& settings = Game::GetSettings();
        settings.videoMode = 0;
        // LÖVE's window has no multisampling unless asked; the same scene here.
        settings.msaaSamples = 1;
        settings.windowWidth = kWidth;
        settings.windowHeight = kHeight;
        VYR_Window* window = Window::Create(kWidth, kHeight, "bunnymark");
        if (!window || !Renderer::CreateGraphicsDevice(window, true, settings)) return false;
        if (clip) Renderer::graphicsDevice->SetScissorCulling(false);
        SDL_GL_SetSwapInterval(0);
        dir_ = std::filesystem::temp_directory_path() / ("vh_bunnymark_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        const std::vector<std::uint8_t> px = BunnyPixels();
        if (!vh::platform::WritePngFile((dir_ / "bunny.png").c_str(), px.data(), kBunnyW, kBunnyH, 0)) return false;
        const std::string sheet = (dir_ / "bunny.vyr").string();
        std::FILE* file = std::fopen(sheet.c_str(), "w");
        if (!file) return false;
        std::fprintf(file, "TEXTURE %s\nANIM idle 1\nFRAME 0 0 %d %d 1\n", (dir_ / "bunny.png").c_str(), kBunnyW,
                     kBunnyH);
        std::fclose(file);

        Renderer::AttachHostApi(api_.renderer);
        if (!Game::Scripting::HostApiSpec::registerForVM(vm_, api_)) return false;
        AddProgram(builder_, sheet);
        program_ = builder_.load();
        sheet_ = vm_.callFunction(program_, "load", {}).asInt();
        for (auto* array : {&xs_, &ys_, &vxs_, &vys_, &ids_})
            *array = BrackwenScript::Script::Runtime::makeArrayObject();
        return sheet_ >= 0;
    }
    void Close() {
        Renderer::DestroyGraphicsDevice();
        Window::Destroy();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Grows the population to n; bunnies once made keep moving.
    void Ensure(std::int64_t n) {
        const std::int64_t have = std::int64_t(xs_->size());
        for (std::int64_t i = have; i < n; ++i) {
            xs_->values().push_back(Value::fromInt(Next() % (kWidth - kBunnyW)));
            ys_->values().push_back(Value::fromInt(Next() % (kHeight - kBunnyH)));
            vxs_->values().push_back(Value::fromInt(Next() % 10 - 5));
            vys_->values().push_back(Value::fromInt(Next() % 10 - 5));
            ids_->values().push_back(Value::fromInt(-1));
        }
        if (n > have)
            vm_.callFunction(program_, "spawn",
                             {Value::fromArray(ids_), Value::fromInt(sheet_), Value::fromInt(have), Value::fromInt(n)});
    }

    double Frame(std::int64_t n) {
        const auto start = std::chrono::steady_clock::now();
        VYR_PumpMessages(Window::GetWindow());
        Renderer::BeginFrame();
        vm_.callFunction(program_, "frame",
                         {Value::fromArray(xs_), Value::fromArray(ys_), Value::fromArray(vxs_), Value::fromArray(vys_),
                          Value::fromArray(ids_), Value::fromInt(n), Value::fromBool(clip_)});
        Renderer::Present();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    double MedianFrameMs(std::int64_t n, int timedFrames = kTimedFrames) {
        Ensure(n);
        for (int i = 0; i < kWarmUpFrames; ++i) Frame(n);
        std::vector<double> times;
        for (int i = 0; i < timedFrames; ++i) times.push_back(Frame(n));
        std::sort(times.begin(), times.end());
        const std::size_t half = times.size() / 2;
        return times.size() % 2 ? times[half] : (times[half - 1] + times[half]) / 2;
    }

    std::int64_t Checksum(std::int64_t n) {
        return vm_.callFunction(program_, "checksum", {Value::fromArray(xs_), Value::fromArray(ys_), Value::fromInt(n)})
            .asInt();
    }

private:
    // Park-Miller: exact in doubles, so LÖVE's Lua computes the same numbers.
    std::int64_t Next() {
        seed_ = seed_ * 16807 % 2147483647;
        return seed_;
    }

    bool clip_ = false;
    std::filesystem::path dir_;
    Game::Scripting::HostApi api_;
    BrackwenScript::Script::VM::VirtualMachine vm_;
    ProgramBuilder builder_;
    BrackwenScript::Script::BytecodeProgram program_;
    std::int64_t sheet_ = -1;
    std::int64_t seed_ = 42;
    std::shared_ptr<ArrayObject> xs_, ys_, vxs_, vys_, ids_;
};

// Doubles the count until a frame takes longer than the budget, then halves
// the interval six times; prints the largest count that kept within it, and
// the median frame with no sprites.
void Search(Bunnymark& mark) {
    // What a frame costs with nothing to draw: clear, present, the window.
    const double emptyMs = mark.MedianFrameMs(0);
    std::int64_t low = 0, high = 1000;
    double lowMs = 0;
    for (double ms; (ms = mark.MedianFrameMs(high)) < kBudgetMs && high < (1 << 22);) {
        low = high;
        lowMs = ms;
        high *= 2;
    }
    for (int step = 0; step < 6; ++step) {
        const std::int64_t mid = (low + high) / 2;
        const double ms = mark.MedianFrameMs(mid);
        if (ms < kBudgetMs) {
            low = mid;
            lowMs = ms;
        } else {
            high = mid;
        }
    }
    std::printf("count %lld ms %.3f empty %.3f\n", static_cast<long long>(low), lowMs, emptyMs);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string action = argc > 1 ? argv[1] : "";
    if (action != "search" && action != "check" && action != "time") {
        std::fprintf(stderr, "usage: vh_bunnymark search fill|clip | check N FRAMES | time fill|clip N [FRAMES]\n");
        return 2;
    }
    const bool clip = action != "check" && argc > 2 && std::string(argv[2]) == "clip";
    Bunnymark mark;
    if (!mark.Open(clip)) {
        std::fprintf(stderr, "bunnymark: the window, device or sprite sheet did not open\n");
        mark.Close();
        return 1;
    }
    if (action == "search") {
        Search(mark);
    } else if (action == "time") {
        const std::int64_t n = argc > 3 ? std::atoll(argv[3]) : 10000;
        const int frames = argc > 4 ? std::max(1, std::atoi(argv[4])) : kTimedFrames;
        std::printf("ms %.3f\n", mark.MedianFrameMs(n, frames));
    } else {
        const std::int64_t n = argc > 2 ? std::atoll(argv[2]) : 1000;
        const int frames = argc > 3 ? std::atoi(argv[3]) : 200;
        mark.Ensure(n);
        for (int i = 0; i < frames; ++i) mark.Frame(n);
        std::printf("checksum %lld\n", static_cast<long long>(mark.Checksum(n)));
    }
    std::fflush(stdout);
    mark.Close();
    return 0;
}
