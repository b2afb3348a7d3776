/*
 * Collects file paths from notifications and writes the finished frame to each one. The observer
 * only queues the path; the pixels are read later, in WriteRequestedScreenshots, once the frame is
 * complete. The observer id doubles as the on/off state, so the code relies on AddObserver
 * returning a non-zero id.
 */
#include "app/screenshot_requests.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine_window.h"
#include "core/log.h"
#include "core/notification_hub.h"
#include "platform/graphics_device.h"
#include "platform/texture_files.h"

namespace vh::app {
namespace {

struct ScreenshotRequests {
    int64_t observerId = 0;  // 0 while off
    std::vector<std::string> paths;
};

ScreenshotRequests& Requests() {
    static ScreenshotRequests requests;
    return requests;
}

void WriteScreenshot(GraphicsDevice& device, const std::string& path) {
    const int width = device.BackBufferWidth();
    const int height = device.BackBufferHeight();
    if (width <= 0 || height <= 0) return;
    // The device keeps the back buffer top row first, as files are.
    std::vector<std::uint8_t> rows = device.ReadPixels(0, 0, width, height);
    // Four bytes per pixel with no padding between rows: a width of 800 gives 3200. Alpha is the
    // fourth byte, hence indexes 3, 7, 11 and so on below.
    const std::size_t pitch = static_cast<std::size_t>(width) * 4;
    // An opaque picture: what the window shows, whatever alpha the draws left.
    for (std::size_t i = 3; i < rows.size(); i += 4) rows[i] = 255;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // The error_code form reports failure without throwing, and a failed write is logged below. A
    // bare name such as "a.png" has no parent and skips this.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (vh::platform::WritePngFile(path.c_str(), rows.data(), width, height, static_cast<int>(pitch)))
        VYR_Log("screenshot: %s", std::filesystem::absolute(path, ec).c_str());
    else
        VYR_LogError("screenshot: cannot write %s", path.c_str());
}

}  // namespace

void SetScreenshotRequests(bool on) {
    ScreenshotRequests& requests = Requests();
    if (on == (requests.observerId != 0)) return;
    BrackwenFrameWork::NotificationHub& hub = BrackwenFrameWork::NotificationHub::Instance();
    if (on) {
        requests.observerId = hub.AddObserver("vh.screenshot", [](const BrackwenFrameWork::Notification& n) {
            // An empty payload names no file and is ignored.
            if (!n.payload.empty()) Requests().paths.push_back(n.payload);
        });
    } else {
        hub.RemoveObserver(requests.observerId);
        requests.observerId = 0;
        requests.paths.clear();
    }
}

bool ScreenshotRequestsOn() { return Requests().observerId != 0; }

void WriteRequestedScreenshots() {
    ScreenshotRequests& requests = Requests();
    if (requests.paths.empty()) return;
    std::vector<std::string> paths;
    // Emptying the shared queue first means each request is tried once, and one that arrives
    // during the writing waits for the next call. Without a device the paths taken here are
    // dropped.
    paths.swap(requests.paths);
    GraphicsDevice* device = Renderer::GetGraphicsDevice();
    if (!device) return;
    // Unbinds any render target left by the drawing, so that ReadPixels takes the back buffer.
    device->SetRenderTarget(nullptr);
    for (const std::string& path : paths) WriteScreenshot(*device, path);
}

}  // namespace vh::app
