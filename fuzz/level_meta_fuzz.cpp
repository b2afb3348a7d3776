// The JSON sidecars of a level: the first byte picks the reader, the rest is
// the document. Even: the META document (ParseBspMeta), which must fail with a
// message or give a whole document; odd: the sectors sidecar read from a file
// (ParseSectorsSidecar), which must either load with its path set or leave the
// level's sectors empty.

#include <cstdint>
#include <span>
#include <string>

#include "bspscene/bsp_level.h"
#include "bspscene/bsp_meta.h"
#include "bspscene/bsp_sectors.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    vh::fuzz::QuietLog();
    const std::span<const std::uint8_t> document(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        std::string error;
        const auto meta = ParseBspMeta(document, &error);
        if (meta.has_value() == !error.empty()) __builtin_trap();
        if (meta) {
            for (const BspMetaEntity& e : meta->entities) {
                for (std::size_t i = 1; i < e.movementControllerIds.size(); ++i)
                    if (e.movementControllerIds[i - 1] >= e.movementControllerIds[i]) __builtin_trap();
                if (!e.movementControllerIds.empty() && e.movementControllerIds.front() < 0) __builtin_trap();
                if (e.soundCooldownMs < 0) __builtin_trap();
            }
        }
        return 0;
    }
    BspLevel level;
    std::string error;
    const std::string path = vh::fuzz::WriteScratchFile("x.sectors.json", document.data(), document.size());
    const bool ok = ParseSectorsSidecar(level, path, error);
    if (ok != level.sectors.has_value() || ok != level.sectorsPath.has_value() || (ok && !error.empty()))
        __builtin_trap();
    if (!ok && !document.empty() && error.empty()) __builtin_trap();
    return 0;
}
