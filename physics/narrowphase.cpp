// The narrowphase: one test per pair of shapes. Spheres are balls, cylinders
// are capsules along their Y axis, wedges are boxes cut by their slope, every
// other kind is an oriented box. Each test returns its normal in its own
// direction; CollideProxies turns it so that it always points from a to b.

#include <cmath>

#include "physics/dynamic_physics.h"
#include "physics/vec3_ops.h"

using namespace vh::physics;

namespace {

struct Hit {
    Vec3 normal{};
    float depth = 0.0f;
    Vec3 point{};
};

Vec3 ClosestOnSegment(Vec3 p0, Vec3 p1, Vec3 q) {
    const Vec3 e = p1 - p0;
    const float lengthSq = LengthSq(e);
    if (lengthSq <= 1e-10f) return p0;
    const float t = Clamp(Dot(q - p0, e) / lengthSq, 0.0f, 1.0f);
    return p0 + e * t;
}

struct Segment {
    Vec3 p0;
    Vec3 p1;
};

Segment CapsuleSegment(const DynamicBodyProxy& c) {
    const Vec3 half = c.axisY * AtLeast(c.desc->halfExtents.y, 0.001f);
    return {c.position - half, c.position + half};
}

bool SphereSphere(Vec3 pa, float ra, Vec3 pb, float rb, Hit& hit) {
    const Vec3 d = pb - pa;
    const float r = ra + rb;
    const float dSq = LengthSq(d);
    if (!(dSq < r * r)) return false;
    const float distance = std::sqrt(AtLeast(dSq, 1e-8f));
    hit.normal = dSq <= 1e-8f ? Vec3{1.0f, 0.0f, 0.0f} : d * (1.0f / distance);
    hit.depth = AtLeast(r - distance, 0.0f);
    hit.point = pa + hit.normal * AtLeast(ra - hit.depth * 0.5f, 0.0f);
    return true;
}

bool CapsuleCapsule(Segment a, float ra, Segment b, float rb, Hit& hit) {
    Vec3 ca = a.p0;
    Vec3 cb = b.p0;
    for (int i = 0; i < 3; ++i) {
        ca = ClosestOnSegment(a.p0, a.p1, cb);
        cb = ClosestOnSegment(b.p0, b.p1, ca);
    }
    const Vec3 d = cb - ca;
    const float r = ra + rb;
    const float dSq = LengthSq(d);
    if (!(dSq < r * r)) return false;
    const float distance = std::sqrt(AtLeast(dSq, 1e-10f));
    hit.normal = distance <= 0.00001f ? Vec3{1.0f, 0.0f, 0.0f} : d * (1.0f / distance);
    hit.depth = AtLeast(r - distance, 0.0f);
    hit.point = (ca + cb) * 0.5f;
    return true;
}

// Normal from the capsule toward the sphere.
bool SphereCapsule(Vec3 p, float r, Segment s, float rc, Hit& hit) {
    const Vec3 q = ClosestOnSegment(s.p0, s.p1, p);
    const Vec3 d = p - q;
    const float sum = r + rc;
    const float dSq = LengthSq(d);
    if (!(dSq < sum * sum)) return false;
    const float distance = std::sqrt(AtLeast(dSq, 1e-10f));
    hit.normal = distance <= 0.00001f ? Vec3{1.0f, 0.0f, 0.0f} : d * (1.0f / distance);
    hit.depth = AtLeast(sum - distance, 0.0f);
    hit.point = q;
    return true;
}

// Normal from the box toward the sphere.
bool SphereBox(Vec3 p, float r, const DynamicBodyProxy& box, Hit& hit) {
    const Vec3 h = box.halfExtents;
    const Vec3 rel = p - box.position;
    const Vec3 l{Dot(rel, box.axisX), Dot(rel, box.axisY), Dot(rel, box.axisZ)};
    const Vec3 k = box.position + box.axisX * Clamp(l.x, -h.x, h.x) + box.axisY * Clamp(l.y, -h.y, h.y) +
                   box.axisZ * Clamp(l.z, -h.z, h.z);
    const Vec3 d = p - k;
    const float dSq = LengthSq(d);
    if (!(dSq < r * r)) return false;
    if (dSq > 1e-10f) {
        const float distance = std::sqrt(dSq);
        hit.normal = d * (1.0f / distance);
        hit.depth = AtLeast(r - distance, 0.0f);
        hit.point = k;
        return true;
    }
    // The centre is inside: leave through the nearest face, X before Y before
    // Z on ties.
    const float fx = h.x - std::fabs(l.x);
    const float fy = h.y - std::fabs(l.y);
    const float fz = h.z - std::fabs(l.z);
    const int chosen = (fx <= fy && fx <= fz) ? 0 : (fy <= fz ? 1 : 2);
    const Vec3 axis = chosen == 0 ? box.axisX : chosen == 1 ? box.axisY : box.axisZ;
    const float half = chosen == 0 ? h.x : chosen == 1 ? h.y : h.z;
    const float face = chosen == 0 ? fx : chosen == 1 ? fy : fz;
    const float local = chosen == 0 ? l.x : chosen == 1 ? l.y : l.z;
    const Vec3 signedAxis = local >= 0.0f ? axis : -axis;
    hit.normal = Vec3NormalizeOr(signedAxis, Vec3{1.0f, 0.0f, 0.0f}, 0.0f);
    hit.depth = AtLeast(r + face, 0.0f);
    hit.point = box.position + signedAxis * half;
    return true;
}

// Normal from the wedge toward the sphere. The wedge is the part of its box
// on or below the slope y = -s x, which falls from the top edge at x = -hx to
// the bottom edge at x = +hx.
bool SphereWedge(Vec3 p, float r, const DynamicBodyProxy& wedge, Hit& hit) {
    const Vec3 h = wedge.halfExtents;
    const float s = h.y / h.x;
    const Vec3 l = QuatRotateVec3(wedge.conjugate, p - wedge.position);
    const float x = Clamp(l.x, -h.x, h.x);
    const float y = AtLeast(AtMost(l.y, -s * x), -h.y);
    const float z = Clamp(l.z, -h.z, h.z);
    const Vec3 k = wedge.position + QuatRotateVec3(wedge.rotation, Vec3{x, y, z});
    const Vec3 d = p - k;
    const float dSq = LengthSq(d);
    if (!(dSq < r * r)) return false;
    if (dSq > 1e-10f) {
        const float distance = std::sqrt(dSq);
        hit.normal = d * (1.0f / distance);
        hit.depth = AtLeast(r - distance, 0.0f);
        hit.point = k;
        return true;
    }
    struct Face {
        float distance;
        Vec3 normal;
    };
    const Face faces[6] = {
        {l.x + h.x, {-1.0f, 0.0f, 0.0f}},
        {h.x - l.x, {1.0f, 0.0f, 0.0f}},
        {l.z + h.z, {0.0f, 0.0f, -1.0f}},
        {h.z - l.z, {0.0f, 0.0f, 1.0f}},
        {l.y + h.y, {0.0f, -1.0f, 0.0f}},
        {-s * l.x - l.y, Vec3NormalizeOr(Vec3{s, 1.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f}, 1e-6f)},
    };
    const Face* best = &faces[0];
    for (const Face& face : faces) {
        if (face.distance < best->distance) best = &face;
    }
    hit.normal = Vec3NormalizeOr(QuatRotateVec3(wedge.rotation, best->normal), Vec3{1.0f, 0.0f, 0.0f}, 0.0f);
    hit.depth = r + best->distance;
    hit.point = k;
    return true;
}

// Normal from the box toward the capsule: the deepest of the segment's ends
// and midpoint.
bool CapsuleBox(Segment s, float r, const DynamicBodyProxy& box, Hit& hit) {
    const Vec3 points[3] = {s.p0, (s.p0 + s.p1) * 0.5f, s.p1};
    bool any = false;
    for (const Vec3 p : points) {
        Hit h;
        if (SphereBox(p, r, box, h) && (!any || h.depth > hit.depth)) {
            hit = h;
            any = true;
        }
    }
    return any && hit.depth > 0.0f;
}

// Normal from the wedge toward the capsule: spheres along the segment, close
// enough that the slope cannot slip between them, and the point nearest the
// wedge's centre.
bool CapsuleWedge(Segment s, float r, const DynamicBodyProxy& wedge, Hit& hit) {
    const Vec3 e = s.p1 - s.p0;
    const float steps = std::ceil(Length(e) / AtLeast(0.75f * r, 0.05f)) + 1.0f;
    // Clamped as a float first: a NaN or huge length must not reach the cast.
    const int n = !(steps >= 5.0f) ? 5 : steps > 17.0f ? 17 : static_cast<int>(steps);
    bool any = false;
    auto test = [&](Vec3 p) {
        Hit h;
        if (SphereWedge(p, r, wedge, h) && (!any || h.depth > hit.depth)) {
            hit = h;
            any = true;
        }
    };
    for (int i = 0; i < n; ++i) test(s.p0 + e * (static_cast<float>(i) / static_cast<float>(n - 1)));
    if (LengthSq(e) > 1e-10f) test(ClosestOnSegment(s.p0, s.p1, wedge.position));
    return any && hit.depth > 0.0f;
}

// Separating axes of two oriented boxes: the three face axes of each and
// their nine cross products. The axis of least overlap gives the normal.
bool BoxBox(const DynamicBodyProxy& a, const DynamicBodyProxy& b, Hit& hit) {
    const Vec3 axA[3] = {a.axisX, a.axisY, a.axisZ};
    const Vec3 axB[3] = {b.axisX, b.axisY, b.axisZ};
    const float hA[3] = {a.halfExtents.x, a.halfExtents.y, a.halfExtents.z};
    const float hB[3] = {b.halfExtents.x, b.halfExtents.y, b.halfExtents.z};
    const Vec3 t = b.position - a.position;
    float r[3][3];
    float absR[3][3];  // padded so that near-parallel edges give no false axis
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = Dot(axA[i], axB[j]);
            absR[i][j] = std::fabs(r[i][j]) + 0.00001f;
        }
    }
    float tA[3];
    for (int i = 0; i < 3; ++i) tA[i] = Dot(t, axA[i]);

    float bestOverlap = 1e30f;
    Vec3 bestAxis = axA[0];
    auto faceAxis = [&](float overlap, Vec3 axis) {
        if (!(overlap > 0.0f)) return false;
        if (overlap < bestOverlap) {
            bestOverlap = overlap;
            bestAxis = Dot(t, axis) < 0.0f ? -axis : axis;
        }
        return true;
    };
    for (int i = 0; i < 3; ++i) {
        const float overlap = hA[i] + hB[0] * absR[i][0] + hB[1] * absR[i][1] + hB[2] * absR[i][2] - std::fabs(tA[i]);
        if (!faceAxis(overlap, axA[i])) return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float overlap =
            hA[0] * absR[0][j] + hA[1] * absR[1][j] + hA[2] * absR[2][j] + hB[j] - std::fabs(Dot(t, axB[j]));
        if (!faceAxis(overlap, axB[j])) return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            const float overlap = hA[i1] * absR[i2][j] + hA[i2] * absR[i1][j] + hB[j1] * absR[i][j2] +
                                  hB[j2] * absR[i][j1] - std::fabs(tA[i2] * r[i1][j] - tA[i1] * r[i2][j]);
            if (!(overlap > 0.0f)) return false;
            const Vec3 axis = Cross(axA[i], axB[j]);
            const float lengthSq = LengthSq(axis);
            // Parallel edges give no direction of their own.
            if (lengthSq > 1e-10f && overlap < bestOverlap) {
                const Vec3 unit = axis * (1.0f / std::sqrt(lengthSq));
                bestOverlap = overlap;
                bestAxis = Dot(t, unit) < 0.0f ? -unit : unit;
            }
        }
    }
    hit.normal = Vec3NormalizeOr(bestAxis, Vec3{1.0f, 0.0f, 0.0f}, 0.0f);
    hit.depth = AtLeast(bestOverlap, 0.0f);
    hit.point = (a.position + b.position) * 0.5f;
    return true;
}

