// Runs one of the pixel-buffer fills on a fixed scene and prints its speed;
// bench/compare-pillow.sh runs it beside Pillow's ImageDraw on the same scene.
//
//   vh_fill_bench scene NAME          the scene: "width height" then one
//                                     "x y" line per vertex (polygon scenes)
//   vh_fill_bench run NAME OUT REPS   times REPS runs of the fill body, prints
//                                     the median in ms, writes the blob to OUT

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "app/job_system.h"
#include "bindings/pixel_fills.h"

namespace {

struct Scene {
    std::uint32_t width = 0, height = 0;
    std::vector<std::int32_t> header;  // after width and height
    std::vector<std::pair<std::int32_t, std::int32_t>> vertices;
    bool checkerboard = false;
    void (*fill)(std::string, GameInternal::Job&) = nullptr;
};

constexpr std::uint32_t kRed = 0xFF0000FFu;  // R = 255, A = 255 in memory order
constexpr std::int32_t kRedWord = static_cast<std::int32_t>(kRed);

std::vector<std::pair<std::int32_t, std::int32_t>> Ring(int count, double radius, double wobble, double centre) {
    std::vector<std::pair<std::int32_t, std::int32_t>> vs;
    for (int i = 0; i < count; ++i) {
        const double angle = 2 * std::numbers::pi * i / count;
        const double r = radius + wobble * std::sin(13 * angle);
        vs.emplace_back(std::int32_t(std::lround(centre + r * std::cos(angle))),
                        std::int32_t(std::lround(centre + r * std::sin(angle))));
    }
    return vs;
}

bool MakeScene(std::string_view name, Scene& s) {
    using namespace Game;
    if (name == "flood_uniform" || name == "flood_checker") {
        s = {1024, 1024, {512, 512, kRedWord}, {}, name == "flood_checker", FloodFillRgbaPacked};
    } else if (name == "gradient") {
        s = {1024, 1024, {512, 512, 0, 0, 1023, 1023, kRedWord}, {}, false, GradientFillRgbaPacked};
    } else if (name == "polygon") {
        s = {2048, 2048, {64, kRedWord}, Ring(64, 1000, 0, 1024), false, PolygonFillRgbaPacked};
    } else if (name == "outline") {
        s = {2048, 2048, {1000, 5, kRedWord}, Ring(1000, 900, 80, 1024), false, PolygonOutlineRgbaPacked};
    } else if (name == "rect") {
        s = {4096, 4096, {100, 100, 3995, 3995, kRedWord}, {}, false, RectFillRgbaPacked};
    } else if (name == "ellipse") {
        s = {4096, 4096, {100, 100, 3995, 3995, kRedWord}, {}, false, CircleFillRgbaPacked};
    } else if (name == "rounded") {
        s = {4096, 4096, {100, 100, 3995, 3995, 400, kRedWord}, {}, false, RoundedRectFillRgbaPacked};
    } else {
        return false;
    }
    return true;
}

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

std::string Payload(const Scene& s) {
    std::string p;
    PutU32(p, s.width);
    PutU32(p, s.height);
    for (std::int32_t v : s.header) PutU32(p, std::uint32_t(v));
    for (auto [x, y] : s.vertices) PutU32(p, std::uint32_t(x)), PutU32(p, std::uint32_t(y));
    for (std::uint32_t y = 0; y < s.height; ++y)
        for (std::uint32_t x = 0; x < s.width; ++x)
            PutU32(p, s.checkerboard && (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    Scene scene;
    if (argc < 3 || !MakeScene(argv[2], scene)) {
        std::fprintf(stderr, "usage: vh_fill_bench scene|run NAME [OUT REPS]\n");
        return 2;
    }
    if (std::strcmp(argv[1], "scene") == 0) {
        std::printf("%u %u\n", scene.width, scene.height);
        for (auto [x, y] : scene.vertices) std::printf("%d %d\n", x, y);
        return 0;
    }
    if (std::strcmp(argv[1], "run") != 0 || argc < 5) return 2;
    const std::string payload = Payload(scene);
    const int reps = std::max(1, std::atoi(argv[4]));
    std::vector<double> ms;
    std::string blob;
    for (int i = 0; i < reps; ++i) {
        GameInternal::Job job;
        std::string copy = payload;  // the job's own copy, made when a script submits
        const auto start = std::chrono::steady_clock::now();
        scene.fill(std::move(copy), job);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!job.ok) {
            std::fprintf(stderr, "fill failed: %s\n", job.error.c_str());
            return 1;
        }
        blob = std::move(job.blob);
    }
    // A fill that paints nothing leaves no blob: the block as sent.
    if (blob.empty()) blob = payload.substr(payload.size() - std::size_t(scene.width) * scene.height * 4);
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f\n", ms[ms.size() / 2]);
    std::ofstream(argv[3], std::ios::binary).write(blob.data(), std::streamsize(blob.size()));
    return 0;
}
