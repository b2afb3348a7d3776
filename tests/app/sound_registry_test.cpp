/*
 * Loads small real WAV files into a fresh AudioRegistries per test and checks how ids are handed
 * out, how two ids can share one platform handle, and what unloading leaves behind. The tests call
 * LoadSound, PlaySoundById and StopSoundById without holding audioMutex, and take it around the
 * unload calls and the direct music registration. The last test loads from job threads and the
 * main thread together and expects one gapless run of ids.
 */
#include "app/sound_registry.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/job_system.h"
#include "platform/audio.h"
#include "services_test_util.h"
#include "tools/wav_file.h"

namespace {

using vh::test::LogCapture;
using vh::test::TempDir;

// Two small, real sound files.
struct SoundFiles {
    // Declared first because the two path initialisers below call dir.File, and members are
    // initialised in declaration order.
    TempDir dir;
    std::string click = dir.File("click.wav");
    std::string boom = dir.File("boom.wav");
    SoundFiles() {
        // 480 mono samples at 48000 Hz and 882 stereo values (441 frames) at 44100 Hz both last 10
        // ms.
        VantaHollow::Testing::WriteWav(click, 1, 48000, std::vector<int16_t>(480, 1000));
        VantaHollow::Testing::WriteWav(boom, 2, 44100, std::vector<int16_t>(882, -2000));
    }
};

TEST(SoundRegistry, IdsCountFromZeroAndFailedLoadsDoNotAdvance) {
    SoundFiles files;
    Game::AudioRegistries audio;
    LogCapture log;
    EXPECT_EQ(Game::LoadSound(audio, files.click.c_str()), 0);
    const std::string missing = files.dir.File("missing.wav");
    // The failed load uses up no id, so the next successful load gets 1.
    EXPECT_EQ(Game::LoadSound(audio, missing.c_str()), -1);
    EXPECT_EQ(Game::LoadSound(audio, files.boom.c_str()), 1);
    EXPECT_EQ(audio.nextSoundId, 2);
    EXPECT_EQ(audio.nextMusicId, 0);
    EXPECT_EQ(audio.soundRegistry.size(), 2u);
    // The path from the temporary directory resolves to itself, so the message shows it twice.
    EXPECT_NE(log.Err().find("[ERROR] Failed to load sound: " + missing + " (resolved to: " + missing + ")"),
              std::string::npos);

    // Declared after audio, so it unlocks before the mutex inside audio is destroyed.
    std::lock_guard lock(audio.audioMutex);
    Game::UnloadAllAudio(audio);
}

TEST(SoundRegistry, NullPathIsLoggedAndFails) {
    Game::AudioRegistries audio;
    LogCapture log;
    EXPECT_EQ(Game::LoadSound(audio, nullptr), -1);
    // Compared whole, so a second log line would fail the test too.
    EXPECT_EQ(log.Err(), "[ERROR] Failed to load sound: <null> (resolved to: )\n");
    EXPECT_EQ(audio.nextSoundId, 0);
}

TEST(SoundRegistry, TwoIdsOfOneFileShareTheHandleAndUnloadSeparately) {
    SoundFiles files;
    Game::AudioRegistries audio;
    int64_t a = Game::LoadSound(audio, files.click.c_str());
    int64_t b = Game::LoadSound(audio, files.click.c_str());
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    // Kept as a raw pointer so that b's entry can be compared with it after a is unloaded.
    VYR_Sound* shared = audio.soundRegistry.at(a);
    EXPECT_EQ(audio.soundRegistry.at(b), shared);

    {
        // The scope ends before PlaySoundById and StopSoundById, which are called here without the
        // mutex.
        std::lock_guard lock(audio.audioMutex);
        Game::UnloadSoundById(audio, a);
        Game::UnloadSoundById(audio, a);  // the second does nothing
    }
    ASSERT_EQ(audio.soundRegistry.count(a), 0u);
    ASSERT_EQ(audio.soundRegistry.at(b), shared);
    EXPECT_TRUE(VYR_PlaySound(shared));  // the remaining id still holds a live reference
    Game::PlaySoundById(audio, b, 0, 128, 1.0f);
    Game::StopSoundById(audio, b);

    {
        std::lock_guard lock(audio.audioMutex);
        Game::UnloadSoundById(audio, b);
    }
    EXPECT_TRUE(audio.soundRegistry.empty());
    // The platform freed it with its last reference: a new load gets a new id.
    EXPECT_EQ(Game::LoadSound(audio, files.click.c_str()), 2);
    std::lock_guard lock(audio.audioMutex);
    Game::UnloadAllAudio(audio);
}

TEST(SoundRegistry, UnknownIdsDoNothingSilently) {
    SoundFiles files;
    Game::AudioRegistries audio;
    int64_t id = Game::LoadSound(audio, files.boom.c_str());
    // Created after the load, so it captures just what the unknown ids log. The loaded sound has
    // id 0, which leaves -1 and 7 unused in both registries.
    LogCapture log;
    for (int64_t unknown : {int64_t{-1}, int64_t{7}}) {
        Game::PlaySoundById(audio, unknown, 0, 128, 1.0f);
        Game::StopSoundById(audio, unknown);
        // Released at the end of each round, before the next round's play and stop calls.
        std::lock_guard lock(audio.audioMutex);
        Game::UnloadSoundById(audio, unknown);
        Game::UnloadMusicById(audio, unknown);
    }
    EXPECT_EQ(log.Out() + log.Err(), "");
    EXPECT_EQ(audio.soundRegistry.count(id), 1u);
    std::lock_guard lock(audio.audioMutex);
    Game::UnloadAllAudio(audio);
}

TEST(SoundRegistry, MusicIsUnloadedByIdAndEverythingAtShutdown) {
    SoundFiles files;
    Game::AudioRegistries audio;
    Game::LoadSound(audio, files.boom.c_str());
    {
        // The audio bindings register music themselves, under the mutex.
        std::lock_guard lock(audio.audioMutex);
        for (int i = 0; i < 2; ++i) {
            VYR_Music* music = VYR_LoadMusic(files.click.c_str());
            ASSERT_NE(music, nullptr);
            audio.musicRegistry[audio.nextMusicId++] = music;
        }
        Game::UnloadMusicById(audio, 0);
        Game::UnloadMusicById(audio, 0);
        // Music 1 came from the same file as music 0 and must outlive its unload.
        EXPECT_EQ(audio.musicRegistry.count(1), 1u);
        Game::UnloadAllAudio(audio);
    }
    EXPECT_TRUE(audio.soundRegistry.empty());
    EXPECT_TRUE(audio.musicRegistry.empty());
    // Unloading empties the maps but leaves the counters: one sound and two music loads leave 1
    // and 2, so old ids are not handed out again.
    EXPECT_EQ(audio.nextSoundId, 1);
    EXPECT_EQ(audio.nextMusicId, 2);
}

TEST(SoundRegistry, LoadsFromTheWorkerAndTheMainThreadGetDistinctIds) {
    SoundFiles files;
    Game::AudioRegistries audio;
    Game::JobSystem jobs;
    std::vector<uint64_t> jobIds;
    for (int i = 0; i < 8; ++i) {
        jobIds.push_back(Game::SubmitJob(jobs, [&](GameInternal::Job& job) {
            int64_t id = Game::LoadSound(audio, files.click.c_str());
            // Taken after LoadSound has returned; the test reads result under the same mutex.
            std::lock_guard lock(job.mutex);
            job.result = id;
            job.ok = id >= 0;
        }));
    }
    std::vector<int64_t> ids;
    // Runs without waiting for the jobs, so these loads can overlap with theirs.
    for (int i = 0; i < 8; ++i) ids.push_back(Game::LoadSound(audio, files.boom.c_str()));
    for (uint64_t jobId : jobIds) {
        auto job = Game::FindJob(jobs, jobId);
        ASSERT_TRUE(Game::WaitForJob(*job));
        std::lock_guard lock(job->mutex);
        ids.push_back(job->result);
    }
    std::sort(ids.begin(), ids.end());
    // Sixteen sorted ids must be exactly 0 to 15. A duplicate or a gap shifts an entry, and a
    // failed load's -1 would land at index 0.
    for (int64_t i = 0; i < 16; ++i) EXPECT_EQ(ids[static_cast<size_t>(i)], i);
    // Stopped while files and audio, which the job lambdas hold by reference, still exist.
    Game::StopJobSystem(jobs);
    std::lock_guard lock(audio.audioMutex);
    Game::UnloadAllAudio(audio);
}

}  // namespace
