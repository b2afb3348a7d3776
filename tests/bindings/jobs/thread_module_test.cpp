// The "thread" module: load and unload jobs sharing the audio ids, queries and
// their defaults, forgetting, fills through jobs, and a script driving them.

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/job_system.h"
#include "core/file_io.h"
#include "platform/assets/asset_packs.h"
#include "script/vm/virtual_machine.h"
#include "scripting/host_api_spec.h"
#include "tests/bindings/jobs/job_binding_fixture.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace JobBindingTesting;

// Takes the thread module's jobs from submit to forget: a call answers with a job id, wait blocks
// until that job has ended and tells whether it succeeded, and result, error, blob, rect and
// progress read what it left. Load and unload jobs work on the same registries as the audio
// module, so the tests mix calls to both. Fill jobs take one packed string, built here from 32-bit
// words with the lowest byte first: header fields, then four bytes for each pixel.
std::string U32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    return s;
}

// A 4x4 black block with the rectangle (1, 1)-(2, 2) filled white.
std::string RectPayload() {
    // Seven header words: width, height, the two corners, both inside the rectangle, and the
    // color. That is 28 bytes before 16 x 4 = 64 bytes of pixels.
    std::string p = U32(4) + U32(4) + U32(1) + U32(1) + U32(2) + U32(2) + U32(0xFFFFFFFF);
    for (int i = 0; i < 16; ++i) p += U32(0xFF000000);
    return p;
}

TEST_F(JobBindingTest, LoadJobIdsPlayThroughTheAudioModule) {
    const std::int64_t job = T("loadSound", {S("click.wav")}).asInt();
    EXPECT_EQ(job, 1) << "the first job of a run";
    EXPECT_TRUE(T("wait", {I(job)}).asBool());
    EXPECT_TRUE(T("isDone", {I(job)}).asBool());
    // Job ids start at 1 but sound ids at 0, so a result of 0 is a valid sound and not a failure.
    const std::int64_t sound = T("result", {I(job)}).asInt();
    EXPECT_EQ(sound, 0);
    // Load and unload jobs leave progress at 0 even when they succeed, so the end of such a job
    // has to be read from isDone or wait.
    EXPECT_EQ(T("progress", {I(job)}).asInt(), 0);
    EXPECT_EQ(T("error", {I(job)}).asString(), "");
    EXPECT_TRUE(A("playSound", {I(sound)}).asBool());
    // The same file gets a new id: an id stands for one load, not for one path.
    EXPECT_EQ(A("loadSound", {S("click.wav")}).asInt(), 1) << "one counter for both modules";

    const std::int64_t music = T("loadMusic", {S("tune.wav")}).asInt();
    EXPECT_TRUE(T("wait", {I(music)}).asBool());
    EXPECT_EQ(T("result", {I(music)}).asInt(), 0);

    const std::int64_t unload = T("unloadSound", {I(sound)}).asInt();
    EXPECT_TRUE(T("wait", {I(unload)}).asBool());
    EXPECT_EQ(T("result", {I(unload)}).asInt(), 1);
    EXPECT_EQ(T("progress", {I(unload)}).asInt(), 0);
    EXPECT_FALSE(A("playSound", {I(sound)}).asBool());
    // 0 is the id the music job returned above. Music has its own counter, so it equals the
    // sound's id.
    const std::int64_t unloadMusic = T("unloadMusic", {I(0)}).asInt();
    EXPECT_TRUE(T("wait", {I(unloadMusic)}).asBool());
    EXPECT_FALSE(A("unloadMusic", {I(0)}).asBool());
}

