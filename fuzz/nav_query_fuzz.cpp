// Navigation queries on a fuzzed sidecar: the input starts with the query
// (the first byte's low two bits the number of bodies standing on the graph,
// each four floats: centre and radius; then the start and goal waypoints as
// two 16-bit numbers, and a point as three floats), and the rest is the
// navigation sidecar. Every answer is checked as in fuzz/nav_checks.h.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "bspscene/bsp_level_file.h"
#include "fuzz/nav_checks.h"

namespace {

// Reads little-endian fields from the front of the input; zeros past its end.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    template <class T>
    T Take() {
        T value{};
        if (size - at >= sizeof(T)) std::memcpy(&value, data + at, sizeof(T));
        at = std::min(size, at + sizeof(T));
        return value;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const unsigned bodyCount = in.Take<std::uint8_t>() & 3u;
    std::vector<DynamicBodySphere> bodies;
    for (unsigned i = 0; i < bodyCount; ++i) {
        DynamicBodySphere body;
        body.position = {in.Take<float>(), in.Take<float>(), in.Take<float>()};
        body.radius = in.Take<float>();
        bodies.push_back(body);
    }
    const std::size_t start = in.Take<std::uint16_t>();
    const std::size_t goal = in.Take<std::uint16_t>();
    const float x = in.Take<float>(), y = in.Take<float>(), z = in.Take<float>();
    std::string error;
    const BspNavSidecar nav = ParseNavSidecar(std::span(data + in.at, size - in.at), &error);
    if (!nav.ok) return 0;
    vh::fuzz::QueryNavigation(nav, bodies, start, goal, x, y, z);
    return 0;
}
