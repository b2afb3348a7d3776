#include "render3d/particle_spans.h"

#include <algorithm>
#include <cmath>

#include "render3d/device3d_state.h"

namespace vh::render3d {

namespace {

// The slots a texture index can pick: the pixel programs round the
// interpolated index, which may stray a little from the record's value.
uint8_t TexSlotsOf(float index) {
    if (!(std::fabs(index) < 64.0f)) return kAllTexSlots;
    uint8_t mask = 0;
    for (float v : {index - 1e-3f, index, index + 1e-3f})
        mask |= static_cast<uint8_t>(1u << std::clamp(static_cast<int>(std::floor(v + 0.5f)), 0, 7));
    return mask;
}

// The passes whose vertex program keeps a particle of this blend mode, in
// the program's own comparison (one that is not a number keeps it in all).
uint8_t BlendModesOf(float mode) {
    uint8_t mask = 0;
    for (int pass = 0; pass < 3; ++pass)
        if (!(std::fabs(mode - static_cast<float>(pass)) > 0.5f)) mask |= static_cast<uint8_t>(1u << pass);
    return mask;
}

// The parts of the step a record can take, in the step's own comparisons:
// noise (row 12 or, after a sub-emission, row 20), the velocity-aligned
// billboard (row 3 or 18) and the ground (row 14; a sub-emission turns it
// off).
uint8_t StepPartsOf(const float* p) {
    const auto noise = [](const float* n) { return n[3] > 0.5f && n[0] > 0.0f && n[1] > 0.0f; };
    const bool sub = p[64] > 0.5f;
    uint8_t parts = 0;
    if (noise(p + 48) || (sub && noise(p + 80))) parts |= kStepNoise;
    if (p[14] > 0.5f || (sub && p[74] > 0.5f)) parts |= kStepVelocityAligned;
    if (p[56] > 0.5f) parts |= kStepGround;
    return parts;
}

}  // namespace

ParticleSpanInfo SpanInfoOf(const float* records, int n) {
    ParticleSpanInfo b;
    for (int i = 0; i < n; ++i) {
        const float* p = records + static_cast<size_t>(i) * kParticleFloats;
        b.texSlots |= TexSlotsOf(p[10]);
        b.blendModes |= BlendModesOf(p[11]);
        b.stepParts |= StepPartsOf(p);
        // A life that is not a finite number is never stepped down to zero.
        if (!std::isfinite(p[3])) b.forever = true;
        b.life = std::max(b.life, p[3]);
        if (p[64] > 0.5f) {
            if (!(p[65] > 0.5f)) b.forever = true;
            // The step's max(sub life, 1e-4), in the same float.
            b.subLife = std::max(b.subLife, std::max(p[67], 1e-4f));
            b.hasSub = true;
            b.texSlots |= TexSlotsOf(p[72]);
            b.blendModes |= BlendModesOf(p[73]);
        }
    }
    return b;
}

uint32_t ParticleSpans::NewSpan(const ParticleSpanInfo& info) {
    uint32_t id;
    if (!freeIds_.empty()) {
        id = freeIds_.back();
        freeIds_.pop_back();
        spans_[id - 1] = Span{};
    } else {
        spans_.emplace_back();
        id = static_cast<uint32_t>(spans_.size());
    }
    spans_[id - 1].info = info;
    return id;
}

void ParticleSpans::Release(uint32_t id) {
    if (--spans_[id - 1].slots > 0) return;
    freeIds_.push_back(id);
    if (open_ == id) open_ = 0;
}

void ParticleSpans::Write(int first, int count, const ParticleSpanInfo& info) {
    if (count <= 0) return;
    if (slotSpan_.empty()) slotSpan_.assign(kParticleCount, 0);
    // A record of no life is dead from the start: nothing to step or draw.
    const bool live = info.forever || info.life > 0.0f;
    uint32_t id = 0;
    if (live) {
        if (open_) {
            ParticleSpanInfo& b = spans_[open_ - 1].info;
            b.life = std::max(b.life, info.life);
            b.subLife = std::max(b.subLife, info.subLife);
            b.hasSub = b.hasSub || info.hasSub;
            b.forever = b.forever || info.forever;
            b.texSlots |= info.texSlots;
            b.blendModes |= info.blendModes;
            b.stepParts |= info.stepParts;
            id = open_;
        } else {
            id = open_ = NewSpan(info);
        }
    }
    count = std::min(count, kParticleCount);
    for (int k = 0; k < count; ++k) {
        uint32_t& slot = slotSpan_[static_cast<size_t>((first + k) % kParticleCount)];
        if (slot == id) continue;
        if (slot) {
            Release(slot);
            --live_;
        }
        slot = id;
        if (id) {
            ++spans_[id - 1].slots;
            ++live_;
        }
    }
    // Released spans may have taken the open one with them.
    if (id && spans_[id - 1].slots > 0) open_ = id;
    runsDirty_ = true;
}

void ParticleSpans::Clear() {
    slotSpan_.clear();
    spans_.clear();
    freeIds_.clear();
    open_ = 0;
    live_ = 0;
    runs_.clear();
    runsDirty_ = false;
}

const std::vector<ParticleSpans::Run>& ParticleSpans::LiveRuns() {
    if (!runsDirty_) return runs_;
    runsDirty_ = false;
    runs_.clear();
    if (live_ == 0) return runs_;
    for (int s = 0; s < kParticleCount;) {
        if (!slotSpan_[static_cast<size_t>(s)]) {
            ++s;
            continue;
        }
        int e = s;
        while (e < kParticleCount && slotSpan_[static_cast<size_t>(e)]) ++e;
        if (!runs_.empty() && s - (runs_.back().first + runs_.back().count) < kBridgedGap)
            runs_.back().count = e - runs_.back().first;
        else
            runs_.push_back({s, e - s});
        s = e;
    }
    // Too many runs: bridge the smallest gaps.
    while (static_cast<int>(runs_.size()) > kMaxRuns) {
        size_t best = 0;
        int bestGap = kParticleCount;
        for (size_t i = 0; i + 1 < runs_.size(); ++i) {
            const int gap = runs_[i + 1].first - (runs_[i].first + runs_[i].count);
            if (gap < bestGap) {
                bestGap = gap;
                best = i;
            }
        }
        runs_[best].count = runs_[best + 1].first + runs_[best + 1].count - runs_[best].first;
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    return runs_;
}

uint8_t ParticleSpans::LiveTexSlots() const {
    uint8_t mask = 0;
    for (const Span& span : spans_)
        if (span.slots > 0) mask |= span.info.texSlots;
    return mask;
}

uint8_t ParticleSpans::LiveBlendModes() const {
    uint8_t mask = 0;
    for (const Span& span : spans_)
        if (span.slots > 0) mask |= span.info.blendModes;
    return mask;
}

uint8_t ParticleSpans::LiveStepParts() const {
    uint8_t mask = 0;
    for (const Span& span : spans_)
        if (span.slots > 0) mask |= span.info.stepParts;
    return mask;
}

std::vector<ParticleSpans::Run> ParticleSpans::Step(float dt) {
    open_ = 0;
    std::vector<Run> died;
    bool anyDied = false;
    for (Span& span : spans_) {
        if (span.slots <= 0) continue;
        ParticleSpanInfo& b = span.info;
        if (b.forever) continue;
        // The step's own arithmetic on the particle with the most life left:
        // float rounding can keep a particle alive longer than exact sums say.
        if (!std::isfinite(dt) || (dt < 0.0f && b.hasSub)) {
            // Lives that grow, or a step that makes them not a number: an
            // earlier sub-emission could outlast the tracked one.
            b.forever = true;
            continue;
        }
        b.life -= dt;
        if (b.life > 0.0f) continue;
        if (b.hasSub) {
            b.life = b.subLife;
            b.hasSub = false;
            continue;
        }
        span.died = anyDied = true;
    }
    if (!anyDied) return died;
    for (int s = 0; s < kParticleCount; ++s) {
        uint32_t& slot = slotSpan_[static_cast<size_t>(s)];
        if (!slot || !spans_[slot - 1].died) continue;
        if (!died.empty() && died.back().first + died.back().count == s)
            ++died.back().count;
        else
            died.push_back({s, 1});
        Release(slot);
        --live_;
        slot = 0;
    }
    runsDirty_ = true;
    return died;
}

}  // namespace vh::render3d
