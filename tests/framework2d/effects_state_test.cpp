// The effects state on recording groups: spawning presets, the particles, the
// shake and flash rules, ageing, following entities and what Render hands to
// the renderer members.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/framework2d/effects_recording.h"

namespace {

using namespace EffectsTesting;

// Calls the effects functions directly and compares the state, and the calls logged by the fake
// renderer, entity and sound groups, with exact values. Spawn fills the records and particles and
// may start a shake and a flash, Update ages them, and Render turns them into draw calls.
// Everything random comes from one seeded generator, so the number and order of its draws is part
// of what is checked: an extra draw anywhere shifts all later values. Render tests set ages and
// lifetimes by hand, so that sizes and alphas can be worked out on paper.
TEST_F(EffectsTest, FirstMediumExplosionMakesTwoRecordsParticlesShakeAndFlash) {
    EXPECT_EQ(FX::Spawn("medium_explosion", 100, 50), 1);

    ASSERT_EQ(S().effects.size(), 2u);
    const FX::EffectRecord& main = S().effects[0];
    EXPECT_EQ(main.id, 1);
    EXPECT_EQ(main.presetName, "medium_explosion");
    EXPECT_EQ(main.kind, FX::EffectKind::Explosion);
    EXPECT_FLOAT_EQ(main.lifetime, 0.46f);
    EXPECT_FLOAT_EQ(main.radius, 40);
    EXPECT_EQ(main.x, 100);
    EXPECT_EQ(main.y, 50);
    EXPECT_EQ(main.followEntity, -1);
    // The ring is derived from the main record: radius 40 × 1.4 = 56 and lifetime 0.46 × 0.8 =
    // 0.368.
    const FX::EffectRecord& ring = S().effects[1];
    EXPECT_EQ(ring.id, 2);
    EXPECT_EQ(ring.kind, FX::EffectKind::Shockwave);
    EXPECT_FLOAT_EQ(ring.radius, 56);
    EXPECT_FLOAT_EQ(ring.lifetime, 0.368f);
    EXPECT_EQ(ring.startColour, (FX::Rgb{255, 240, 200}));
    EXPECT_EQ(ring.endColour, main.endColour);

    ASSERT_EQ(S().particles.size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) {
        // Indexes 0 to 15 are sparks, 16 to 21 debris and 22 to 24 smoke. The order matters
        // because the particles take their random values one after another.
        const auto want = i < 16   ? FX::ParticleKind::Spark
                          : i < 22 ? FX::ParticleKind::Debris
                                   : FX::ParticleKind::Smoke;
        EXPECT_EQ(S().particles[i].kind, want) << i;
    }
    EXPECT_FLOAT_EQ(S().shakeMagnitude, 4);
    EXPECT_FLOAT_EQ(S().shakeDuration, 0.25f);
    EXPECT_FLOAT_EQ(S().shakeTimeLeft, 0.25f);
    EXPECT_FLOAT_EQ(S().flashAlpha, 70);
    EXPECT_FLOAT_EQ(S().flashDuration, 0.08f);
    EXPECT_FLOAT_EQ(S().flashTimeLeft, 0.08f);
    EXPECT_EQ(S().flashColour, (FX::Rgb{255, 220, 150}));

    // The ring took id 2, so the second explosion starts at 3.
    EXPECT_EQ(FX::Spawn("medium_explosion", 0, 0), 3);
}

// Records, particles, shake, flash and the sounds asked for, per preset.
TEST_F(EffectsTest, PresetsMakeTheirRecordsParticlesAndSounds) {
    // The sounds field holds the complete log expected from one spawn, so an extra load or play
    // fails the case too.
    struct Case {
        const char* name;
        std::size_t records;
        std::size_t particles;
        float shake;
        float flash;
        FX::Rgb flashColour;
        std::vector<std::string> sounds;
    };
    const std::string dir = "load(assets/audio/tinkrel_revenge/sfx/";
    const FX::Rgb warm{255, 220, 150};
    const FX::Rgb white{255, 255, 255};
    // Presets with two records have a ring besides the main one. The large and mega groups also
    // ask for a second, impact sound.
    const std::vector<Case> cases = {
        {"small_explosion", 1, 13, 2, 40, warm, {dir + "small_explosion.wav)"}},
        {"bazooka_explosion", 2, 25, 4, 70, warm, {dir + "bazooka_explosion.wav)"}},
        {"bomber_explosion", 2, 25, 4, 70, warm, {dir + "bazooka_explosion.wav)"}},
        {"large_explosion", 2, 42, 8, 100, warm, {dir + "large_explosion.wav)", dir + "screen_shake_impact.wav)"}},
        {"tank_death_explosion", 2, 42, 8, 100, warm, {dir + "large_explosion.wav)", dir + "screen_shake_impact.wav)"}},
        {"mega_explosion",
         2,
         65,
         12,
         150,
         {255, 200, 160},
         {dir + "mega_boss_explosion.wav)", dir + "screen_shake_impact.wav)"}},
        {"boss_death_explosion",
         2,
         65,
         12,
         150,
         {255, 200, 160},
         {dir + "mega_boss_explosion.wav)", dir + "screen_shake_impact.wav)"}},
        {"shockwave_small", 1, 0, 0, 0, white, {dir + "shockwave_pulse.wav)"}},
        {"shockwave_medium", 1, 0, 0, 0, white, {dir + "shockwave_pulse.wav)"}},
        {"spark_burst", 1, 24, 0, 0, white, {dir + "spark_burst.wav)"}},
        {"debris_burst", 1, 16, 0, 0, white, {dir + "debris_scatter.wav)"}},
        {"smoke_puff", 1, 8, 0, 0, white, {dir + "smoke_puff.wav)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sound cache is emptied along with the records; otherwise presets that share a file,
        // such as the two bazooka_explosion.wav ones, would log no load the second time.
        Fresh();
        sounds->calls.clear();
        // With loading made to fail, each file leaves exactly one load entry and no play.
        present = false;
        EXPECT_EQ(FX::Spawn(c.name, 0, 0), 1);
        EXPECT_EQ(S().effects.size(), c.records);
        EXPECT_EQ(S().particles.size(), c.particles);
        EXPECT_FLOAT_EQ(S().shakeMagnitude, c.shake);
        EXPECT_FLOAT_EQ(S().flashAlpha, c.flash);
        EXPECT_EQ(S().flashColour, c.flashColour);
        // A missing file is tried once, then cached as silent.
        EXPECT_EQ(sounds->calls, c.sounds);
    }
    // The twelve presets above plus medium_explosion, which the previous test covers.
    EXPECT_EQ(FX::BuildPresetTable().size(), 13u);
}

TEST_F(EffectsTest, UnknownPresetIsLoggedAndUsesNoId) {
    // Preset names are matched with their case, so capitals make this one unknown.
    EXPECT_EQ(FX::Spawn("Medium_Explosion", 1, 2), -1);
    EXPECT_EQ(FX::Spawn("", 1, 2), -1);
    EXPECT_NE(LogText().find("effects.spawn: unknown preset 'Medium_Explosion'"), std::string::npos);
    EXPECT_NE(LogText().find("effects.spawn: unknown preset ''"), std::string::npos);
    EXPECT_TRUE(S().effects.empty());
    EXPECT_TRUE(S().particles.empty());
    EXPECT_TRUE(sounds->calls.empty());
    EXPECT_EQ(S().shakeTimeLeft, 0);
    // The first valid spawn still gets id 1.
    EXPECT_EQ(FX::Spawn("small_explosion", 1, 2), 1);
}

// Worked out by hand from the seed: the first six draws after 0x1234567 are
// 0.1247484, 0.1408995, 0.0602017, 0.5635158, 0.4967777, 0.2019274.
TEST_F(EffectsTest, FirstSparkFromTheSeedMatchesHandWorkedValues) {
    FX::Spawn("medium_explosion", 100, 50);
    const FX::Particle& p = S().particles.front();
    EXPECT_EQ(p.kind, FX::ParticleKind::Spark);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 50);
    // The first draw gives the angle, 0.1247484 × 2π ≈ 0.7838, and the second the speed, 120 +
    // 0.1408995 × 240 ≈ 153.8. Cosine and sine of the angle times that speed give the two
    // velocities.
    EXPECT_NEAR(p.velocityX, 108.94, 0.01);
    EXPECT_NEAR(p.velocityY, 108.59, 0.01);
    // The third draw sets the life: 0.18 + 0.0602017 × 0.27 ≈ 0.196.
    EXPECT_NEAR(p.life, 0.196, 0.001);
    EXPECT_EQ(p.life, p.maxLife);
    // The fourth draw sets the size: 2 + 0.5635158 × 2 ≈ 3.13.
    EXPECT_NEAR(p.size, 3.13, 0.005);
    EXPECT_EQ(p.gravity, 0);
    EXPECT_FLOAT_EQ(p.drag, 2.5f);
    // The last two draws set green and blue, cut to whole numbers; blue is 40 + 0.2019274 × 80 ≈
    // 56.15, stored as 56.
    EXPECT_EQ((FX::Rgb{p.r, p.g, p.b}), (FX::Rgb{255, 227, 56}));
}

TEST_F(EffectsTest, ParticlesStayInsideTheirRanges) {
    FX::Spawn("mega_explosion", 0, 0);
    for (const FX::Particle& p : S().particles) {
        const float speed = std::hypot(p.velocityX, p.velocityY);
        switch (p.kind) {
            case FX::ParticleKind::Spark:
                // The limits 120 and 360 are widened by 0.1, because the speed is recomputed here
                // from two rounded velocity components.
                EXPECT_TRUE(speed >= 119.9f && speed <= 360.1f) << speed;
                EXPECT_TRUE(p.life >= 0.18f && p.life <= 0.45f);
                EXPECT_TRUE(p.g >= 200 && p.b >= 40 && p.b < 120);
                break;
            case FX::ParticleKind::Debris:
                EXPECT_EQ(p.gravity, 520);
                // Debris is a slightly bluish grey: blue is tied to red, not drawn on its own.
                EXPECT_EQ(p.b, p.r + 10);
                EXPECT_TRUE(p.size >= 3 && p.size <= 6);
                break;
            case FX::ParticleKind::Smoke:
                EXPECT_EQ(p.gravity, -20);
                // Smoke starts scattered up to 6 units from the centre on each axis, unlike
                // sparks, which start exactly on it.
                EXPECT_TRUE(std::abs(p.x) <= 6 && std::abs(p.y) <= 6);
                EXPECT_TRUE(p.r == p.g && p.g == p.b && p.r >= 60 && p.r < 110);
                break;
        }
    }
}

TEST_F(EffectsTest, SameCallsGiveTheSameParticlesOffsetsAndPitches) {
    struct Run {
        std::vector<float> particles;
        std::vector<float> offsets;
        std::vector<float> pitches;
    };
    // Both runs start from an empty state and the same seed, and loading must succeed in both,
    // because a pitch is only recorded when a sound is played.
    auto run = [&] {
        Fresh();
        FX::ResetRandomForTesting();
        pitches.clear();
        present = true;
        Run r;
        FX::Spawn("large_explosion", 10, 20);
        FX::Spawn("spark_burst", 30, 40);
        for (int i = 0; i < 5; ++i) {
            // Five steps take 0.08 s, well within the large shake's 0.4 s, so every step computes
            // new offsets.
            FX::Update(0.016f);
            r.offsets.push_back(S().shakeOffsetX);
            r.offsets.push_back(S().shakeOffsetY);
        }
        for (const FX::Particle& p : S().particles)
            r.particles.insert(r.particles.end(), {p.x, p.y, p.velocityX, p.velocityY, p.life, p.size});
        r.pitches = pitches;
        return r;
    };
    const Run a = run();
    const Run b = run();
    EXPECT_EQ(a.particles, b.particles);
    EXPECT_EQ(a.offsets, b.offsets);
    EXPECT_EQ(a.pitches, b.pitches);
    // The large explosion plays two sounds and the spark burst one.
    EXPECT_EQ(a.pitches.size(), 3u);
    // Guards against two runs that agree only because no shake took place.
    EXPECT_NE(a.offsets.front(), 0);
}

TEST_F(EffectsTest, ShakeRules) {
    // The three rows of fields are the running shake, the newly started one and the expected
    // outcome.
    struct Case {
        float magnitude, duration, timeLeft;
        float startMagnitude, startDuration;
        float wantMagnitude, wantDuration, wantTimeLeft;
    };
    // In the last case only the time left grows. The duration stays at 0.4, so time left divided
    // by duration goes above 1, which the check after the loop relies on.
    const Case cases[] = {
        {4, 0.25f, 0.1f, 8, 0.4f, 8, 0.4f, 0.4f},  // stronger replaces
        {4, 0.25f, 0.1f, 4, 0.1f, 4, 0.1f, 0.1f},  // equal replaces
        {8, 0.4f, 0.3f, 4, 0.2f, 8, 0.4f, 0.3f},   // weaker and shorter: ignored
        {8, 0.4f, 0.1f, 4, 0.6f, 8, 0.4f, 0.6f},   // weaker and longer: lasts longer
    };
    for (const Case& c : cases) {
        S().shakeMagnitude = c.magnitude;
        S().shakeDuration = c.duration;
        S().shakeTimeLeft = c.timeLeft;
        FX::StartShake(c.startMagnitude, c.startDuration);
        EXPECT_FLOAT_EQ(S().shakeMagnitude, c.wantMagnitude);
        EXPECT_FLOAT_EQ(S().shakeDuration, c.wantDuration);
        EXPECT_FLOAT_EQ(S().shakeTimeLeft, c.wantTimeLeft);
    }

    // The extended shake is not capped: 8 × (0.6 − 0.016) / 0.4 ≈ 11.68.
    FX::ResetRandomForTesting();
    // This continues from the last case, with magnitude 8, duration 0.4 and 0.6 s left. The update
    // takes two draws, one per axis.
    FX::Update(0.016f);
    // Rewinding lets the test draw the same two numbers that the update has just used.
    FX::ResetRandomForTesting();
    const float amplitude = 8 * (0.6f - 0.016f) / 0.4f;
    EXPECT_NEAR(amplitude, 11.7f, 0.05f);
    const float u1 = FX::NextRandom();
    const float u2 = FX::NextRandom();
    // A draw from 0 to 1 is stretched to the range from minus to plus the amplitude.
    EXPECT_NEAR(S().shakeOffsetX, u1 * 2 * amplitude - amplitude, 1e-4);
    EXPECT_NEAR(S().shakeOffsetY, u2 * 2 * amplitude - amplitude, 1e-4);

    // Running out clears the magnitude and the offsets; the update that finds
    // no time left draws nothing (0.584 s left: six more updates draw).
    for (int i = 0; i < 7; ++i) FX::Update(0.1f);
    EXPECT_EQ(S().shakeMagnitude, 0);
    EXPECT_EQ(S().shakeOffsetX, 0);
    EXPECT_EQ(S().shakeOffsetY, 0);
    // The next number is taken before the rewind; it shows how far the updates moved the
    // generator.
    const float next = FX::NextRandom();
    FX::ResetRandomForTesting();
    // Replays 14 draws: u1 and u2 from above, then two for each of the six updates that still
    // shook. The 15th must match, which fails if the seventh update had drawn too.
    for (int i = 0; i < 2 + 2 * 6; ++i) FX::NextRandom();
    EXPECT_EQ(FX::NextRandom(), next);
}

TEST_F(EffectsTest, ShakeAndFlashNames) {
    struct Case {
        const char* name;
        float magnitude, duration;
    };
    // A name that is not a known size, such as huge, gets the medium values and still answers
    // true.
    for (const Case& c : {Case{"small", 2, 0.15f}, Case{"medium", 4, 0.25f}, Case{"large", 8, 0.4f},
                          Case{"mega", 12, 0.6f}, Case{"huge", 4, 0.25f}, Case{"", 4, 0.25f}}) {
        // Each case needs an empty state, since a weaker shake would not replace the stronger one
        // left by the case before.
        S() = FX::State{};
        EXPECT_TRUE(FX::ShakeCamera(c.name));
        EXPECT_FLOAT_EQ(S().shakeMagnitude, c.magnitude) << c.name;
        EXPECT_FLOAT_EQ(S().shakeTimeLeft, c.duration) << c.name;
    }
    struct Flash {
        const char* name;
        float alpha, duration;
        FX::Rgb colour;
    };
    // Empty braces stand for the default value of the colour type. An unknown name gets alpha 80
    // for 0.1 s.
    for (const Flash& c : {Flash{"small_flash", 60, 0.07f, {255, 255, 255}}, Flash{"medium_flash", 110, 0.1f, {}},
                           Flash{"large_flash", 160, 0.14f, {}}, Flash{"boss_flash", 200, 0.2f, {255, 220, 180}},
                           Flash{"other", 80, 0.1f, {}}}) {
        S() = FX::State{};
        EXPECT_TRUE(FX::FlashScreen(c.name));
        EXPECT_FLOAT_EQ(S().flashAlpha, c.alpha) << c.name;
        EXPECT_FLOAT_EQ(S().flashTimeLeft, c.duration) << c.name;
        EXPECT_EQ(S().flashColour, c.colour) << c.name;
    }
}

TEST_F(EffectsTest, WeakerFlashWaitsForTheRunningOneToEnd) {
    // The large flash has alpha 160 and the small one 60, so the second call changes neither alpha
    // nor time.
    FX::FlashScreen("large_flash");
    FX::FlashScreen("small_flash");
    EXPECT_FLOAT_EQ(S().flashAlpha, 160);
    EXPECT_FLOAT_EQ(S().flashTimeLeft, 0.14f);
    // Two steps are needed to get past 0.14 s, because a single update never advances more than
    // 0.1 s.
    FX::Update(0.1f);
    FX::Update(0.05f);
    FX::FlashScreen("small_flash");
    EXPECT_FLOAT_EQ(S().flashAlpha, 60);
    EXPECT_FLOAT_EQ(S().flashTimeLeft, 0.07f);
    // A stronger flash does not wait; it replaces the running one at once.
    FX::FlashScreen("boss_flash");
    EXPECT_FLOAT_EQ(S().flashAlpha, 200);
}

TEST_F(EffectsTest, StepIsClampedToATenthOfASecond) {
    FX::Spawn("smoke_puff", 0, 0);
    // A copy of the particles as spawned, because the updates change them in place.
    const std::vector<FX::Particle> before = S().particles;
    // A negative step and one that is not a number both count as zero, so nothing ages or moves.
    FX::Update(-1);
    FX::Update(std::nanf(""));
    EXPECT_EQ(S().effects[0].age, 0);
    EXPECT_EQ(S().particles[0].x, before[0].x);
    EXPECT_EQ(S().particles[0].life, before[0].life);
    FX::Update(0.5f);
    EXPECT_FLOAT_EQ(S().effects[0].age, 0.1f);
    EXPECT_FLOAT_EQ(S().particles[0].life, before[0].life - 0.1f);
    // Drag first, then gravity, then the move with the new velocity.
    const FX::Particle& p = before[0];
    // The factor by which drag shrinks the velocity in one 0.1 s step; a drag of 2.5, as sparks
    // have, would give 0.75.
    const float f = 1 - 0.1f * p.drag;
    EXPECT_FLOAT_EQ(S().particles[0].velocityY, p.velocityY * f + p.gravity * 0.1f);
    EXPECT_FLOAT_EQ(S().particles[0].x, p.x + p.velocityX * f * 0.1f);
}

TEST_F(EffectsTest, RecordsEndWhenTheirAgeReachesTheirLifetime) {
    FX::Spawn("small_explosion", 0, 0);  // 0.34 s
    FX::Spawn("shockwave_small", 0, 0);  // 0.34 s
    FX::Spawn("smoke_puff", 0, 0);       // 0.9 s
    // After 0.4 s both 0.34 s records are gone and only the 0.9 s smoke, the third spawn, is left.
    for (int i = 0; i < 4; ++i) FX::Update(0.1f);
    ASSERT_EQ(S().effects.size(), 1u);
    EXPECT_EQ(S().effects[0].id, 3);
    // Another 2 s outlasts the smoke record and its particles, which have lives of their own.
    for (int i = 0; i < 20; ++i) FX::Update(0.1f);
    EXPECT_TRUE(S().effects.empty());
    EXPECT_TRUE(S().particles.empty());
}

TEST_F(EffectsTest, PausedRecordLivesUntilStopAndTheNextUpdate) {
    const std::int64_t id = FX::Spawn("spark_burst", 0, 0);
    FX::FindRecord(id)->paused = true;
    // Five seconds of updates leave the age at 0, so a paused record does not end by itself.
    for (int i = 0; i < 50; ++i) FX::Update(0.1f);
    ASSERT_NE(FX::FindRecord(id), nullptr);
    EXPECT_EQ(FX::FindRecord(id)->age, 0);
    FX::FindRecord(id)->age = FX::FindRecord(id)->lifetime;  // what effects.stop does
    EXPECT_NE(FX::FindRecord(id), nullptr);
    // The record is still paused and the step is zero, yet it is removed: the age is compared with
    // the lifetime whether or not it has just advanced.
    FX::Update(0);
    EXPECT_EQ(FX::FindRecord(id), nullptr);
}

TEST_F(EffectsTest, RecordFollowsItsEntityUntilTheEntityIsDestroyed) {
    const std::int64_t entity = entities.create("tank");
    entities.set_position(30, 40, entity);
    const std::int64_t id = FX::SpawnAtEntity("medium_explosion", entity);
    ASSERT_EQ(id, 1);
    EXPECT_EQ(FX::FindRecord(1)->followEntity, entity);
    // Only the main record is tied to the entity.
    EXPECT_EQ(FX::FindRecord(2)->followEntity, -1);  // the ring stays put
    EXPECT_EQ(FX::FindRecord(1)->x, 30);

    entities.set_position(35.5, 44, entity);
    draws->calls.clear();
    FX::Update(0.01f);
    // Exactly one record follows, so there are exactly three calls, and existence is asked before
    // the position is read.
    EXPECT_EQ(draws->calls, (std::vector<std::string>{"exists(" + N(entity) + ")", "posX(" + N(entity) + ")",
                                                      "posY(" + N(entity) + ")"}));
    EXPECT_EQ(FX::FindRecord(1)->x, 35.5f);
    EXPECT_EQ(FX::FindRecord(1)->y, 44);
    EXPECT_EQ(FX::FindRecord(2)->x, 30);

    entities.destroy(entity);
    // The entity is gone, so following ends and the record stays at its last known position.
    FX::Update(0.01f);
    EXPECT_EQ(FX::FindRecord(1)->followEntity, -1);
    EXPECT_EQ(FX::FindRecord(1)->x, 35.5f);
    // A later entity in the same slot is not picked up again.
    const std::int64_t again = entities.create("tank");
    entities.set_position(0, 0, again);
    FX::Update(0.01f);
    EXPECT_EQ(FX::FindRecord(1)->x, 35.5f);

    // The handle of the destroyed entity is refused even though a new entity has been created
    // since.
    EXPECT_EQ(FX::SpawnAtEntity("medium_explosion", entity), -1);
    EXPECT_EQ(FX::SpawnAtEntity("no_such", again), -1);
    // Without the exists member no entity can be confirmed, so spawning on one fails as well.
    S().entity.exists = nullptr;
    EXPECT_EQ(FX::SpawnAtEntity("medium_explosion", again), -1);
    // Only the first spawn took ids, 1 and 2; the three refused ones took none.
    EXPECT_EQ(S().nextId, 3);
}

TEST_F(EffectsTest, RenderDrawsParticlesThenRecordsThenTheFlash) {
    FX::Spawn("medium_explosion", 100, 50);
    // One particle is enough for the order, and it keeps the expected list short.
    S().particles.resize(1);
    const FX::Particle spark = S().particles[0];
    // With a lifetime of 1 the age is also the fraction of life used up. The fade is then (1 −
    // 0.6922) / 0.6 = 0.513.
    S().effects[0].lifetime = 1;
    S().effects[0].age = 0.6922f;  // full size, fade 0.513
    S().effects[1].age = S().effects[1].lifetime * 0.5f;
    // Half of the 0.08 s is left, so the flash's alpha of 70 is drawn as 35.
    S().flashTimeLeft = 0.04f;
    draws->calls.clear();
    FX::Render();
    const std::string sparkColour = Colour(spark.r, spark.g, spark.b, 255);
    // The explosion is three discs with 1, 0.62 and 0.3 times the radius 40; the white one has
    // alpha 255 × 0.513 ≈ 130.8, cut to 130. The ring at half its age has radius 56 × 0.5 = 28,
    // with a second circle 3 units inside at half the alpha.
    EXPECT_EQ(draws->calls, (std::vector<std::string>{
                                "fillCircle(" + Join({"100", "50", D(spark.size), sparkColour}) + ")",
                                "fillCircle(100,50,40,255,170,40,102)",
                                "fillCircle(100,50,24.8,255,210,70,120)",
                                "fillCircle(100,50,12,255,255,255,130)",
                                "circle(100,50,28,255,240,200,110)",
                                "circle(100,50,25,255,240,200,55)",
                                "fillRect(0,0,10000,10000,255,220,150,35)",
                            }));
}

TEST_F(EffectsTest, SmokeSwellsAsItFades) {
    FX::Spawn("smoke_puff", 0, 0);
    S().particles.resize(1);
    // Without records, and with no flash from this preset, each Render logs just the one particle.
    S().effects.clear();
    const float size = S().particles[0].size;
    draws->calls.clear();
    FX::Render();
    // Nearly at the end of its life, the particle's radius has grown from 0.6 to almost 1.6 times
    // its size, and its alpha of about 0.03 is cut to 0.
    S().particles[0].life = S().particles[0].maxLife * 1e-4f;
    FX::Render();
    ASSERT_EQ(draws->calls.size(), 2u);
    const FX::Particle& p = S().particles[0];
    float x = 0, y = 0, radius = 0;
    int r = 0, g = 0, b = 0, a = 0;
    // The entry is parsed back into numbers so that the radius can be compared with a tolerance;
    // the count of 7 confirms that every field was read.
    ASSERT_EQ(std::sscanf(draws->calls[0].c_str(), "fillCircle(%f,%f,%f,%d,%d,%d,%d)", &x, &y, &radius, &r, &g, &b, &a),
              7);
    EXPECT_NEAR(radius, 0.6f * size, 0.01);
    EXPECT_EQ(a, 255);
    EXPECT_EQ(r, p.r);
    ASSERT_EQ(std::sscanf(draws->calls[1].c_str(), "fillCircle(%f,%f,%f,%d,%d,%d,%d)", &x, &y, &radius, &r, &g, &b, &a),
              7);
    EXPECT_NEAR(radius, 1.6f * size, 0.01);
    EXPECT_EQ(a, 0);
}

TEST_F(EffectsTest, RenderFallsBackToSquaresAndStopsWithoutFilledRectangles) {
    FX::Spawn("shockwave_small", 10, 20);
    FX::Spawn("spark_burst", 10, 20);
    S().particles.clear();
    S().effects[0].age = S().effects[0].lifetime * 0.5f;
    S().effects[1].lifetime = 1;
    S().effects[1].age = 0.6922f;
    // Without the circle members each circle becomes a square with sides of twice the radius
    // around the same centre.
    S().renderer.drawCircleRGBA = nullptr;
    S().renderer.drawFilledCircleRGBA = nullptr;
    draws->calls.clear();
    FX::Render();
    // The ring at half its age has radius 21, so its square starts at 10 − 21 = -11 and is 42
    // wide. The burst's outer disc has radius 32, giving a start of 10 − 32 = -22 and a width of
    // 64.
    EXPECT_EQ(draws->calls, (std::vector<std::string>{
                                "rect(-11,-1,42,42,255,255,220,110)",
                                "rect(-8,2,36,36,255,255,220,55)",
                                "fillRect(-22,-12,64,64,255,170,40,102)",
                                "fillRect(-9.84,0.16,39.68,39.68,255,210,70,120)",
                                "fillRect(0.4,10.4,19.2,19.2,255,255,255,130)",
                            }));

    // The filled rectangle is required: without it Render draws nothing, not even the ring, whose
    // outline member is still there.
    S().renderer.drawFilledRectRGBA = nullptr;
    draws->calls.clear();
    FX::Render();
    EXPECT_TRUE(draws->calls.empty());
    FX::Update(0.01f);  // still runs
    EXPECT_FLOAT_EQ(S().effects[0].age, S().effects[0].lifetime * 0.5f + 0.01f);
}

TEST_F(EffectsTest, EffectsCameraMovesAndScalesEverythingButTheFlash) {
    // A point is shifted by the camera and then scaled: (100 − 50) × 2 = 100 and (50 − 20) × 2 =
    // 60. The radius of 20 doubles to 40.
    api.set_camera(50, 20, 2);
    FX::Spawn("small_explosion", 100, 50);
    S().particles.clear();
    S().effects[0].lifetime = 1;
    // The age is set directly, without Update, so the flash loses no time and is drawn with its
    // full alpha of 40.
    S().effects[0].age = 0.6922f;
    draws->calls.clear();
    FX::Render();
    // Three discs and the flash; this preset has no ring.
    ASSERT_EQ(draws->calls.size(), 4u);
    EXPECT_EQ(draws->calls[0], "fillCircle(100,60,40,255,170,40,102)");
    EXPECT_EQ(draws->calls[1], "fillCircle(100,60,24.8,255,210,70,120)");
    EXPECT_EQ(draws->calls[2], "fillCircle(100,60,12,255,255,255,130)");
    // The flash keeps its origin and size whatever the camera is, so it still covers the screen.
    EXPECT_EQ(draws->calls[3], "fillRect(0,0,10000,10000,255,220,150,40)");
}

}  // namespace
