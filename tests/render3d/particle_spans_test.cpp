// Which ring slots the particle step and draws may leave out: checked against
// the C++ twin of the compute step run over every written slot.
#include "render3d/particle_spans.h"

#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "render3d/device3d_state.h"

namespace vh::render3d {
namespace {

using SlotRun = ParticleSpans::Run;

VYR3D_GpuParticleBurst Burst(int count, float life, float variance = 0) {
    VYR3D_GpuParticleBurst b{};
    b.count = count;
    b.posY = 5;
    b.speed = 2;
    b.spread = 1;
    b.lifetime = life;
    b.lifetimeVariance = variance;
    b.size = 1;
    b.color0[3] = 1;
    return b;
}

// The ring as the step sees it: every written slot's record, stepped by the
// C++ twin each frame, beside the spans.
struct Ring {
    ParticleSpans spans;
    std::map<int, ParticleRecord> slots;
    uint32_t rng = kParticleSeed;
    int head = 0;

    void Spawn(const VYR3D_GpuParticleBurst& b) {
        const std::vector<float> records = BuildParticleRecords(b, b.count, rng);
        spans.Write(head, b.count, SpanInfoOf(records.data(), b.count));
        for (int i = 0; i < b.count; ++i)
            std::copy_n(records.begin() + i * kParticleFloats, kParticleFloats,
                        slots[(head + i) % kParticleCount].begin());
        head = (head + b.count) % kParticleCount;
    }

    static bool InRuns(const std::vector<SlotRun>& runs, int slot) {
        for (const SlotRun& r : runs)
            if (slot >= r.first && slot < r.first + r.count) return true;
        return false;
    }

    // One frame; false (with a test failure) when a slot left out holds a
    // record the step would change or the draw would show.
    bool Step(float dt) {
        const std::vector<SlotRun> runs = spans.LiveRuns();
        if (!spans.AnyLive()) {
            EXPECT_TRUE(runs.empty());
        }
        const float gravity[3] = {0, -9, 0};
        for (auto& [slot, p] : slots) {
            if (!InRuns(runs, slot) && !(p[3] <= 0.0f)) {
                ADD_FAILURE() << "slot " << slot << " left out with life " << p[3];
                return false;
            }
            if (!spans.AnyLive()) continue;  // no step at all
            p = ReferenceParticleStep(p, dt, gravity);
        }
        if (!spans.AnyLive()) return true;
        for (const SlotRun& r : spans.Step(dt))
            for (int s = r.first; s < r.first + r.count; ++s)
                if (slots.count(s) && !(slots[s][3] <= 0.0f)) {
                    ADD_FAILURE() << "slot " << s << " reported dead with life " << slots[s][3];
                    return false;
                }
        return true;
    }

