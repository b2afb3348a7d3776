// Writes the demo game's compiled program: <game folder>/scripts/startup.vhbc
// and its integrity sidecar. The engine has no compiler, so the demo's
// program is put together instruction by instruction here, at build time.
//
// The game: a title, a few shapes and a checkered texture drawn every frame,
// a square that the arrow keys move, and Esc to quit.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/bytecode_assembler.h"
#include "tools/integrity_sidecar_writer.h"

namespace {

using VantaHollow::Testing::FunctionBuilder;
using VantaHollow::Testing::ProgramBuilder;

constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
constexpr int kSquareSize = 40;
constexpr double kSquareSpeed = 240.0;  // pixels per second
constexpr int kTextureSize = 16;

// Virtual-key codes.
constexpr int kKeyLeft = 0x25;
constexpr int kKeyUp = 0x26;
constexpr int kKeyRight = 0x27;
constexpr int kKeyDown = 0x28;
constexpr int kKeyEscape = 0x1B;

// Two-tone 4 x 4 checks, RGBA rows top to bottom.
std::string CheckerPixels() {
    std::string pixels;
    for (int y = 0; y < kTextureSize; ++y) {
        for (int x = 0; x < kTextureSize; ++x) {
            const bool light = ((x / 4) + (y / 4)) % 2 == 0;
            const char rgba[4] = {static_cast<char>(light ? 240 : 60), static_cast<char>(light ? 220 : 40),
                                  static_cast<char>(light ? 120 : 110), static_cast<char>(255)};
            pixels.append(rgba, 4);
        }
    }
    return pixels;
}

void Call(FunctionBuilder& f, const char* module, const char* function, std::initializer_list<int> ints) {
    for (int v : ints) f.pushInt(v);
    f.callHost(module, function, static_cast<uint32_t>(ints.size())).pop();
}

// Registers the action, keeps its index in the global of the same name and
// binds the key to it.
void MapAction(FunctionBuilder& f, const char* action, int key) {
    f.pushString(action).callHost("input", "registerAction", 1).storeGlobal(action);
    f.loadGlobal(action).pushInt(key).callHost("input", "mapKey", 2).pop();
}

// global += sign * speed * dt while the action is held (dt is local 0).
void MoveWhileHeld(FunctionBuilder& f, const char* action, const char* global, double sign) {
    const std::string skip = std::string("skip_") + action;
    f.loadGlobal(action).callHost("input", "isHeld", 1).jumpIfFalse(skip);
    f.loadGlobal(global).loadLocal(0).pushFloat(sign * kSquareSpeed).mul().add().storeGlobal(global);
    f.label(skip);
}

// Keeps global within 0..limit.
void Clamp(FunctionBuilder& f, const char* global, double limit) {
    const std::string low = std::string("low_ok_") + global;
    const std::string high = std::string("high_ok_") + global;
    f.loadGlobal(global).pushFloat(0.0).lt().jumpIfFalse(low);
    f.pushFloat(0.0).storeGlobal(global);
    f.label(low);
    f.loadGlobal(global).pushFloat(limit).gt().jumpIfFalse(high);
    f.pushFloat(limit).storeGlobal(global);
    f.label(high);
}

void Text(FunctionBuilder& f, const char* font, int x, int y, std::initializer_list<int> rgba, const char* text) {
    f.loadGlobal(font).pushInt(x).pushInt(y);
    for (int v : rgba) f.pushInt(v);
    f.pushString(text).callHost("renderer", "drawTextRGBA", 8).pop();
}

std::vector<uint8_t> BuildDemo() {
    ProgramBuilder b;

    FunctionBuilder& main = b.function("main", 0, 0);
    main.pushString("assets/fonts/ARIALBD.TTF")
        .pushInt(36)
        .callHost("renderer", "loadFont", 2)
        .storeGlobal("titleFont");
    main.pushString("assets/fonts/ARIAL.TTF").pushInt(18).callHost("renderer", "loadFont", 2).storeGlobal("bodyFont");
    main.pushInt(kTextureSize)
        .pushInt(kTextureSize)
        .pushInt(0)
        .callHost("renderer", "createTexture", 3)
        .storeGlobal("checker");
    main.loadGlobal("checker").pushString(CheckerPixels()).callHost("renderer", "updateTextureRgba", 2).pop();
    MapAction(main, "left", kKeyLeft);
    MapAction(main, "right", kKeyRight);
    MapAction(main, "up", kKeyUp);
    MapAction(main, "down", kKeyDown);
    main.pushFloat((kWindowWidth - kSquareSize) / 2.0).storeGlobal("squareX");
    main.pushFloat(kWindowHeight / 2.0).storeGlobal("squareY");
    Call(main, "renderer", "setClearColor", {16, 20, 36, 255});
    main.pushString("demo: started").callHost("game", "log", 1).pop();
    main.pushNil().ret();

    FunctionBuilder& tick = b.function("tick", 1, 1);
    MoveWhileHeld(tick, "left", "squareX", -1.0);
    MoveWhileHeld(tick, "right", "squareX", 1.0);
    MoveWhileHeld(tick, "up", "squareY", -1.0);
    MoveWhileHeld(tick, "down", "squareY", 1.0);
    Clamp(tick, "squareX", kWindowWidth - kSquareSize);
    Clamp(tick, "squareY", kWindowHeight - kSquareSize);
    tick.pushNil().ret();

    // The arrows are actions, read in tick; Esc quits on its key-down event
    // (type 1).
    FunctionBuilder& handleEvent = b.function("handleEvent", 1, 1);
    handleEvent.loadLocal(0).getField("type").pushInt(1).eq().jumpIfFalse("done");
    handleEvent.loadLocal(0).getField("key").pushInt(kKeyEscape).eq().jumpIfFalse("done");
    handleEvent.callHost("game", "quit", 0).pop();
    handleEvent.label("done").pushNil().ret();

    FunctionBuilder& render = b.function("render", 0, 0);
    Text(render, "titleFont", 40, 30, {255, 255, 255, 255}, "Vanta Hollow");
    Text(render, "bodyFont", 40, 80, {180, 190, 210, 255}, "Arrow keys move the square. Esc quits.");
    Call(render, "renderer", "drawFilledCircleRGBA", {620, 190, 60, 230, 120, 40, 255});
    Call(render, "renderer", "drawCircleRGBA", {620, 190, 75, 255, 200, 80, 255});
    Call(render, "renderer", "drawFilledRectRGBA", {60, 420, 160, 100, 40, 120, 80, 255});
    Call(render, "renderer", "drawRectRGBA", {50, 410, 180, 120, 80, 200, 120, 255});
    render.loadGlobal("checker");
    for (int v : {560, 400, 128, 128}) render.pushInt(v);
    render.callHost("renderer", "drawTexture", 5).pop();
    render.loadGlobal("squareX").toInt().loadGlobal("squareY").toInt();
    for (int v : {kSquareSize, kSquareSize, 90, 160, 255, 255}) render.pushInt(v);
    render.callHost("renderer", "drawFilledRectRGBA", 8).pop();
    render.pushNil().ret();

    return b.build();
}

bool WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <game folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path scripts = std::filesystem::path(argv[1]) / "scripts";
    std::error_code ec;
    std::filesystem::create_directories(scripts, ec);
    const std::vector<uint8_t> program = BuildDemo();
    const std::string bytes(program.begin(), program.end());
    if (!WriteBytes(scripts / "startup.vhbc", bytes) ||
        !WriteBytes(scripts / "startup.chk",
                    VantaHollow::Testing::MakeIntegritySidecar(program, "scripts/startup.vhbc"))) {
        std::fprintf(stderr, "make_demo: cannot write into %s\n", scripts.c_str());
        return 1;
    }
    return 0;
}
