#include "fps/bsp_fps_move.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "fps/bsp_fps_vec.h"

// Sections: the mover (casts and normals), sweep and slide, the vertical
// motion (jump, ceiling, floor catch), ground detection, the wedge rescue.

namespace BrackwenFrameWork {

using namespace FpsVec;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kHoldLimit = 1.25f;  // seconds the height may be held without confirmed ground
constexpr int kMaxPassThrough = 8;
constexpr float kStepSkin = 0.02f;  // the gap the sweep keeps to a wall; the step-up looks this far past a face

struct SweepResult {
    Vec3 pos{};
    bool blocked = false;
    WorldRaycastHit wall{};
};

struct ProbeResult {
    bool walkable = false;
    float height = 0.0f;
};

class Mover {
public:
    Mover(const BspFpsMoveTuning& tuning, BspFpsPlayerState& player, Vec3 up, BspFpsRaycastFn raycast,
          void* raycastContext, BspFpsFaceNormalFn faceNormal, void* faceNormalContext)
        : tuning_(tuning),
          player_(player),
          up_(up),
          raycast_(raycast),
          raycastContext_(raycastContext),
          faceNormal_(faceNormal),
          faceNormalContext_(faceNormalContext) {
        cosMax_ = std::cos(std::clamp(tuning.maxWalkableSlopeDeg, 1.0f, 89.0f) * kDegToRad);
        // The middle sweep ray and the wedge rays: above the low ray, below the head.
        mid_ = std::min(std::max(tuning.height * 0.55f, 0.6f), tuning.height - 0.3f);
    }

    float UpOf(Vec3 p) const { return Dot(p, up_); }
    float CosMax() const { return cosMax_; }
    float Mid() const { return mid_; }

    WorldRaycastHit Cast(Vec3 origin, Vec3 direction, float maxDistance) const {
        WorldRaycastHit hit = raycast_(raycastContext_, origin, direction, maxDistance);
        if (hit.hit && !std::isfinite(hit.distance)) hit = WorldRaycastHit{};
        return hit;
    }

    Vec3 NormalOf(const WorldRaycastHit& hit) const {
        return faceNormal_ ? faceNormal_(faceNormalContext_, hit) : hit.normal;
    }
    float NormalUp(const WorldRaycastHit& hit) const { return Dot(NormalOf(hit), up_); }

    SweepResult Sweep(Vec3 p, Vec3 v) const;
    void MoveWithSlide(Vec3 v);
    ProbeResult Probe(Vec3 origin, float length, float castStartUp, float acceptTop) const;

private:
    const BspFpsMoveTuning& tuning_;
    BspFpsPlayerState& player_;
    Vec3 up_;
    BspFpsRaycastFn raycast_;
    void* raycastContext_;
    BspFpsFaceNormalFn faceNormal_;
    void* faceNormalContext_;
    float cosMax_ = 0.0f;
    float mid_ = 0.0f;
};

SweepResult Mover::Sweep(Vec3 p, Vec3 v) const {
    SweepResult out{.pos = p};
    const float len = Length(v);
    if (!(len > 1e-6f)) return out;
    const Vec3 d = Scale(v, 1.0f / len);
    const float reach = len + tuning_.radius;
    const std::array<float, 3> heights{0.25f, mid_, tuning_.height - 0.1f};
    // The low ray may treat a steeper rise as floor than the upper rays do,
    // so walkable ground under the feet is never a wall.
    const float lowLimit = player_.onGround ? cosMax_ : 0.98f;
    const float highLimit = player_.onGround ? std::min(cosMax_ + 0.35f, 0.98f) : 0.98f;
    bool haveWall = false;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const WorldRaycastHit hit = Cast(Add(p, Scale(up_, heights[i])), d, reach);
        if (!hit.hit) continue;
        const float k = NormalUp(hit);
        if (!(k < (i == 0 ? lowLimit : highLimit)) || !(k > -0.8f)) continue;
        if (!haveWall || hit.distance < out.wall.distance) {
            out.wall = hit;
            haveWall = true;
        }
    }
    // A near, almost flat contact is the ground the player stands on, not a wall.
    if (haveWall && out.wall.distance <= std::max(tuning_.radius * 0.12f, 0.02f) &&
        std::fabs(NormalUp(out.wall)) >= 0.96f)
        haveWall = false;
    float travel = len;
    if (haveWall && out.wall.distance < reach) {
        travel = std::max(out.wall.distance - tuning_.radius - kStepSkin, 0.0f);
        out.blocked = true;
    }
    out.pos = Add(p, Scale(d, travel));
    return out;
}

