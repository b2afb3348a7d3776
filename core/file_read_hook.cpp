#include "core/file_read_hook.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace {

// The three values are set together and read from any loader thread; the
// lock keeps a reader from seeing a read callback paired with the previous
// hook's free callback.
std::mutex gHookMutex;
VYR_FileReadHook gHook;

VYR_FileReadHook CurrentHook() {
    std::lock_guard lock(gHookMutex);
    return gHook;
}

// Calls the hook and hands the delivered bytes to sink(data, size); the buffer
// goes back to its owner whatever happens.
template <typename Sink>
bool ReadViaHook(const char* path, Sink&& sink) {
    if (!path || !*path) return false;
    const VYR_FileReadHook hook = CurrentHook();
    if (!hook.read) return false;

    void* data = nullptr;
    std::uint64_t size = 0;
    if (hook.read(path, hook.userData, &data, &size) == 0) return false;

    // A size without a buffer is a broken delivery, not an empty file: report it
    // as not delivered so the caller falls back to the disk.
    bool delivered = size == 0 || data != nullptr;
    if (delivered && size > 0) {
        // The copy may not fit where the hook's buffer did; nothing may cross the
        // platform interface as an exception.
        try {
            sink(static_cast<const char*>(data), size);
        } catch (const std::bad_alloc&) {
            delivered = false;
        }
    }

    if (data) {
        if (hook.free)
            hook.free(hook.userData, data);
        else
            std::free(data);
    }
    return delivered;
}

}  // namespace

void VYR_SetFileReadHook(VYR_FileReadFn read, VYR_FileFreeFn free, void* userData) {
    std::lock_guard lock(gHookMutex);
    gHook = {.read = read, .free = free, .userData = userData};
}

bool VYR_ReadFileViaHook(const char* path, std::vector<std::uint8_t>* out) {
    if (!out) return false;
    out->clear();
    return ReadViaHook(path, [out](const char* data, std::uint64_t size) {
        out->assign(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + size);
    });
}

bool VYR_ReadTextFileViaHook(const char* path, std::string* out) {
    if (!out) return false;
    out->clear();
    return ReadViaHook(path, [out](const char* data, std::uint64_t size) { out->assign(data, size); });
}
