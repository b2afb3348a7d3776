// The first UI call of a game, cold: the three default UI fonts (regular 16
// and 12 pixels, bold 18) loaded through the font cache as the script UI host
// loads them, then one dialog drawn with them and read back (which waits for
// the software rasteriser). One load per process, so nothing is warm: page
// faults of fresh memory, the driver's texture storage and the glyph
// rasteriser all count. bench/font-load.sh runs it several times.
//
//   vh_font_load_bench [regular.ttf bold.ttf]
//
// Prints the wall time of each step, and where a load's time went (summed
// over the three fonts, each step on whichever thread ran it).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "tools/gl_driver_pin.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::string regular = argc > 2 ? argv[1] : "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    const std::string bold = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
    constexpr int kW = 640, kH = 480;
    VYR_Window* window = VYR_CreateWindow("font load bench", kW, kH);
    GraphicsDevice* device = window ? VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), kW, kH, 1) : nullptr;
    if (!device) {
        std::fprintf(stderr, "no graphics device\n");
        return 1;
    }
    vh::platform::test::KeepGlDriverLoaded();
    device->ReadPixels(0, 0, 1, 1);  // the driver is up before the clock starts

    vh::platform::ResetFontLoadStats();
    const auto t0 = Clock::now();
    VYR_Font* fonts[3] = {
        VYR_LoadFont(device, regular.c_str(), 16, 32, 96),
        VYR_LoadFont(device, bold.c_str(), 18, 32, 96),
        VYR_LoadFont(device, regular.c_str(), 12, 32, 96),
    };
    const auto t1 = Clock::now();
    for (VYR_Font* f : fonts)
        if (!f) {
            std::fprintf(stderr, "a font did not load\n");
            return 1;
        }

    VYR::UITheme* theme = VYR::UITheme::Current();
    theme->defaultFont = fonts[0];
    theme->headerFont = fonts[1];
    theme->smallFont = fonts[2];
    {
        VYR::UIWindow dialog;
        dialog.SetFrame({120, 100, 400, 220});
        dialog.SetTitle("Confirm");
        auto* label = new VYR::UILabel();
        label->SetFrame({20, 50, 360, 30});
        label->SetText("Save the changes before closing?");
        dialog.AddSubview(label);
        auto* ok = new VYR::UIButton();
        ok->SetFrame({220, 160, 80, 30});
        ok->SetTitle("OK");
        dialog.AddSubview(ok);
        const VYR_Color clear{0.1f, 0.1f, 0.1f, 1};
        VYR_Clear(device, &clear);
        dialog.Draw(device);
        device->FlushBatch();
        const std::vector<uint8_t> px = device->ReadPixels(0, 0, kW, kH);
        int lit = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4) lit += px[i] > 200 ? 1 : 0;
        if (lit == 0) {
            std::fprintf(stderr, "the dialog drew no text\n");
            return 1;
        }
    }
    const auto t2 = Clock::now();

    const vh::platform::FontLoadStats s = vh::platform::GetFontLoadStats();
    std::printf("three UI fonts %.1f ms, first dialog %.1f ms, total %.1f ms (%d glyphs)\n", Ms(t0, t1), Ms(t1, t2),
                Ms(t0, t2), fonts[0]->glyphCount + fonts[1]->glyphCount + fonts[2]->glyphCount);
    std::printf(
        "  summed over the fonts: read+glyph list %.1f, pack %.1f, rasterise %.1f, atlas+mips %.1f, upload %.1f ms\n",
        s.readMs, s.packMs, s.rasteriseMs, s.pixelsMs, s.uploadMs);
    for (VYR_Font* f : fonts) VYR_UnloadFont(f);
    VYR_DestroyGraphicsDevice(device);
    VYR_DestroyWindow(window);
    return 0;
}
