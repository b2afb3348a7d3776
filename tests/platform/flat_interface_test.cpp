// The rules common to the whole flat interface: every handle argument may be
// null, and the call then does nothing, returns its zero result, logs nothing
// and throws nothing.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/vyr_platform.h"

namespace {

// Counts its own calls through the int behind user. The main loop case passes its frame counter
// here, so a loop that ran the callback even once for a null window would leave the counter above
// 0.
int CountFrames(void* user) {
    ++*static_cast<int*>(user);
    return 1;
}

// Each row wraps one call in a lambda that returns true when the result is the expected one. The
// table is built first and the calls run later, in one loop with the log redirected, so a single
// check at the end covers the silence of all of them. A new function of the interface needs only a
// new row.
TEST(FlatInterface, NullHandlesGiveTheZeroResult) {
    struct Case {
        std::string_view name;
        std::function<bool()> call;  // true when the result is the documented one
    };
    // Usable values for the arguments that are not handles. With these filled in, a call that went
    // on past its handle check would have real data to work with, and its effect would be more
    // likely to show.
    VYR_Color color{1, 1, 1, 1};
    VYR_Rect rect{0, 0, 4, 4};
    VYR_IntRect intRect{0, 0, 4, 4};
    VYR_Vec2 point{1, 1};
    VYR_Event event{};
    VYR_VideoFrame frame;
    // Shared by the rows through reference capture. Only frames is read back, by the main loop row
    // itself, and it has to start at 0 for that.
    int w = -7, h = -7, frames = 0;
    float fw = 0, fh = 0;
    const uint8_t pixels[16] = {};
    // Out parameter of the VYR_LoadVhtexTexture row. It starts null and is compared again after
    // the loop, which shows that the refused load stored nothing there.
    VYR_Texture* texture = nullptr;
    // Rows for calls without a result use the comma operator to yield true after the call, so they
    // check only that nothing is thrown or logged. Two expected values are not zero: a null video
    // audio counts as drained, which lets a caller waiting for the end stop waiting, and
    // registering a null action name gives -1, since 0 could be taken for a valid index. The
    // lambdas capture the locals above by reference, so the table must not outlive this scope.
    const Case cases[] = {
        // Window, events, display
        {"VYR_DestroyWindow", [&] { return VYR_DestroyWindow(nullptr), true; }},
        {"VYR_PumpMessages", [&] { return !VYR_PumpMessages(nullptr); }},
        {"VYR_PollEvent", [&] { return !VYR_PollEvent(nullptr, &event); }},
        {"VYR_RunMainLoop", [&] { return VYR_RunMainLoop(nullptr, &CountFrames, &frames), frames == 0; }},
        {"VYR_GetWindowHandle", [&] { return VYR_GetWindowHandle(nullptr) == nullptr; }},
        {"VYR_GetWindowRect", [&] { return VYR_GetWindowRect(nullptr, &rect), true; }},
        {"VYR_SetWindowTitle", [&] { return VYR_SetWindowTitle(nullptr, "t"), true; }},
        {"VYR_SetWindowPosition", [&] { return VYR_SetWindowPosition(nullptr, 1, 2), true; }},
        {"VYR_SetWindowSize", [&] { return VYR_SetWindowSize(nullptr, 10, 10), true; }},
        {"VYR_SetFullscreen", [&] { return VYR_SetFullscreen(nullptr, 1), true; }},
        {"VYR_SetCursorVisible", [&] { return VYR_SetCursorVisible(nullptr, 0), true; }},
        {"VYR_CenterMouseCursor", [&] { return !VYR_CenterMouseCursor(nullptr, &w, &h); }},
        {"VYR_TakeMouseMotion", [&] { return !VYR_TakeMouseMotion(nullptr, 0, 0, &w, &h); }},
        // Graphics device and 2D drawing
        {"VYR_CreateGraphicsDevice", [&] { return VYR_CreateGraphicsDevice(nullptr, 64, 64, 1) == nullptr; }},
        {"VYR_DestroyGraphicsDevice", [&] { return VYR_DestroyGraphicsDevice(nullptr), true; }},
        {"VYR_ResizeGraphicsDevice", [&] { return VYR_ResizeGraphicsDevice(nullptr, 8, 8), true; }},
        {"VYR_Clear", [&] { return VYR_Clear(nullptr, &color), true; }},
        {"VYR_Present", [&] { return VYR_Present(nullptr), true; }},
        {"VYR_SetBlendMode", [&] { return VYR_SetBlendMode(nullptr, VYR_BLEND_ADDITIVE), true; }},
        {"VYR_SetCamera", [&] { return VYR_SetCamera(nullptr, point, 2.0f, 10.0f), true; }},
        {"VYR_ResetCamera", [&] { return VYR_ResetCamera(nullptr), true; }},
        {"VYR_SetClipRect", [&] { return VYR_SetClipRect(nullptr, &intRect), true; }},
        {"VYR_GetClipRect", [&] { return !VYR_GetClipRect(nullptr, &intRect); }},
        {"VYR_SetRenderTarget", [&] { return VYR_SetRenderTarget(nullptr, nullptr), true; }},
        {"VYR_GetMaxTextureSize", [&] { return VYR_GetMaxTextureSize(nullptr) == 0; }},
        {"VYR_FillRect", [&] { return VYR_FillRect(nullptr, &rect, &color), true; }},
        {"VYR_DrawRect", [&] { return VYR_DrawRect(nullptr, &rect, &color), true; }},
        {"VYR_DrawLine", [&] { return VYR_DrawLine(nullptr, point, point, 1.0f, &color), true; }},
        {"VYR_DrawCircle", [&] { return VYR_DrawCircle(nullptr, point, 3.0f, &color), true; }},
        {"VYR_FillCircle", [&] { return VYR_FillCircle(nullptr, point, 3.0f, &color), true; }},
        {"VYR_DrawTexture", [&] { return VYR_DrawTexture(nullptr, nullptr, &rect, &color), true; }},
        {"VYR_DrawTextureRegion",
         [&] { return VYR_DrawTextureRegion(nullptr, nullptr, &rect, &rect, 0.0f, point, 0, &color), true; }},
        // Textures, fonts, text
        {"VYR_CreateTexture", [&] { return VYR_CreateTexture(nullptr, 4, 4, VYR_TEXTURE_DYNAMIC) == nullptr; }},
        {"VYR_LoadTexture", [&] { return VYR_LoadTexture(nullptr, "a.png", &w, &h) == nullptr; }},
        {"VYR_LoadVhtexTexture", [&] { return !VYR_LoadVhtexTexture(nullptr, "a.vhtex", &w, &h, &texture); }},
        {"VYR_LoadTextureColorKeyed",
         [&] { return VYR_LoadTextureColorKeyed(nullptr, "a.png", &color, 8, &w, &h) == nullptr; }},
        {"VYR_UpdateTexture", [&] { return VYR_UpdateTexture(nullptr, nullptr, pixels, 8), true; }},
        {"VYR_GetTextureSize", [&] { return VYR_GetTextureSize(nullptr, &w, &h), true; }},
        {"VYR_DestroyTexture", [&] { return VYR_DestroyTexture(nullptr), true; }},
        {"VYR_LoadFont", [&] { return VYR_LoadFont(nullptr, "a.ttf", 16.0f, 32, 95) == nullptr; }},
        {"VYR_UnloadFont", [&] { return VYR_UnloadFont(nullptr), true; }},
        {"VYR_DrawText", [&] { return VYR_DrawText(nullptr, nullptr, point, "text", &color), true; }},
        {"VYR_MeasureText", [&] { return VYR_MeasureText(nullptr, nullptr, "text", &fw, &fh), true; }},
        // Audio
        {"VYR_LoadSound", [&] { return VYR_LoadSound(nullptr) == nullptr; }},
        {"VYR_UnloadSound", [&] { return VYR_UnloadSound(nullptr), true; }},
        {"VYR_PlaySound", [&] { return !VYR_PlaySound(nullptr); }},
        {"VYR_PlaySoundLooped", [&] { return VYR_PlaySoundLooped(nullptr, -1), true; }},
        {"VYR_PlaySoundEx", [&] { return VYR_PlaySoundEx(nullptr, 2, 64, 2.0f), true; }},
        {"VYR_StopSound", [&] { return VYR_StopSound(nullptr), true; }},
        {"VYR_LoadMusic", [&] { return VYR_LoadMusic(nullptr) == nullptr; }},
        {"VYR_UnloadMusic", [&] { return VYR_UnloadMusic(nullptr), true; }},
        {"VYR_PlayMusic", [&] { return !VYR_PlayMusic(nullptr, 0); }},
        {"VYR_CreateSoundFromFile", [&] { return VYR_CreateSoundFromFile(nullptr) == nullptr; }},
        {"VYR_CreateMusicFromFile", [&] { return VYR_CreateMusicFromFile(nullptr) == nullptr; }},
        {"VYR_DestroySound", [&] { return VYR_DestroySound(nullptr), true; }},
        {"VYR_DestroyMusic", [&] { return VYR_DestroyMusic(nullptr), true; }},
        // Video
        {"VYR_OpenVideo", [&] { return VYR_OpenVideo(nullptr) == nullptr; }},
        {"VYR_DecodeVideoFrame", [&] { return !VYR_DecodeVideoFrame(nullptr, &frame); }},
        {"VYR_RewindVideo", [&] { return !VYR_RewindVideo(nullptr); }},
        {"VYR_GetVideoWidth", [&] { return VYR_GetVideoWidth(nullptr) == 0; }},
        {"VYR_GetVideoHeight", [&] { return VYR_GetVideoHeight(nullptr) == 0; }},
        {"VYR_CloseVideo", [&] { return VYR_CloseVideo(nullptr), true; }},
        {"VYR_OpenVideoAudio", [&] { return VYR_OpenVideoAudio(nullptr) == nullptr; }},
        {"VYR_PlayVideoAudio", [&] { return !VYR_PlayVideoAudio(nullptr, 128); }},
        {"VYR_PumpVideoAudio", [&] { return VYR_PumpVideoAudio(nullptr), true; }},
        {"VYR_PauseVideoAudio", [&] { return VYR_PauseVideoAudio(nullptr), true; }},
        {"VYR_ResumeVideoAudio", [&] { return VYR_ResumeVideoAudio(nullptr), true; }},
        {"VYR_RestartVideoAudio", [&] { return !VYR_RestartVideoAudio(nullptr); }},
        {"VYR_SetVideoAudioVolume", [&] { return VYR_SetVideoAudioVolume(nullptr, 64), true; }},
        {"VYR_GetVideoAudioPositionMs", [&] { return VYR_GetVideoAudioPositionMs(nullptr) == 0.0; }},
        {"VYR_IsVideoAudioDrained", [&] { return VYR_IsVideoAudioDrained(nullptr); }},
        {"VYR_CloseVideoAudio", [&] { return VYR_CloseVideoAudio(nullptr), true; }},
        // Input (names, not handles: null names are ignored)
        {"VYR_RegisterAction", [&] { return VYR_RegisterAction(nullptr) == -1; }},
        {"VYR_AddInputProfile", [&] { return VYR_AddInputProfile(nullptr), true; }},
        {"VYR_RemoveInputProfile", [&] { return VYR_RemoveInputProfile(nullptr), true; }},
        {"VYR_SwitchInputProfile", [&] { return VYR_SwitchInputProfile(nullptr), true; }},
    };

    // Both console streams go to the same temporary file, so a line is caught whichever of the two
    // the logger picks. The redirect has to come before the loop, because the calls run there and
    // not where the table is built.
    std::FILE* log = std::tmpfile();
    vh::platform::SetLogConsoleStreams(log, log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each row: if the call throws, the assignment never happens and the stale value
        // cannot pass for a good result, so both expectations below fail.
        bool result = false;
        EXPECT_NO_THROW(result = c.call());
        EXPECT_TRUE(result);
    }
    // The logger has to let go of the file before it is closed below; a later log line would
    // otherwise go to a closed stream.
    vh::platform::SetLogConsoleStreams(nullptr, nullptr);
    // The position is at the end after any writes, so reading from there would find nothing. C
    // also requires a reposition or flush between writing and reading the same stream, and rewind
    // does that.
    std::rewind(log);
    std::string text;
    // A line longer than the buffer arrives in pieces of up to 511 characters. Appending them in
    // order gives the full text again, so the size limits nothing.
    char line[512];
    while (std::fgets(line, sizeof line, log)) text += line;
    // Closing a tmpfile stream also deletes the file, so the test leaves nothing on disk.
    std::fclose(log);
    // Compares the whole text rather than a flag, so a failure prints the lines that were logged.
    // They have to identify the call themselves, as the trace of each row has ended by now.
    EXPECT_EQ(text, "") << "null handles are not worth a log line";
    EXPECT_EQ(texture, nullptr);
    // Comes after the log was read and the streams were reset, so anything this call writes is not
    // counted against the null handles.
    VYR_ShutdownAudio();
}

}  // namespace