void Mover::MoveWithSlide(Vec3 v) {
    const Vec3 p0 = player_.pos;
    const SweepResult first = Sweep(p0, v);
    player_.pos = first.pos;
    if (!first.blocked) return;

    if (Length(v) > 1e-6f && (player_.onGround || player_.airTime <= tuning_.coyoteTime)) {
        const float lift = std::max(tuning_.stepHeight, 0.05f);
        const SweepResult raised = Sweep(Add(p0, Scale(up_, lift + 0.03f)), v);
        const Vec3 travel = Horizontal(Sub(raised.pos, p0), up_);
        const float travelLen = Length(travel);
        if (!raised.blocked && travelLen > 1e-6f) {
            // The step's top is looked for under the body's leading edge, just
            // past the face the sweep met: the centre may end the move short
            // of the face (exactly on its plane, or anywhere in front), and a
            // cast there would find the floor in front of the step.
            const Vec3 dir = Scale(travel, 1.0f / travelLen);
            const float reach = travelLen + tuning_.radius + kStepSkin;
            const Vec3 edge = Add(p0, Scale(dir, reach));
            const float base = UpOf(p0);
            const WorldRaycastHit down =
                Cast(WithUp(edge, up_, UpOf(raised.pos) + 0.05f), Scale(up_, -1.0f), lift + 0.12f);
            if (down.hit && NormalUp(down) >= cosMax_) {
                const float h = UpOf(down.point);
                // The feet must be able to travel to the edge at the step's
                // height. A down cast that starts inside a solid taller than
                // the lift finds the floor under it (or the floor beyond a thin
                // wall); without this the player would walk into that solid as
                // if it were a step of no height.
                const bool clear = !Cast(WithUp(p0, up_, h + 0.05f), dir, reach).hit;
                if (clear && h >= base - 0.1f && h <= base + tuning_.stepHeight + 0.05f) {
                    player_.pos = WithUp(raised.pos, up_, h + 0.005f);
                    return;
                }
            }
        }
    }

    Vec3 n = Horizontal(NormalOf(first.wall), up_);
    const float nLen = Length(n);
    if (!(nLen > 1e-5f)) return;
    n = Scale(n, 1.0f / nLen);
    const Vec3 remaining = Sub(v, Sub(player_.pos, p0));
    const Vec3 slide = Sub(remaining, Scale(n, Dot(remaining, n)));
    player_.pos = Sweep(player_.pos, slide).pos;
}

// One ground probe down from origin: hits too steep or too high to stand on
// are passed through, so a thin overhang or a wall's top edge does not hide the
// floor below it.
ProbeResult Mover::Probe(Vec3 origin, float length, float castStartUp, float acceptTop) const {
    const Vec3 down = Scale(up_, -1.0f);
    float remaining = length;
    for (int passes = 0; passes < kMaxPassThrough; ++passes) {
        if (!(remaining > 1e-4f)) break;
        const WorldRaycastHit hit = Cast(origin, down, remaining);
        if (!hit.hit) break;
        const float h = UpOf(hit.point);
        if (h > castStartUp + 0.001f) break;
        if (NormalUp(hit) >= cosMax_ && h <= acceptTop) return {true, h};
        const float advance = std::max(hit.distance + 0.02f, 0.02f);
        origin = Add(origin, Scale(down, advance));
        remaining -= advance;
    }
    return {};
}

