#pragma once
// Shared by the device fixtures and the harnesses that draw.

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace vh::platform::test {

// Mesa's software GL frees some of its memory only through its globals, and
// destroying the last device unloads it: LeakSanitizer then finds that memory
// unreachable and, with the driver gone, cannot match it to the suppressions
// of scripts/lsan.supp. Keeping the already loaded driver mapped until exit
// keeps its globals. Pinning only what is loaded costs nothing in programs
// that never open a device.
inline void KeepGlDriverLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "_mesa.so") || std::strstr(name, "libLLVM")))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace vh::platform::test
