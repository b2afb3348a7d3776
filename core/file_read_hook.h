#pragma once
// The engine file-read hook: one process-wide pair of callbacks through which
// the platform's loaders (fonts, images, .vhtex textures, the 2D framework's
// readers) can be served files from somewhere other than the disk. The asset
// layer installs it when it mounts asset packs. Every loader reads the disk
// itself when the hook does not deliver a file.

#include <cstdint>
#include <string>
#include <vector>

// Nonzero: the file was delivered; *outData points to *outSize bytes that the
// platform owns until it hands them to the free callback. 0: not delivered.
using VYR_FileReadFn = int (*)(const char* path, void* userData, void** outData, std::uint64_t* outSize);
// May be null: delivered buffers are then released with std::free.
using VYR_FileFreeFn = void (*)(void* userData, void* data);

struct VYR_FileReadHook {
    VYR_FileReadFn read = nullptr;  // null: no hook installed
    VYR_FileFreeFn free = nullptr;
    void* userData = nullptr;
};

// Replaces any earlier hook. The callbacks must be safe to call from any
// thread: loaders run on the main thread and on the job worker.
void VYR_SetFileReadHook(VYR_FileReadFn read, VYR_FileFreeFn free, void* userData);

// False (and out empty) without a hook, for a null or empty path, when the hook
// does not deliver the file, or when it claims bytes but hands out no buffer.
// A delivered empty file is true with out empty.
[[nodiscard]] bool VYR_ReadFileViaHook(const char* path, std::vector<std::uint8_t>* out);
// The same into a text; the bytes are copied unchanged.
[[nodiscard]] bool VYR_ReadTextFileViaHook(const char* path, std::string* out);