// A body resting on a wedge's slope overlaps the wedge's full box; the contact
// is dropped when both the body's centre and the contact point lie above the
// slope by the margin.
bool AboveWedge(Vec3 p, const DynamicBodyProxy& wedge, float margin) {
    const float hx = AtLeast(wedge.halfExtents.x, 0.001f);
    const float hy = AtLeast(wedge.halfExtents.y, 0.001f);
    const Vec3 l = QuatRotateVec3(wedge.conjugate, p - wedge.position);
    return (hy / hx) * l.x + l.y > AtLeast(margin, 0.001f);
}

bool RejectedByWedge(const DynamicBodyProxy& wedge, const DynamicBodyProxy& other, Vec3 point) {
    const float margin = AtLeast(0.6f * other.boundingRadius, 0.05f);
    return AboveWedge(other.position, wedge, margin) && AboveWedge(point, wedge, margin);
}

}  // namespace

bool DynamicPhysics::CollideProxies(const DynamicBodyProxy& a, const DynamicBodyProxy& b, Vec3& normal, float& depth,
                                    Vec3& point) {
    Hit hit;
    bool touching = false;
    bool turn = false;
    if (a.sphere && b.sphere) {
        touching = SphereSphere(a.position, a.radius, b.position, b.radius, hit);
    } else if (a.cylinder && b.cylinder) {
        touching = CapsuleCapsule(CapsuleSegment(a), a.radius, CapsuleSegment(b), b.radius, hit);
    } else if (a.sphere && b.cylinder) {
        touching = SphereCapsule(a.position, a.radius, CapsuleSegment(b), b.radius, hit);
        turn = true;
    } else if (a.cylinder && b.sphere) {
        touching = SphereCapsule(b.position, b.radius, CapsuleSegment(a), a.radius, hit);
    } else if (a.cylinder) {
        touching = b.wedge ? CapsuleWedge(CapsuleSegment(a), a.radius, b, hit)
                           : CapsuleBox(CapsuleSegment(a), a.radius, b, hit);
        turn = true;
    } else if (b.cylinder) {
        touching = a.wedge ? CapsuleWedge(CapsuleSegment(b), b.radius, a, hit)
                           : CapsuleBox(CapsuleSegment(b), b.radius, a, hit);
    } else if (b.sphere) {
        touching = a.wedge ? SphereWedge(b.position, b.radius, a, hit) : SphereBox(b.position, b.radius, a, hit);
    } else if (a.sphere) {
        touching = b.wedge ? SphereWedge(a.position, a.radius, b, hit) : SphereBox(a.position, a.radius, b, hit);
        turn = true;
    } else {
        touching = BoxBox(a, b, hit);
        if (touching && a.wedge && RejectedByWedge(a, b, hit.point)) touching = false;
        if (touching && b.wedge && RejectedByWedge(b, a, hit.point)) touching = false;
    }
    if (!touching) return false;
    normal = turn ? -hit.normal : hit.normal;
    depth = hit.depth;
    point = hit.point;
    return true;
}
