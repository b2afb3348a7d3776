#pragma once
// The audio engine's flat interface: sounds and music decoded whole into
// memory, shared by path through reference-counted caches, played on one voice
// per sound and one music voice, under three volume levels (0..128).
//
// Nothing here throws; failures come back as null or false, and callers log
// their own messages. When no audio device can be opened the engine logs that
// once and runs silent rather than failing: handles load and play as usual and
// the mix keeps time with nothing listening.
//
// Levels: a sound plays at gain(sound level) x gain(play volume), a track at
// gain(music level) x gain(track volume); the master level scales the whole
// output once, at once when it changes.

struct VYR_Sound;
struct VYR_Music;

// Starts the engine once; true while it runs. Every load and play starts it
// when needed.
bool VYR_InitAudio();
// Frees every cached sound, music track, texture and font, then stops the
// engine. A later load or play starts it again.
void VYR_ShutdownAudio();

// By path through the caches: loading a cached path returns the same handle
// with one more reference. The path is a file path, not an asset name: callers
// resolve asset names first. Null for a null path or a file that cannot be
// read or decoded.
VYR_Sound* VYR_LoadSound(const char* path);
VYR_Music* VYR_LoadMusic(const char* path);
// Releases one reference; freed at zero. Null is ignored.
void VYR_UnloadSound(VYR_Sound* sound);
void VYR_UnloadMusic(VYR_Music* music);

// Restarts the sound from the beginning (a sound has at most one voice).
// Loops: 0 once, negative endless, n > 0 repeats n more times. Volume is
// clamped to 0..128, pitch (a playback-rate ratio) to 0.25..4. False for a
// sound without samples.
bool VYR_PlaySound(VYR_Sound* sound);
void VYR_PlaySoundLooped(VYR_Sound* sound, int loops);
void VYR_PlaySoundEx(VYR_Sound* sound, int loops, int volume, float pitch);
void VYR_StopSound(VYR_Sound* sound);

// Replaces the current track; track volume 96 of 128.
bool VYR_PlayMusic(VYR_Music* music, int loops);
void VYR_StopMusic();
// Once per frame on the main thread: when a track started with loop count 0
// has ended, it stops being the current track and the finished callback runs
// (outside the engine's locks). Tracks started with any other loop count never
// report an end.
void VYR_UpdateMusic();
// Null clears it.
void VYR_SetMusicFinishedCallback(void (*callback)());

// Each clamped to 0..128. The master and music levels reach what is playing
// at once (the track keeps its track volume); the sound level applies to later
// plays and video soundtrack volume changes.
void VYR_SetMasterVolume(int volume);
void VYR_SetMusicVolume(int volume);
void VYR_SetSoundVolume(int volume);

// Logs "[xaudio] <tag>: ..." with the engine's performance figures (latency in
// device frames, voices running with audio queued); nothing without an engine.
void VYR_LogAudioPerformance(const char* tag);

// The create and destroy steps behind the caches; callers outside the
// platform use the loads and unloads above.
VYR_Sound* VYR_CreateSoundFromFile(const char* path);
VYR_Music* VYR_CreateMusicFromFile(const char* path);
void VYR_DestroySound(VYR_Sound* sound);
void VYR_DestroyMusic(VYR_Music* music);
