// The packed texts scripts send the renderer3d module, on a headless device
// inside a 3D pass, as the script calls them. The first input byte picks the
// call: screen quads by region, world quads drawn at once, world quads cached
// then drawn and freed, the view-projection matrix, or a triangle list (its
// vertex bytes up to the first four-byte length, then that many, the index
// bytes after). Two textures are registered (ids from renderer.createTexture)
// so records can name real ones; every call answers without crashing.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "app/engine_window.h"
#include "bindings/host_api_binder.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/headless_device.h"
#include "scripting/host_api.h"

namespace {

Game::Scripting::HostApi& Api() {
    static Game::Scripting::HostApi api = [] {
        Game::Scripting::HostApi made;
        Renderer::graphicsDevice = vh::fuzz::HeadlessDevice({});
        Renderer::AttachHostApi(made.renderer);
        Renderer::AttachHostApi3D(made.renderer3d);
        // Ids 1 and 2; the records name them as any small number.
        if (made.renderer.createTexture(4, 4, 0) < 0 || made.renderer.createTexture(8, 2, 0) < 0) __builtin_trap();
        return made;
    }();
    return api;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    vh::fuzz::QuietLog();
    Game::Scripting::HostApiRenderer3D& r3 = Api().renderer3d;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    r3.begin();
    switch (data[0] % 5) {
        case 0:
            (void)r3.drawTexturedQuadRegionScaledPacked(text);
            break;
        case 1:
            (void)r3.drawTexturedWorldQuadsPacked(text);
            break;
        case 2: {
            const std::int64_t id = r3.cacheTexturedWorldQuadsPacked(text);
            if (id >= 0) {
                (void)r3.drawCachedTexturedWorldQuads(id);
                if (!r3.freeCachedTexturedWorldQuads(id)) __builtin_trap();
            }
            break;
        }
        case 3:
            (void)r3.setViewProj(text);
            break;
        default: {
            std::uint32_t vertexLength = 0;
            if (text.size() >= 4) std::memcpy(&vertexLength, text.data(), 4);
            const std::string_view rest = text.size() >= 4 ? text.substr(4) : std::string_view();
            const std::size_t split = std::min<std::size_t>(vertexLength, rest.size());
            (void)r3.drawIndexedTriangles(data[0] / 5 % 3, rest.substr(0, split), rest.substr(split));
            break;
        }
    }
    r3.end();
    return 0;
}
