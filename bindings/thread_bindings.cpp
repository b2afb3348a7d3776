// The "thread" module: submits that copy their argument into a job for the
// one job worker and return its id at once, and queries that read a job under
// its mutex. Unknown or forgotten ids answer the defaults: false, -1, "" and 0.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/app_core.h"
#include "app/job_system.h"
#include "app/sound_registry.h"
#include "bindings/host_api_binder.h"
#include "bindings/pixel_fills.h"
#include "bindings/renderer_state.h"

namespace Game {
namespace {

using GameInternal::Job;

JobSystem& Jobs() { return GetAppState().jobs; }

// The id turns signed for the scripts, and the lookups below turn it back.
std::int64_t Submit(JobBody body) { return static_cast<std::int64_t>(SubmitJob(Jobs(), std::move(body))); }

// The sign is tested before the cast, which would make 18446744073709551615 of -1. The shared
// pointer keeps the job alive for the caller even if it is forgotten meanwhile.
std::shared_ptr<Job> Find(std::int64_t id) { return id < 0 ? nullptr : FindJob(Jobs(), std::uint64_t(id)); }

// Writes the outcome in one locked step, so no query sees the new result beside the old ok. It
// leaves job.state alone, which is what isDone reads.
void Complete(Job& job, bool ok, std::int64_t result, const char* error) {
    std::lock_guard lock(job.mutex);
    job.ok = ok;
    job.result = result;
    if (!ok) job.error = error;
}

// Reads one field of a job under its mutex, or answers fallback.
template <typename Read, typename T>
T Query(std::int64_t id, T fallback, Read&& read) {
    // Declared before the lock so that it is destroyed after it: were this the last reference, the
    // mutex would otherwise go while still locked.
    auto job = Find(id);
    if (!job) return fallback;
    std::lock_guard lock(job->mutex);
    return read(*job);
}

// A load job: id on success; the load itself logs a failure.
template <typename Load>
std::int64_t SubmitLoad(std::string_view path, Load load, const char* failure) {
    // The view's text belongs to the caller and the body runs later, so the path is copied.
    // failure is kept as a bare pointer and has to outlive the job, as a string literal does.
    return Submit([path = std::string(path), load, failure](Job& job) {
        const std::int64_t id = load(path.c_str());
        // Id 0 counts as success; a failed load leaves its negative id as the result.
        Complete(job, id >= 0, id, failure);
    });
}

// An unload job: the registry check and the unload under the audio mutex.
template <typename Registry, typename Unload>
std::int64_t SubmitUnload(std::int64_t id, Registry registry, Unload unload, const char* failure) {
    // registry is a pointer to a member, so one template serves sounds and music, and the
    // registries themselves are fetched only when the job runs.
    return Submit([id, registry, unload, failure](Job& job) {
        bool found;
        {
            AudioRegistries& audio = GetAudioRegistries();
            // Held over check and unload, so the id cannot be unloaded by another thread in
            // between. The block ends before Complete, so the job's mutex is not taken inside the
            // audio mutex.
            std::lock_guard lock(audio.audioMutex);
            found = (audio.*registry).contains(id);
            if (found) unload(audio, id);
        }
        Complete(job, found, found ? 1 : 0, failure);
    });
}

// The job's copy of the payload becomes the fill's canvas: the body runs once.
template <void (*Fill)(std::string, Job&)>
std::int64_t SubmitFill(std::string_view payload) {
    // mutable lets the captured string be moved; in a const body std::move would copy the whole
    // canvas. The fill receives the job itself, as Complete is not called here.
    return Submit([payload = std::string(payload)](Job& job) mutable { Fill(std::move(payload), job); });
}

}  // namespace

void AttachHostApi(Scripting::HostApiThreading& api) {
    api.loadSound = [](std::string_view path) {
        return SubmitLoad(
            path, [](const char* p) { return LoadSound(p); }, "failed to load sound");
    };
    api.loadMusic = [](std::string_view path) {
        return SubmitLoad(
            path, [](const char* p) { return LoadMusicWithoutExtraction(GetAudioRegistries(), p); },
            "failed to load music");
    };
    api.unloadSound = [](std::int64_t id) {
        return SubmitUnload(
            id, &AudioRegistries::soundRegistry,
            [](AudioRegistries& audio, std::int64_t sound) { UnloadSoundById(audio, sound); }, "sound id not loaded");
    };
    api.unloadMusic = [](std::int64_t id) {
        return SubmitUnload(
            id, &AudioRegistries::musicRegistry,
            [](AudioRegistries& audio, std::int64_t music) { UnloadMusicById(audio, music); }, "music id not loaded");
    };
    api.preloadTexture = [](std::string_view path) {
        return Submit([path = std::string(path)](Job& job) {
            const bool ok = Renderer::PreloadBackgroundTexture(path.c_str());
            // The result is 1 or 0 and not an id, because cached images are found by path. An
            // image already cached counts as success.
            Complete(job, ok, ok ? 1 : 0, "failed to preload texture");
        });
    };
    api.unloadTexture = [](std::string_view path) {
        return Submit([path = std::string(path)](Job& job) {
            const bool ok = Renderer::ReleaseBackgroundTexture(path.c_str());
            // Fails when the path has no cache entry, for instance after an earlier release of the
            // same image.
            Complete(job, ok, ok ? 1 : 0, "texture not loaded");
        });
    };

    api.isDone = [](std::int64_t id) {
        // A forgotten id reads as not done, so a script should not poll an id after forgetting it.
        return Query(id, false, [](const Job& job) { return job.state == GameInternal::kJobDone; });
    };
    api.wait = [](std::int64_t id) {
        // Does not go through Query, which would hold the job's mutex during the wait and block
        // the Complete that the job needs to finish.
        auto job = Find(id);
        return job ? WaitForJob(*job) : false;
    };
    // The fallback's type sets the return type, hence the explicit 64-bit -1. A failed load can
    // also read as negative, so ids alone do not tell the two apart.
    api.result = [](std::int64_t id) { return Query(id, std::int64_t{-1}, [](const Job& job) { return job.result; }); };
    api.error = [](std::int64_t id) { return Query(id, std::string(), [](const Job& job) { return job.error; }); };
    // Returned by value: the bytes are copied while the mutex is held, so the script's string does
    // not depend on the job afterwards.
    api.blob = [](std::int64_t id) { return Query(id, std::string(), [](const Job& job) { return job.blob; }); };
    api.rect = [](std::int64_t id) { return id < 0 ? std::string() : GetJobRectPacked(Jobs(), std::uint64_t(id)); };
    api.progress = [](std::int64_t id) {
        return Query(id, std::int64_t{0}, [](const Job& job) { return job.progress; });
    };
    // A negative id answers false before the unsigned cast is reached.
    api.forget = [](std::int64_t id) { return id >= 0 && ForgetJob(Jobs(), std::uint64_t(id)); };

    // The fill is a template argument, so each line yields a plain function that needs no captured
    // state.
    api.floodFillRgbaPacked = SubmitFill<FloodFillRgbaPacked>;
    api.gradientFillRgbaPacked = SubmitFill<GradientFillRgbaPacked>;
    api.polygonFillRgbaPacked = SubmitFill<PolygonFillRgbaPacked>;
    api.polygonOutlineRgbaPacked = SubmitFill<PolygonOutlineRgbaPacked>;
    api.rectFillRgbaPacked = SubmitFill<RectFillRgbaPacked>;
    api.circleFillRgbaPacked = SubmitFill<CircleFillRgbaPacked>;
    api.roundedRectFillRgbaPacked = SubmitFill<RoundedRectFillRgbaPacked>;
}

}  // namespace Game
