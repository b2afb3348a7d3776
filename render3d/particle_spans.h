#pragma once
// Which slots of the GPU particle ring may still hold a live particle. Every
// spawn is a span of slots with the largest life any of its particles has,
// stepped on the CPU exactly as the compute step steps that particle; the step
// and the draws then cover only the slots of spans still alive. Slots outside
// them hold the same dead record in both buffers (a dead record is left as it
// is by the step and draws nothing), so leaving them out changes no record and
// no pixel. Free of GL.

#include <cstdint>
#include <vector>

namespace vh::render3d {

// What the particles of a span can do. How long they can live: `life` is the
// largest life left of any of them; with `hasSub`, a once-only sub-emission
// can give one more life of `subLife` after that; `forever` when the CPU
// cannot bound it (a sub-emission that re-arms on every death, a life that is
// not a number). And what they can draw with, before and after a
// sub-emission: bit k of `texSlots` for pixel texture slot k, bit p of
// `blendModes` for the pass p that draws them. And which parts of the step
// can act on them (`stepParts`, kStepNoise and the rest), own or after a
// sub-emission.
struct ParticleSpanInfo {
    float life = 0.0f;
    float subLife = 0.0f;
    bool hasSub = false;
    bool forever = false;
    uint8_t texSlots = 0;
    uint8_t blendModes = 0;
    uint8_t stepParts = 0;
};

inline constexpr uint8_t kAllTexSlots = 0xFF;
inline constexpr uint8_t kAllBlendModes = 0x7;
inline constexpr uint8_t kStepNoise = 1, kStepVelocityAligned = 2, kStepGround = 4, kAllStepParts = 0x7;

// The info of n built records of 84 floats.
ParticleSpanInfo SpanInfoOf(const float* records, int n);

class ParticleSpans {
public:
    struct Run {
        int32_t first = 0;
        int32_t count = 0;
        bool operator==(const Run&) const = default;
    };

    // Gaps of dead slots shorter than this are stepped and drawn with their
    // neighbours rather than splitting a dispatch; at most kMaxRuns runs.
    static constexpr int kBridgedGap = 256;
    static constexpr int kMaxRuns = 8;

    // Slots first.. first + count - 1 (wrapping past the ring's end) now hold
    // records of this bound. Spawns before the next step share one span.
    void Write(int first, int count, const ParticleSpanInfo& info);
    void Clear();
    bool AnyLive() const { return live_ > 0; }

    // The runs of slots the step and the draws cover, in slot order.
    const std::vector<Run>& LiveRuns();
    // The texture slots and blend modes of every span still alive.
    uint8_t LiveTexSlots() const;
    uint8_t LiveBlendModes() const;
    uint8_t LiveStepParts() const;

    // Follows one compute step of dt over the live runs. Returns the runs of
    // slots whose particles all died in it: their new dead records must be
    // copied into the other buffer, after which they are left out.
    std::vector<Run> Step(float dt);

private:
    struct Span {
        ParticleSpanInfo info;
        int32_t slots = 0;  // slots still holding its records
        bool died = false;
    };
    uint32_t NewSpan(const ParticleSpanInfo& info);
    void Release(uint32_t id);

    std::vector<uint32_t> slotSpan_;  // per slot: 0 dead, else a span id
    std::vector<Span> spans_;         // by id - 1
    std::vector<uint32_t> freeIds_;
    uint32_t open_ = 0;  // the span spawns join until the next step
    int live_ = 0;
    bool runsDirty_ = true;
    std::vector<Run> runs_;
};

}  // namespace vh::render3d
