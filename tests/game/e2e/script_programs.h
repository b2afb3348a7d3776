#pragma once
// Small script programs for the game-layer tests, built with the test
// bytecode writer, and their placement (bytecode plus integrity sidecar) in a
// game folder. Every entry point of a program logs "<label>: <entry>" through
// game.log, so a run's log shows which entry points ran and when.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/services_test_util.h"
#include "tools/bytecode_assembler.h"
#include "tools/integrity_sidecar_writer.h"

namespace vh::test {

struct ScriptSpec {
    std::string label = "startup";
    bool failMain = false;
    bool failRender = false;
    std::string requestInMain = {};  // game.requestNextBytecode during main, when set
    std::string requestInTick = {};  // the same during every tick
    std::string preloadInTick = {};  // thread.preloadTexture of this path during every tick, when set
    int quitAtTick = 0;              // game.quit at this tick (counted from 1); never when 0
    // render(): a filled rectangle, RGBA, at (x, y) with the size; none when w is 0.
    int rect[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // handleEvent(e): logs each event field as "<label>: event <field>=<value>".
    bool logEventFields = false;
};

inline void LogText(VantaHollow::Testing::FunctionBuilder& f, const std::string& text) {
    f.pushString(text).callHost("game", "log", 1).pop();
}

inline std::vector<uint8_t> BuildProgram(const ScriptSpec& s) {
    VantaHollow::Testing::ProgramBuilder b;
    auto& main = b.function("main", 0, 0);
    LogText(main, s.label + ": main");
    if (!s.requestInMain.empty()) main.pushString(s.requestInMain).callHost("game", "requestNextBytecode", 1).pop();
    if (s.failMain) main.pushString(s.label + " main exploded").throwValue();
    if (s.quitAtTick > 0) main.pushInt(0).storeGlobal("ticks");
    main.pushNil().ret();

    auto& tick = b.function("tick", 1, 1);
    LogText(tick, s.label + ": tick");
    if (!s.requestInTick.empty()) tick.pushString(s.requestInTick).callHost("game", "requestNextBytecode", 1).pop();
    if (!s.preloadInTick.empty()) tick.pushString(s.preloadInTick).callHost("thread", "preloadTexture", 1).pop();
    if (s.quitAtTick > 0) {
        tick.loadGlobal("ticks").pushInt(1).add().storeGlobal("ticks");
        tick.loadGlobal("ticks").pushInt(s.quitAtTick).lt().jumpIfTrue("ticking");
        tick.callHost("game", "quit", 0).pop();
        tick.label("ticking");
    }
    tick.pushNil().ret();

    auto& render = b.function("render", 0, 0);
    LogText(render, s.label + ": render");
    if (s.rect[2] > 0) {
        for (int v : s.rect) render.pushInt(v);
        render.callHost("renderer", "drawFilledRectRGBA", 8).pop();
    }
    if (s.failRender) render.pushString(s.label + " render exploded").throwValue();
    render.pushNil().ret();

    auto& overlay = b.function("renderOverlay", 0, 0);
    LogText(overlay, s.label + ": overlay");
    overlay.pushNil().ret();

    auto& event = b.function("handleEvent", 1, 1);
    if (s.logEventFields) {
        for (const char* field : {"type", "key", "x", "y", "button", "text", "wheelX", "wheelY"}) {
            event.pushString(s.label + ": event " + field + "=").loadLocal(0).getField(field).toString().add();
            event.callHost("game", "log", 1).pop();
        }
    } else {
        LogText(event, s.label + ": event");
    }
    event.pushNil().ret();

    auto& shutdown = b.function("shutdown", 0, 0);
    LogText(shutdown, s.label + ": shutdown");
    shutdown.pushNil().ret();
    return b.build();
}

// Writes the program and its sidecar at folder/relativePath ("scripts/x.vhbc").
inline void PlaceProgram(const std::filesystem::path& folder, const std::string& relativePath,
                         const std::vector<uint8_t>& bytecode, bool withSidecar = true) {
    const std::filesystem::path file = folder / relativePath;
    std::filesystem::create_directories(file.parent_path());
    WriteFile(file.string(), std::string(bytecode.begin(), bytecode.end()));
    if (!withSidecar) return;
    std::filesystem::path sidecar = file;
    sidecar.replace_extension(".chk");
    WriteFile(sidecar.string(), VantaHollow::Testing::MakeIntegritySidecar(bytecode, relativePath));
}

}  // namespace vh::test
