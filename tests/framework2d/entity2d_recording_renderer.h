#pragma once
// Shared by the entity tests: a renderer group whose ten entity members log
// each call as one line of text (and forward it when built over another
// group), and a fixture that starts every test with a fresh module state.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework2d/entity2d.h"
#include "scripting/host_api.h"

namespace Entity2DTesting {

namespace E2 = BrackwenFrameWork::Entity2D;
using Game::Scripting::HostApiRenderer;

// The log and the answers of the fake members; shared with the group's callables.
struct RecordingLog {
    std::vector<std::string> calls;
    // Sheet ids by path; a path not listed gets the next id from nextSheet.
    std::unordered_map<std::string, std::int64_t> sheetIds;
    std::int64_t nextSheet = 0;
    std::int64_t nextSprite = 0;

    std::vector<std::string> Take() { return std::exchange(calls, {}); }
    std::size_t CountOf(std::string_view prefix) const {
        std::size_t n = 0;
        for (const std::string& c : calls) n += c.starts_with(prefix) ? 1 : 0;
        return n;
    }
};

inline std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
    return out;
}

inline std::string N(std::int64_t v) { return std::to_string(v); }
inline std::string D(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.ends_with('.')) s.pop_back();
    return s;
}

// A group whose ten entity members log their calls. Over an empty base they
// answer from the log's fakes; over a filled base they forward and answer
// what the base answers.
inline HostApiRenderer RecordingGroup(const std::shared_ptr<RecordingLog>& log, const HostApiRenderer& base = {}) {
    HostApiRenderer g = base;
    g.loadSpriteSheet = [log, m = base.loadSpriteSheet](std::string_view path) -> std::int64_t {
        log->calls.push_back("loadSpriteSheet(" + std::string(path) + ")");
        if (m) return m(path);
        const auto found = log->sheetIds.find(std::string(path));
        return found != log->sheetIds.end() ? found->second : log->nextSheet++;
    };
    g.createSprite = [log, m = base.createSprite](std::int64_t sheet) -> std::int64_t {
        log->calls.push_back("createSprite(" + N(sheet) + ")");
        return m ? m(sheet) : log->nextSprite++;
    };
    g.destroySprite = [log, m = base.destroySprite](std::int64_t sprite) {
        log->calls.push_back("destroySprite(" + N(sprite) + ")");
        return m ? m(sprite) : true;
    };
    g.playSpriteAnimation = [log, m = base.playSpriteAnimation](std::int64_t sprite, std::string_view name) {
        log->calls.push_back("play(" + N(sprite) + "," + std::string(name) + ")");
        return m ? m(sprite, name) : true;
    };
    g.updateSprite = [log, m = base.updateSprite](std::int64_t sprite, std::int64_t ms) {
        log->calls.push_back("update(" + N(sprite) + "," + N(ms) + ")");
        return m ? m(sprite, ms) : true;
    };
    g.drawSprite = [log, m = base.drawSprite](std::int64_t sprite, std::int64_t x, std::int64_t y) {
        log->calls.push_back("drawSprite(" + Join({N(sprite), N(x), N(y)}) + ")");
        return m ? m(sprite, x, y) : true;
    };
    g.drawSpriteRotated = [log, m = base.drawSpriteRotated](std::int64_t sprite, std::int64_t x, std::int64_t y,
                                                            double angle) {
        log->calls.push_back("drawSpriteRotated(" + Join({N(sprite), N(x), N(y), D(angle)}) + ")");
        return m ? m(sprite, x, y, angle) : true;
    };
    g.drawSpriteScaled = [log, m = base.drawSpriteScaled](std::int64_t sprite, std::int64_t x, std::int64_t y,
                                                          std::int64_t w, std::int64_t h) {
        log->calls.push_back("drawSpriteScaled(" + Join({N(sprite), N(x), N(y), N(w), N(h)}) + ")");
        return m ? m(sprite, x, y, w, h) : true;
    };
    g.setCameraTopLeftZoom = [log, m = base.setCameraTopLeftZoom](std::int64_t x, std::int64_t y, std::int64_t zoom) {
        log->calls.push_back("setCamera(" + Join({N(x), N(y), N(zoom)}) + ")");
        return m ? m(x, y, zoom) : true;
    };
    g.resetCamera = [log, m = base.resetCamera] {
        log->calls.push_back("resetCamera()");
        return m ? m() : true;
    };
    return g;
}

// Every test starts and ends with the module as at program start, with the
// recording group attached (unless a test detaches it).
class Entity2DTest : public ::testing::Test {
public:
    void SetUp() override {
        E2::State() = E2::ModuleState{};
        E2::AttachRenderer(RecordingGroup(log));
    }
    void TearDown() override { E2::State() = E2::ModuleState{}; }

    E2::Entity& At(E2::EntityHandle h) {
        E2::Entity* e = E2::FindEntity(h);
        EXPECT_NE(e, nullptr) << "no entity " << h;
        static E2::Entity none;
        return e ? *e : none;
    }

    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
};

}  // namespace Entity2DTesting
