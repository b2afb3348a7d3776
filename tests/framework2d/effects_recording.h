#pragma once
// Shared by the effects tests: the four drawing members of a renderer group
// and the three entity members the effects read, each wrapped to log its call
// and then forward it to the group underneath (or answer a fake when there is
// none); sound calls logged the same way; and a fixture that starts every test
// with a fresh effects state, the generator at its seed and the log captured.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/host_api_binder.h"
#include "core/log.h"
#include "framework2d/entity2d.h"
#include "framework2d/screen_effects.h"
#include "scripting/host_api.h"
#include "tests/framework2d/entity2d_recording_renderer.h"

namespace EffectsTesting {

namespace FX = BrackwenFrameWork::Effects;
using Entity2DTesting::Join;
using Entity2DTesting::N;
using Entity2DTesting::RecordingLog;
using Game::Scripting::HostApiEntity2D;
using Game::Scripting::HostApiRenderer;

// Three decimals, trailing zeros dropped: float noise stays out of the logs.
inline std::string D(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.ends_with('.')) s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

inline std::string Colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return Join({N(r), N(g), N(b), N(a)});
}

// Logs "circle(x,y,radius,r,g,b,a)", "fillCircle(...)", "rect(x,y,w,h,...)"
// and "fillRect(...)"; tests take members away by emptying them in the state.
inline HostApiRenderer DrawingGroup(const std::shared_ptr<RecordingLog>& log, const HostApiRenderer& base = {}) {
    HostApiRenderer g = base;
    g.drawRectRGBA = [log, m = base.drawRectRGBA](float x, float y, float w, float h, std::uint8_t r, std::uint8_t gr,
                                                  std::uint8_t b, std::uint8_t a) {
        log->calls.push_back("rect(" + Join({D(x), D(y), D(w), D(h), Colour(r, gr, b, a)}) + ")");
        if (m) m(x, y, w, h, r, gr, b, a);
    };
    g.drawFilledRectRGBA = [log, m = base.drawFilledRectRGBA](float x, float y, float w, float h, std::uint8_t r,
                                                              std::uint8_t gr, std::uint8_t b, std::uint8_t a) {
        log->calls.push_back("fillRect(" + Join({D(x), D(y), D(w), D(h), Colour(r, gr, b, a)}) + ")");
        if (m) m(x, y, w, h, r, gr, b, a);
    };
    g.drawFilledCircleRGBA = [log, m = base.drawFilledCircleRGBA](float x, float y, float radius, std::uint8_t r,
                                                                  std::uint8_t gr, std::uint8_t b, std::uint8_t a) {
        log->calls.push_back("fillCircle(" + Join({D(x), D(y), D(radius), Colour(r, gr, b, a)}) + ")");
        if (m) m(x, y, radius, r, gr, b, a);
    };
    g.drawCircleRGBA = [log, m = base.drawCircleRGBA](float x, float y, float radius, std::uint8_t r, std::uint8_t gr,
                                                      std::uint8_t b, std::uint8_t a) {
        log->calls.push_back("circle(" + Join({D(x), D(y), D(radius), Colour(r, gr, b, a)}) + ")");
        if (m) m(x, y, radius, r, gr, b, a);
    };
    return g;
}

// Logs "exists(h)", "posX(h)" and "posY(h)" and forwards to the real group.
inline HostApiEntity2D EntityGroup(const std::shared_ptr<RecordingLog>& log, const HostApiEntity2D& base) {
    HostApiEntity2D g = base;
    g.exists = [log, m = base.exists](std::int64_t h) {
        log->calls.push_back("exists(" + N(h) + ")");
        return m ? m(h) : false;
    };
    g.get_pos_x = [log, m = base.get_pos_x](std::int64_t h) {
        log->calls.push_back("posX(" + N(h) + ")");
        return m ? m(h) : 0.0;
    };
    g.get_pos_y = [log, m = base.get_pos_y](std::int64_t h) {
        log->calls.push_back("posY(" + N(h) + ")");
        return m ? m(h) : 0.0;
    };
    return g;
}

class EffectsTest : public ::testing::Test {
public:
    void SetUp() override {
        FX::GetState() = FX::State{};
        FX::ResetRandomForTesting();
        BrackwenFrameWork::Entity2D::State() = BrackwenFrameWork::Entity2D::ModuleState{};
        BrackwenFrameWork::Entity2D::AttachHostApi(entities, Entity2DTesting::RecordingGroup(spriteLog));
        FX::AttachHostApi(api, DrawingGroup(draws), EntityGroup(draws, entities));
        // The application's sound calls are replaced by loggers unless a test
        // keeps the real ones.
        FX::GetState().sound.load = [this](const std::string& path) {
            sounds->calls.push_back("load(" + path + ")");
            return present ? nextSound++ : std::int64_t{-1};
        };
        FX::GetState().sound.play = [this](std::int64_t id, int loops, int volume, float pitch) {
            sounds->calls.push_back("play(" + Join({N(id), N(loops), N(volume)}) + ")");
            pitches.push_back(pitch);
        };
        logStream_ = std::tmpfile();
        ASSERT_NE(logStream_, nullptr);
        vh::platform::SetLogConsoleStreams(logStream_, logStream_);
    }
    void TearDown() override {
        vh::platform::SetLogConsoleStreams(nullptr, nullptr);
        if (logStream_) std::fclose(logStream_);
        FX::GetState() = FX::State{};
        FX::ResetRandomForTesting();
        BrackwenFrameWork::Entity2D::State() = BrackwenFrameWork::Entity2D::ModuleState{};
    }

    std::string LogText() const {
        std::fflush(logStream_);
        std::string text;
        std::rewind(logStream_);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, logStream_)) > 0;) text.append(chunk, n);
        std::fseek(logStream_, 0, SEEK_END);
        return text;
    }
    static std::size_t Count(const std::string& text, std::string_view needle) {
        std::size_t n = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    FX::State& S() { return FX::GetState(); }
    // Empties the state but keeps the groups and sound calls attached.
    void Fresh() {
        FX::State fresh;
        fresh.renderer = S().renderer;
        fresh.entity = S().entity;
        fresh.sound = S().sound;
        S() = std::move(fresh);
    }

    std::shared_ptr<RecordingLog> draws = std::make_shared<RecordingLog>();
    std::shared_ptr<RecordingLog> spriteLog = std::make_shared<RecordingLog>();
    std::shared_ptr<RecordingLog> sounds = std::make_shared<RecordingLog>();
    std::vector<float> pitches;
    bool present = false;
    std::int64_t nextSound = 10;
    Game::Scripting::HostApiEntity2D entities;
    Game::Scripting::HostApiEffects api;

private:
    std::FILE* logStream_ = nullptr;
};

}  // namespace EffectsTesting