TEST_F(JobBindingTest, FailedJobsCarryTheirTexts) {
    struct Case {
        std::string_view name;
        std::string_view function;
        Value argument;
        std::int64_t result;
        std::string_view error;
    };
    // Loads fail with -1 because 0 is a valid sound or music id. Unload and preload jobs answer 1
    // for success, so 0 is free to mean failure.
    const std::vector<Case> cases = {
        {"unload of a sound never loaded", "unloadSound", I(7), 0, "sound id not loaded"},
        {"unload of music never loaded", "unloadMusic", I(7), 0, "music id not loaded"},
        {"sound found nowhere", "loadSound", S("nowhere.wav"), -1, "failed to load sound"},
        {"music found nowhere", "loadMusic", S("nowhere.wav"), -1, "failed to load music"},
        {"release of a texture never loaded", "unloadTexture", S("nowhere.png"), 0, "texture not loaded"},
        {"preload without a graphics device", "preloadTexture", S("nowhere.png"), 0, "failed to preload texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t job = T(c.function, {c.argument}).asInt();
        EXPECT_FALSE(T("wait", {I(job)}).asBool());
        EXPECT_EQ(T("result", {I(job)}).asInt(), c.result);
        EXPECT_EQ(T("error", {I(job)}).asString(), c.error);
        EXPECT_EQ(T("progress", {I(job)}).asInt(), 0);
    }
    // One load case of each kind ran, so a failing job writes its line once, with the same wording
    // as the audio module's own loads.
    EXPECT_EQ(LogCount("Failed to load sound: nowhere.wav (resolved to: nowhere.wav)"), 1u);
    EXPECT_EQ(LogCount("Failed to load music: nowhere.wav (resolved to: nowhere.wav)"), 1u);
}

TEST_F(JobBindingTest, UnknownAndForgottenIdsAnswerTheDefaults) {
    const std::int64_t job = T("rectFillRgbaPacked", {S(RectPayload())}).asInt();
    ASSERT_TRUE(T("wait", {I(job)}).asBool());
    // Four words of 4 bytes. Checked before the forget, so that the empty rect below can only come
    // from forgetting the job.
    EXPECT_EQ(T("rect", {I(job)}).asString().size(), 16u);
    EXPECT_TRUE(T("forget", {I(job)}).asBool());
    EXPECT_FALSE(T("forget", {I(job)}).asBool());
    // The forgotten id answers exactly like ids that were never handed out. The defaults include a
    // result of -1, which a failed load gives too, so the result alone does not tell the two
    // apart.
    for (std::int64_t id : {job, std::int64_t{-1}, std::int64_t{0}, std::int64_t{999}}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(T("isDone", {I(id)}).asBool());
        EXPECT_FALSE(T("wait", {I(id)}).asBool());
        EXPECT_EQ(T("result", {I(id)}).asInt(), -1);
        EXPECT_EQ(T("error", {I(id)}).asString(), "");
        EXPECT_EQ(T("blob", {I(id)}).asString(), "");
        EXPECT_EQ(T("rect", {I(id)}).asString(), "");
        EXPECT_EQ(T("progress", {I(id)}).asInt(), 0);
        EXPECT_FALSE(T("forget", {I(id)}).asBool());
    }
}

TEST_F(JobBindingTest, ForgottenQueuedLoadNeverRegisters) {
    // The gate keeps the worker busy, so the load submitted behind it is still queued when it is
    // forgotten.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    Game::JobSystem& jobs = Game::GetAppState().jobs;
    // The lambda holds its own copy of the shared future and so does not depend on this function's
    // locals.
    const std::uint64_t gated = Game::SubmitJob(jobs, [opened](GameInternal::Job&) { opened.wait(); });
    const std::int64_t load = T("loadSound", {S("click.wav")}).asInt();
    EXPECT_TRUE(T("forget", {I(load)}).asBool());
    // Has to come before the wait below, or the worker and this thread would block each other for
    // good.
    gate.set_value();
    Game::WaitForJob(*Game::FindJob(jobs, gated));
    // A job behind the forgotten one: once it is done the worker has passed it.
    const std::int64_t after = T("unloadSound", {I(99)}).asInt();
    // Unloading an unknown id suits this purpose because it changes neither the registry nor the
    // counter checked below.
    T("wait", {I(after)});
    Game::AudioRegistries& audio = Game::GetAudioRegistries();
    // Taken only after the last wait: a job that needs this mutex could not finish while this
    // thread held it.
    std::lock_guard lock(audio.audioMutex);
    EXPECT_TRUE(audio.soundRegistry.empty());
    // An empty registry alone could also mean that the sound was added and then removed. The
    // untouched counter rules that out.
    EXPECT_EQ(audio.nextSoundId, 0);
}

TEST_F(JobBindingTest, MusicOnlyInAMountedPackLoadsOnlySynchronously) {
    VantaHollow::Testing::WriteWav("source.wav", 1, 22050, std::vector<int16_t>(2205, 500));
    VantaHollow::Testing::AssetPackWriter pack;
    // The folder holds source.wav but no music/packed.wav, so a load of that path can succeed only
    // through the pack.
    pack.Add("music/packed.wav", vh::core::ReadFileText("source.wav").value_or(""));
    VantaHollow::Testing::WriteFileBytes("music.vhads", pack.Build());
    std::string error;
    ASSERT_TRUE(Assets::MountAssetPack("music.vhads", &error)) << error;

    const std::int64_t job = T("loadMusic", {S("music/packed.wav")}).asInt();
    EXPECT_FALSE(T("wait", {I(job)}).asBool());
    EXPECT_EQ(T("error", {I(job)}).asString(), "failed to load music");
    EXPECT_EQ(LogCount("Failed to load music: music/packed.wav"), 1u);
    // The failed job took no music id, so the direct load of the same path still gets 0.
    EXPECT_EQ(A("loadMusic", {S("music/packed.wav")}).asInt(), 0);
    // Sounds are extracted from the pack in a job as well.
    const std::int64_t sound = T("loadSound", {S("music/packed.wav")}).asInt();
    EXPECT_TRUE(T("wait", {I(sound)}).asBool());
    EXPECT_EQ(T("result", {I(sound)}).asInt(), 0);
}

TEST_F(JobBindingTest, FillJobsReturnBlobRectAndProgress) {
    const std::int64_t job = T("rectFillRgbaPacked", {S(RectPayload())}).asInt();
    ASSERT_TRUE(T("wait", {I(job)}).asBool());
    // 1 means that the fill changed pixels.
    EXPECT_EQ(T("result", {I(job)}).asInt(), 1);
    EXPECT_EQ(T("progress", {I(job)}).asInt(), 100);
    EXPECT_EQ(T("rect", {I(job)}).asString(), U32(1) + U32(1) + U32(2) + U32(2));
    const std::string blob = T("blob", {I(job)}).asString();
    // The blob is the pixel block without the header: 4 x 4 x 4 bytes.
    ASSERT_EQ(blob.size(), 64u);
    // The pixel in row 1, column 1 starts at byte (1 x 4 + 1) x 4 = 20 and lies in the rectangle.
    // Byte 0 belongs to a pixel outside it and keeps its color.
    EXPECT_EQ(blob.substr((1 * 4 + 1) * 4, 4), U32(0xFFFFFFFF));
    EXPECT_EQ(blob.substr(0, 4), U32(0xFF000000));

    // The same fill over its own result changes nothing: no rect.
    std::string again = RectPayload().substr(0, 28) + blob;
    // The first 28 bytes are the header, so only the pixels were replaced. A result of 0 is still
    // a success here: the wait answers true, and a failed fill gives -1.
    const std::int64_t unchanged = T("rectFillRgbaPacked", {S(again)}).asInt();
    ASSERT_TRUE(T("wait", {I(unchanged)}).asBool());
    EXPECT_EQ(T("result", {I(unchanged)}).asInt(), 0);
    EXPECT_EQ(T("rect", {I(unchanged)}).asString(), "");

    // A bad payload is reported through the job and not by the call: there is still a job id, and
    // its error text starts with the function's name.
    const std::int64_t rejected = T("floodFillRgbaPacked", {S("short")}).asInt();
    EXPECT_FALSE(T("wait", {I(rejected)}).asBool());
    EXPECT_EQ(T("result", {I(rejected)}).asInt(), -1);
    EXPECT_EQ(T("error", {I(rejected)}).asString(), "floodFillRgbaPacked: payload too small");
}

TEST_F(JobBindingTest, ProgressMovesOnlyAtTheCadencePoints) {
    // Polled while each fill runs: every value seen must be one that a
    // cadence point can publish, never falling; the end is 100.
    struct Case {
        std::string_view name;
        std::string_view function;
        std::string payload;
        std::set<std::int64_t> allowed;
    };
    auto block = [](std::size_t pixels) { return std::string(pixels * 4, '\0'); };
    std::vector<Case> cases;
    {
        // Every 4096 pixels of 2^20: count x 100 / 2^20 = m x 100 / 256.
        Case c{"flood fill, 1024 x 1024",
               "floodFillRgbaPacked",
               U32(1024) + U32(1024) + U32(0) + U32(0) + U32(0xFFFFFFFF) + block(1 << 20),
               {0, 100}};
        // Integer division drops the fraction: m = 1 gives 0, m = 3 gives 300 / 256 = 1, and m =
        // 256 gives 100.
        for (std::int64_t m = 1; m <= 256; ++m) c.allowed.insert(m * 100 / 256);
        cases.push_back(std::move(c));
    }
    {
        // Every 8192 region pixels up to 50, then every 8192th pixel painted.
        Case c{"gradient fill, 1024 x 1024",
               "gradientFillRgbaPacked",
               U32(1024) + U32(1024) + U32(0) + U32(0) + U32(0) + U32(0) + U32(1023) + U32(0) + U32(0xFFFFFFFF) +
                   block(1 << 20),
               {0, 100}};
        // Each half has 2^20 / 8192 = 128 steps. m = 64 gives 25 while the region is being found
        // and 75 while it is being painted, and the halves meet at 50.
        for (std::int64_t m = 0; m <= 128; ++m) c.allowed.insert(m * 50 / 128), c.allowed.insert(50 + m * 50 / 128);
        cases.push_back(std::move(c));
    }
    {
        // Every 16th row of the box: (y - y0) x 100 / rows.
        Case c{"rectangle, 4096 rows",
               "rectFillRgbaPacked",
               U32(16) + U32(4096) + U32(0) + U32(0) + U32(15) + U32(4095) + U32(0xFFFFFFFF) + block(16 * 4096),
               {0, 100}};
        // y = 48 gives 4800 / 4096 = 1, and the last step, y = 4080, gives 99. The rows never
        // reach 100, so the set lists it separately for the end.
        for (std::int64_t y = 0; y < 4096; y += 16) c.allowed.insert(y * 100 / 4096);
        cases.push_back(std::move(c));
    }
    {
        // Every 256th row: y x 100 / bottom.
        Case c{"polygon, rows 0 to 8191",
               "polygonFillRgbaPacked",
               U32(16) + U32(8192) + U32(4) + U32(0xFFFFFFFF) + U32(0) + U32(0) + U32(16) + U32(0) + U32(16) +
                   U32(8191) + U32(0) + U32(8191) + block(16 * 8192),
               {0, 100}};
        // The divisor is the bottom row, 8191, and not the 8192 rows: y = 256 gives 25600 / 8191 =
        // 3, and the last step, y = 7936, gives 96.
        for (std::int64_t y = 0; y < 8192; y += 256) c.allowed.insert(y * 100 / 8191);
        cases.push_back(std::move(c));
    }
    {
        // Every 16th edge: i x 100 / n.
        std::string vertices;
        // The remainders keep each vertex inside the 16 x 16 image, and neighbours always differ:
        // (0, 0), (1, 7), (2, 14), (3, 5).
        for (int i = 0; i < 20000; ++i) vertices += U32(i % 16) + U32((i * 7) % 16);
        Case c{"outline, 20000 edges",
               "polygonOutlineRgbaPacked",
               U32(16) + U32(16) + U32(20000) + U32(9) + U32(0xFFFFFFFF) + vertices + block(256),
               {0, 100}};
        // i = 208 is the first step to give 1 (20800 / 20000), and the last, i = 19984, gives 99.
        for (std::int64_t i = 0; i < 20000; i += 16) c.allowed.insert(i * 100 / 20000);
        cases.push_back(std::move(c));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t job = T(c.function, {S(c.payload)}).asInt();
        std::int64_t last = 0;
        // A fill that ends before the first poll skips the loop, so a fast run checks fewer values
        // but does not fail for it.
        while (!T("isDone", {I(job)}).asBool()) {
            // The job can end between isDone and this call, so a poll may already read 100. That
            // is why 100 is in each set.
            const std::int64_t progress = T("progress", {I(job)}).asInt();
            EXPECT_TRUE(c.allowed.contains(progress)) << progress;
            EXPECT_GE(progress, last);
            last = progress;
        }
        EXPECT_TRUE(T("wait", {I(job)}).asBool());
        EXPECT_EQ(T("progress", {I(job)}).asInt(), 100);
    }
}

TEST_F(JobBindingTest, AScriptDrivesALoadAndAFillByName) {
    using VantaHollow::Testing::ProgramBuilder;
    BrackwenScript::Script::VM::VirtualMachine vm;
    // Makes the functions in api reachable from the program by module and function name, so it has
    // to come before the call into the VM.
    ASSERT_TRUE(Game::Scripting::HostApiSpec::registerForVM(vm, api));
    ProgramBuilder b;
    // result(loadSound) x 10 + result(fill): 0 x 10 + 1 when both worked.
    b.function("main", 0, 2)
        .pushString("click.wav")
        .callHost("thread", "loadSound", 1)
        .storeLocal(0)
        .pushString(RectPayload())
        .callHost("thread", "rectFillRgbaPacked", 1)
        .storeLocal(1)
        .loadLocal(0)
        .callHost("thread", "wait", 1)
        .pop()
        .loadLocal(1)
        .callHost("thread", "wait", 1)
        .pop()
        .loadLocal(0)
        .callHost("thread", "result", 1)
        .pushInt(10)
        .mulInt()
        .loadLocal(1)
        .callHost("thread", "result", 1)
        .addInt()
        .ret();
    // The program submits both jobs before it waits for either, keeps their ids in locals 0 and 1,
    // and pops each wait's answer so that only the two results enter the sum.
    const auto program = b.load();
    const Value result = vm.callFunction(program, "main", {});
    // The factor 10 keeps the outcomes apart: a failed load gives -10 + 1 = -9, a failed fill 0 -
    // 1 = -1, and both failing -11.
    EXPECT_EQ(result.asInt(), 1);
    EXPECT_TRUE(A("playSound", {I(0)}).asBool());
}

}  // namespace