// The nine offsets of the floor catch and the ground probes: the centre, the
// four axis points at distance r and the four diagonals at the same distance.
std::array<Vec3, 9> RingOffsets(Vec3 f, Vec3 r, float dist) {
    const float diag = dist * 0.70710677f;
    return {Vec3{},
            Scale(r, dist),
            Scale(r, -dist),
            Scale(f, dist),
            Scale(f, -dist),
            Scale(Add(r, f), diag),
            Scale(Sub(r, f), diag),
            Scale(Sub(f, r), diag),
            Scale(Add(r, f), -diag)};
}

Vec3 HorizontalUnit(Vec3 v, Vec3 up) {
    Vec3 h = Horizontal(v, up);
    const float len = Length(h);
    if (std::isfinite(len) && len > 1e-6f) h = Scale(h, 1.0f / len);
    return h;
}

bool Short(Vec3 v) { return !(Length(v) >= 1e-5f); }  // NaN counts as short

}  // namespace

void BspFpsMove(BspFpsMoveResult& result, const BspFpsMoveTuning& tuning, BspFpsPlayerState& player,
                const BspFpsMoveInput& input, float dt, Vec3 up, Vec3 cameraForward, Vec3 cameraRight,
                BspFpsRaycastFn raycast, void* raycastContext, BspFpsFaceNormalFn faceNormal, void* faceNormalContext) {
    result = BspFpsMoveResult{};
    const auto report = [&] {
        result.pos = player.pos;
        result.velUp = player.vUp;
    };
    if (!(dt > 0.0f)) {
        report();
        return;
    }
    const float step = std::min(dt, 0.05f);
    if (player.jumpBuffer > 0.0f) player.jumpBuffer = std::max(player.jumpBuffer - step, 0.0f);
    player.airTime = player.onGround ? 0.0f : player.airTime + step;

    Vec3 f = HorizontalUnit(cameraForward, up);
    if (Short(f)) f = std::fabs(up.y) > 0.5f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    Vec3 r = HorizontalUnit(cameraRight, up);
    if (Short(r)) r = SafeNormalize(Cross(f, up), 1e-6f);
    if (Short(r)) r = Vec3{1.0f, 0.0f, 0.0f};

    const Vec3 wish = Scale(Add(Scale(f, input.forward), Scale(r, input.right)), input.speed * step);
    if (input.fly || !raycast) {
        player.pos = Add(player.pos, wish);
        if (std::fabs(input.up) > 1e-6f) player.pos = Add(player.pos, Scale(up, input.up * input.speed * step));
        report();
        return;
    }

    Mover mover(tuning, player, up, raycast, raycastContext, faceNormal, faceNormalContext);
    const bool wasOnGround = player.onGround;
    const float cosMax = mover.CosMax();

    mover.MoveWithSlide(wish);

    // Vertical motion.
    const float prevUp = mover.UpOf(player.pos);
    if (player.onGround) player.vUp = std::max(player.vUp, 0.0f);
    if (player.jumpBuffer > 0.0f && (player.onGround || player.airTime <= tuning.coyoteTime)) {
        player.vUp = tuning.jumpSpeed + tuning.gravity * step;
        player.onGround = false;
        player.stepHoldTime = 0.0f;
        player.jumpBuffer = 0.0f;
        // No second jump and no coyote step-up until the player lands again.
        player.airTime = tuning.coyoteTime + 1.0f;
    } else {
        player.vUp = player.onGround ? 0.0f : player.vUp + tuning.gravity * step;
    }
    player.pos = Add(player.pos, Scale(up, player.vUp * step));

    const float rise = mover.UpOf(player.pos) - prevUp;
    if (player.vUp > 0.0f && rise > 1e-5f) {
        const float m = std::min(tuning.radius * 0.7f, 0.22f);
        const std::array<Vec3, 5> offsets{Vec3{}, Scale(r, m), Scale(r, -m), Scale(f, m), Scale(f, -m)};
        WorldRaycastHit ceiling{};
        for (const Vec3& offset : offsets) {
            const Vec3 origin = WithUp(Add(player.pos, offset), up, prevUp + tuning.height - 0.1f);
            const WorldRaycastHit hit = mover.Cast(origin, up, rise + 0.05f);
            if (!hit.hit || std::fabs(mover.NormalUp(hit)) < 0.8f) continue;
            if (!ceiling.hit || hit.distance < ceiling.distance) ceiling = hit;
        }
        if (ceiling.hit) {
            const float top = mover.UpOf(ceiling.point) - tuning.height - 0.05f;
            if (mover.UpOf(player.pos) > top) {
                player.pos = WithUp(player.pos, up, top);
                player.vUp = 0.0f;
                player.onGround = false;
                player.stepHoldTime = 0.0f;
            }
        }
    }

    const float sink = prevUp - mover.UpOf(player.pos);
    if (player.vUp < 0.0f && sink > 1e-5f) {
        // A fast fall must not pass through a floor between two steps.
        const float n = std::max(tuning.radius * 0.95f, 0.16f);
        WorldRaycastHit floor{};
        for (const Vec3& offset : RingOffsets(f, r, n)) {
            const Vec3 origin = WithUp(Add(player.pos, offset), up, prevUp + 0.06f);
            const WorldRaycastHit hit = mover.Cast(origin, Scale(up, -1.0f), sink + 0.03f);
            if (hit.hit && (!floor.hit || hit.distance < floor.distance)) floor = hit;
        }
        if (floor.hit && mover.UpOf(floor.point) >= mover.UpOf(player.pos) - 0.02f) {
            player.pos = WithUp(player.pos, up, mover.UpOf(floor.point) + 0.005f);
            player.vUp = 0.0f;
        }
    }

    if (!(player.vUp > 0.0f) && !input.climbing) {
        const float newUp = mover.UpOf(player.pos);
        const float fallDist = std::max(prevUp - newUp, 0.0f);
        const float allowance = wasOnGround ? tuning.stepHeight : 0.05f;
        const float extra = wasOnGround ? 0.2f : 0.03f;
        const float castStartUp = std::max(newUp, prevUp) + allowance;
        const float castLen = extra + allowance + fallDist;
        const float acceptTop = prevUp + allowance + 0.05f;

        std::array<ProbeResult, 9> probes{};
        const float o = std::min(tuning.radius * 1.05f, 0.4f);
        const std::array<Vec3, 9> offsets = RingOffsets(f, r, o);
        for (std::size_t i = 0; i < offsets.size(); ++i)
            probes[i] =
                mover.Probe(WithUp(Add(player.pos, offsets[i]), up, castStartUp), castLen, castStartUp, acceptTop);

        bool haveCandidate = false;
        float candidate = 0.0f;
        if (wasOnGround) {
            float best = 0.0f;
            for (const ProbeResult& p : probes) {
                const float gap = std::fabs(p.height - prevUp);
                if (!p.walkable || gap > 0.08f) continue;
                if (!haveCandidate || gap < best) {
                    candidate = p.height;
                    best = gap;
                    haveCandidate = true;
                }
            }
        }
        if (!haveCandidate) {
            for (const ProbeResult& p : probes) {
                if (!p.walkable) continue;
                if (!haveCandidate || p.height > candidate) candidate = p.height;
                haveCandidate = true;
            }
        }

        enum class Ground { kLand, kFallback, kHoldOrMiss };
        Ground outcome = Ground::kFallback;
        float landAt = candidate;
        if (haveCandidate) {
            int supports = 0;
            for (const ProbeResult& p : probes)
                if (p.walkable && std::fabs(p.height - candidate) <= 0.1f) ++supports;
            const float candidateRise = candidate - prevUp;
            if (supports >= (candidateRise > 0.05f ? 2 : 1)) {
                if (!wasOnGround || candidateRise <= 0.02f ||
                    (supports >= 2 && candidateRise <= tuning.stepHeight + 0.02f))
                    outcome = Ground::kLand;
            }
        }
        if (outcome == Ground::kFallback) {
            outcome = Ground::kHoldOrMiss;
            const float fallbackExtra = wasOnGround ? 0.75f : 0.18f;
            const WorldRaycastHit hit =
                mover.Cast(WithUp(player.pos, up, castStartUp), Scale(up, -1.0f), castLen + fallbackExtra);
            if (hit.hit) {
                const float h = mover.UpOf(hit.point);
                const bool accepted = h <= castStartUp + 0.001f && h >= newUp - fallbackExtra &&
                                      mover.NormalUp(hit) >= std::max(cosMax - 0.1f, 0.35f);
                if (accepted && h <= acceptTop && (!wasOnGround || h <= prevUp + 0.02f)) {
                    outcome = Ground::kLand;
                    landAt = h;
                }
            }
        }

        if (outcome == Ground::kLand) {
            float t = landAt;
            if (wasOnGround) {
                // Following the ground: tiny bumps are ignored and each step
                // goes down at most 0.3 and up at most 0.2.
                if (std::fabs(landAt - prevUp) <= 0.01f) t = prevUp;
                t = prevUp + std::clamp(t - prevUp, -0.3f, 0.2f);
            }
            player.pos = WithUp(player.pos, up, t);
            player.vUp = 0.0f;
            player.onGround = true;
            player.stepHoldTime = 0.0f;
        } else if (wasOnGround && fallDist <= 0.45f && player.vUp <= 0.0f && player.stepHoldTime < kHoldLimit) {
            player.pos = WithUp(player.pos, up, prevUp);
            player.vUp = 0.0f;
            player.onGround = true;
            player.stepHoldTime += step;
        } else {
            player.onGround = false;
            player.stepHoldTime = 0.0f;
            if (wasOnGround || fallDist < 0.15f) {
                result.groundMiss = true;
                result.wasOnGround = wasOnGround;
                result.prevUp = prevUp;
                result.newUp = newUp;
                result.fallDist = fallDist;
                result.castStartUp = castStartUp;
                result.castLen = castLen;
                result.velUp = player.vUp;
            }
        }
    }

    if (player.onGround) {
        player.lastGroundPos = player.pos;
        player.hasLastGround = true;
    } else if (player.hasLastGround && player.vUp <= 0.0f) {
        const Vec3 origin = Add(player.pos, Scale(up, mover.Mid()));
        const std::array<Vec3, 8> directions{
            r,
            Scale(r, -1.0f),
            f,
            Scale(f, -1.0f),
            SafeNormalize(Add(r, f), 1e-6f),
            SafeNormalize(Sub(r, f), 1e-6f),
            SafeNormalize(Sub(f, r), 1e-6f),
            Scale(SafeNormalize(Add(r, f), 1e-6f), -1.0f),
        };
        const float reach = std::max(tuning.radius * 0.8f, 0.1f);
        const float touch = std::max(tuning.radius * 0.3f, 0.035f);
        int touching = 0;
        for (const Vec3& d : directions) {
            const WorldRaycastHit hit = mover.Cast(origin, d, reach);
            if (hit.hit && hit.distance <= touch) ++touching;
        }
        if (touching >= 3) {
            player.pos = player.lastGroundPos;
            player.vUp = 0.0f;
            player.onGround = true;
            player.stepHoldTime = 0.0f;
        }
    }
    result.pos = player.pos;
    result.velUp = player.vUp;
}

}  // namespace BrackwenFrameWork