    bool AllDead() const {
        for (const auto& [slot, p] : slots)
            if (!(p[3] <= 0.0f)) return false;
        return true;
    }
};

TEST(ParticleSpansTest, SpansEndWhenTheirLastParticleDiesAndNeverBefore) {
    struct Case {
        std::string_view name;
        VYR3D_GpuParticleBurst burst;
        float dt;
        bool tight = true;  // ends at the very step its last particle dies
    };
    std::vector<Case> cases;
    cases.push_back({"lifetimes with variance", Burst(20, 0.5f, 0.3f), 1.0f / 60});
    // Float steps of a long life land later than exact sums: the spans must
    // step the same floats.
    cases.push_back({"a long life in float steps", Burst(3, 300.0f, 1.0f), 1.0f / 60});
    cases.push_back({"dt 0 then nothing dies", Burst(4, 0.2f), 0.0f});
    {
        VYR3D_GpuParticleBurst b = Burst(10, 0.3f, 0.2f);
        b.subMode = 1;
        b.subOnce = 1;
        b.subLife = 0.4f;
        cases.push_back({"once-only sub-emission on death", b, 1.0f / 30});
    }
    {
        VYR3D_GpuParticleBurst b = Burst(10, 2.0f, 0.5f);
        b.speed = 6;
        b.dirY = -1;
        b.spread = 0.5f;
        b.collisionMode = 1;
        b.groundHeight = 4;
        b.subMode = 3;
        b.subOnce = 1;
        b.subLife = 3.0f;  // outlives the particle's own life
        cases.push_back({"once-only sub-emission on impact or death", b, 1.0f / 30, false});
    }
    {
        VYR3D_GpuParticleBurst b = Burst(10, 1.0f);
        b.collisionMode = 1;
        b.groundHeight = 100;  // below the ground at once
        b.killOnCollision = 1;
        cases.push_back({"killed on collision", b, 1.0f / 30, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring;
        ring.Spawn(c.burst);
        int frames = 0;
        while (ring.spans.AnyLive() && frames < 40000) {
            ASSERT_TRUE(ring.Step(c.dt));
            ++frames;
            // Tight as well as safe: the span goes with its last particle.
            if (c.dt > 0 && c.tight) {
                EXPECT_EQ(ring.spans.AnyLive(), !ring.AllDead()) << "frame " << frames;
            }
            if (c.dt == 0 && frames == 10) break;
        }
        EXPECT_EQ(ring.spans.AnyLive(), c.dt == 0);
    }
}

TEST(ParticleSpansTest, WhatCannotBeBoundedStaysLive) {
    struct Case {
        std::string_view name;
        VYR3D_GpuParticleBurst burst;
        float dt;
    };
    std::vector<Case> cases;
    {
        VYR3D_GpuParticleBurst b = Burst(3, 0.1f);
        b.subMode = 1;
        b.subLife = 0.1f;
        cases.push_back({"a sub-emission on every death", b, 1.0f / 30});
    }
    cases.push_back({"a life that is not a number", Burst(2, NAN), 1.0f / 30});
    {
        VYR3D_GpuParticleBurst b = Burst(2, 0.1f);
        b.subMode = 1;
        b.subOnce = 1;
        b.subLife = 0.1f;
        cases.push_back({"a sub-emission and lives that grow", b, -1.0f / 30});
    }
    cases.push_back({"a step of no number", Burst(2, 0.1f), NAN});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring;
        ring.Spawn(c.burst);
        for (int f = 0; f < 100; ++f) ASSERT_TRUE(ring.Step(c.dt));
        EXPECT_TRUE(ring.spans.AnyLive());
    }

    // Lives that grow without a sub-emission are still followed exactly.
    Ring ring;
    ring.Spawn(Burst(2, 0.1f));
    for (int f = 0; f < 5; ++f) ASSERT_TRUE(ring.Step(-0.05f));
    while (ring.spans.AnyLive()) ASSERT_TRUE(ring.Step(0.05f));
    EXPECT_TRUE(ring.AllDead());

    // A particle born dead is never stepped.
    Ring dead;
    dead.Spawn(Burst(5, 0.0f));
    EXPECT_FALSE(dead.spans.AnyLive());
    EXPECT_TRUE(dead.spans.LiveRuns().empty());
}

TEST(ParticleSpansTest, RunsFollowTheRingAcrossItsEndAndBurstsOfDifferentLives) {
    Ring ring;
    ring.head = kParticleCount - 6;
    ring.Spawn(Burst(10, 1.0f));  // the last six slots and 0..3
    EXPECT_EQ(ring.spans.LiveRuns(), (std::vector<SlotRun>{{0, 4}, {kParticleCount - 6, 6}}));
    ASSERT_TRUE(ring.Step(0.1f));
    // A later burst that dies first; gaps shorter than a dispatch group are
    // stepped with their neighbours.
    ring.Spawn(Burst(5, 0.15f));
    ring.head += 1000;
    ring.Spawn(Burst(3, 0.15f));
    EXPECT_EQ(ring.spans.LiveRuns(), (std::vector<SlotRun>{{0, 9}, {1009, 3}, {kParticleCount - 6, 6}}));
    ASSERT_TRUE(ring.Step(0.1f));
    ASSERT_TRUE(ring.Step(0.1f));
    EXPECT_EQ(ring.spans.LiveRuns(), (std::vector<SlotRun>{{0, 4}, {kParticleCount - 6, 6}}));
    // The earlier burst's slots overwritten by a short one end with it.
    ring.head = kParticleCount - 6;
    ring.Spawn(Burst(10, 0.05f));
    while (ring.spans.AnyLive()) ASSERT_TRUE(ring.Step(0.1f));
    EXPECT_TRUE(ring.AllDead());

    // Many scattered bursts are covered by a bounded number of runs.
    Ring many;
    for (int i = 0; i < 40; ++i) {
        many.Spawn(Burst(1, 1.0f));
        many.head += 300 + 10 * i;
        ASSERT_TRUE(many.Step(0.01f));
    }
    const std::vector<SlotRun> runs = many.spans.LiveRuns();
    EXPECT_LE(runs.size(), static_cast<size_t>(ParticleSpans::kMaxRuns));
    ASSERT_TRUE(many.Step(0.01f));
}

// The pixel texture slots and passes a span can draw with: the frame leaves
// out the passes and the texture choices no live span has.
TEST(ParticleSpansTest, TextureSlotsAndPassesCoverWhatTheProgramsCanPick) {
    struct Case {
        std::string_view name;
        float tex, blend;
        float subMode, subTex, subBlend;
        uint8_t texSlots, blendModes;
    };
    const Case cases[] = {
        {"slot 0, alpha", 0, 0, 0, -1, -1, 0x01, 0x1},
        {"slot 3, additive", 3, 1, 0, -1, -1, 0x08, 0x2},
        {"slot 7 and above, premultiplied", 9, 5, 0, -1, -1, 0x80, 0x4},
        // Rounded from interpolated values either way.
        {"a half between slots", 2.5f, 0, 0, -1, -1, 0x0C, 0x1},
        {"a blend mode half between passes", 0, 0.5f, 0, -1, -1, 0x01, 0x3},
        {"a blend mode not a number", 0, NAN, 0, -1, -1, 0x01, 0x7},
        {"a texture index not a number", NAN, 0, 0, -1, -1, 0xFF, 0x1},
        {"a sub-emission's own values", 1, 0, 1, 6, 2, 0x42, 0x5},
        {"a sub-emission keeping the particle's", 1, 0, 2, -1, -1, 0x02, 0x1},
        {"no sub-emission: its values unused", 1, 0, 0, 6, 2, 0x02, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VYR3D_GpuParticleBurst b = Burst(2, 1);
        b.texIndex = c.tex;
        b.blendMode = c.blend;
        b.subMode = c.subMode;
        b.subOnce = 1;
        b.subTexIndex = c.subTex;
        b.subBlendMode = c.subBlend;
        uint32_t rng = kParticleSeed;
        const std::vector<float> records = BuildParticleRecords(b, 2, rng);
        const ParticleSpanInfo info = SpanInfoOf(records.data(), 2);
        EXPECT_EQ(info.texSlots, c.texSlots);
        EXPECT_EQ(info.blendModes, c.blendModes);
    }

    // Spans still alive decide; spawns before a step share theirs.
    Ring ring;
    VYR3D_GpuParticleBurst longer = Burst(2, 1);
    longer.texIndex = 2;
    VYR3D_GpuParticleBurst shorter = Burst(2, 0.05f);
    shorter.texIndex = 5;
    shorter.blendMode = 1;
    ring.Spawn(longer);
    ASSERT_TRUE(ring.Step(0.01f));
    ring.Spawn(shorter);
    EXPECT_EQ(ring.spans.LiveTexSlots(), 0x24);
    EXPECT_EQ(ring.spans.LiveBlendModes(), 0x3);
    for (int f = 0; f < 10; ++f) ASSERT_TRUE(ring.Step(0.01f));
    EXPECT_EQ(ring.spans.LiveTexSlots(), 0x04);
    EXPECT_EQ(ring.spans.LiveBlendModes(), 0x1);
}

}  // namespace
}  // namespace vh::render3d
