/*
 * Feeds small JSON texts to ParseDynamicObjectProps and checks the record that comes out, then
 * checks how ApplyTo lays such a record over a DynamicBodyDesc. Fields with a default are plain
 * values, while the collision and collider fields are optionals whose absence has a meaning of its
 * own. The parser turns a bad value into a default, a clamp or an absent optional and still
 * succeeds; text that is not one whole JSON value fails and leaves the record alone. ApplyTo
 * relies on absence to know which fields of the desc to keep.
 */
#include "physics/dynamic_object_props.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Passes the length along with the pointer, so an empty string reaches the parser as zero bytes.
// The error pointer may be null, in which case only the result tells of a failure.
bool Parse(const std::string& text, DynamicObjectProps* props, std::string* error = nullptr) {
    return ParseDynamicObjectProps(text.data(), text.size(), props, error);
}

// One text that must parse, with the check to run on its result. The check gets a record that held
// only its defaults before the parse.
struct SidecarCase {
    const char* name;
    std::string text;
    std::function<void(const DynamicObjectProps&)> check;
};

// Shared by the rows whose text parses but gives no usable value. The exact float compares work
// because each expected literal is a float, as the fields are. The optionals are tested for
// presence, not for a value.
void ExpectDefaults(const DynamicObjectProps& p) {
    EXPECT_TRUE(p.dynamicEnabled);
    EXPECT_EQ(p.objectWeight, 1.0f);
    EXPECT_TRUE(p.pickupEnabled);
    EXPECT_EQ(p.throwMultiplier, 1.0f);
    EXPECT_EQ(p.mass, 1.0f);
    EXPECT_EQ(p.linearDamping, 0.04f);
    EXPECT_EQ(p.angularDamping, 0.08f);
    EXPECT_EQ(p.gravityScale, 1.0f);
    EXPECT_EQ(p.restitution, 0.0f);
    EXPECT_EQ(p.friction, 0.2f);
    EXPECT_EQ(p.material, "default");
    EXPECT_FALSE(p.collisionLayer);
    EXPECT_FALSE(p.collisionMask);
    EXPECT_FALSE(p.colliderType);
    EXPECT_FALSE(p.colliderExtents);
    EXPECT_FALSE(p.colliderRadius);
}

// A root that is not an object still parses and yields the defaults. Keys are matched by exact
// case, so "Mass": 5 leaves mass at 1. A value of the wrong type counts as not given. A mask of
// 4294967297, which is 2^32 + 1, keeps its low 32 bits and reads as 1.
TEST(DynamicSidecar, ParsesEachKeyWithItsFallbacksAndClamps) {
    const std::vector<SidecarCase> cases = {
        {"empty object", "{}", ExpectDefaults},
        {"array root", "[1, 2]", ExpectDefaults},
        {"string root", "\"box\"", ExpectDefaults},
        {"number root", "42", ExpectDefaults},
        {"nulls and unknown keys", R"({"mass": null, "Mass": 5, "colliderType": null, "extra": {"a": 1}})",
         ExpectDefaults},
        {"every key given",
         R"({"dynamicEnabled": false, "objectWeight": 2.5, "pickupEnabled": false, "throwMultiplier": 3,
             "mass": 4, "linearDamping": 0.5, "angularDamping": 0.25, "gravityScale": 2, "restitution": 0.5,
             "friction": 0.75, "material": "wood", "collisionLayer": 2, "collisionMask": 7,
             "colliderType": "Sphere", "colliderExtents": [1, 2, 3, "x"], "colliderRadius": 0.3})",
         [](const DynamicObjectProps& p) {
             // Each value differs from its default, so a key that was not read would show.
             EXPECT_FALSE(p.dynamicEnabled);
             EXPECT_EQ(p.objectWeight, 2.5f);
             EXPECT_FALSE(p.pickupEnabled);
             EXPECT_EQ(p.throwMultiplier, 3.0f);
             EXPECT_EQ(p.mass, 4.0f);
             EXPECT_EQ(p.linearDamping, 0.5f);
             EXPECT_EQ(p.angularDamping, 0.25f);
             EXPECT_EQ(p.gravityScale, 2.0f);
             EXPECT_EQ(p.restitution, 0.5f);
             EXPECT_EQ(p.friction, 0.75f);
             EXPECT_EQ(p.material, "wood");
             // Comparing an optional with a plain value also checks presence, since an empty
             // optional equals no value.
             EXPECT_EQ(p.collisionLayer, 2u);
             EXPECT_EQ(p.collisionMask, 7u);
             EXPECT_EQ(p.colliderType, "Sphere");
             // The extents must be present before they are dereferenced below. The array's fourth
             // element, a string, does no harm: the first three numbers are taken.
             ASSERT_TRUE(p.colliderExtents);
             EXPECT_EQ(p.colliderExtents->x, 1.0f);
             EXPECT_EQ(p.colliderExtents->y, 2.0f);
             EXPECT_EQ(p.colliderExtents->z, 3.0f);
             EXPECT_EQ(p.colliderRadius, 0.3f);
         }},
        {"clamps",
         R"({"mass": 0, "objectWeight": -2, "restitution": 1.5, "friction": -1, "linearDamping": -3,
             "angularDamping": -1, "gravityScale": -1, "throwMultiplier": -4, "colliderRadius": 0})",
         [](const DynamicObjectProps& p) {
             // Mass and weight stop at 0.001 and the radius at 0.01, so none of them can reach
             // zero; the damping, gravity and throw factors may. Restitution 1.5 comes down to 1.
             EXPECT_EQ(p.mass, 0.001f);
             EXPECT_EQ(p.objectWeight, 0.001f);
             EXPECT_EQ(p.restitution, 1.0f);
             EXPECT_EQ(p.friction, 0.0f);
             EXPECT_EQ(p.linearDamping, 0.0f);
             EXPECT_EQ(p.angularDamping, 0.0f);
             EXPECT_EQ(p.gravityScale, 0.0f);
             EXPECT_EQ(p.throwMultiplier, 0.0f);
             EXPECT_EQ(p.colliderRadius, 0.01f);
         }},
        {"negative restitution", R"({"restitution": -1, "friction": 7})",
         [](const DynamicObjectProps& p) {
             // The opposite ends of the two ranges in the row above: restitution -1 rises to 0 and
             // friction 7 drops to 1.
             EXPECT_EQ(p.restitution, 0.0f);
             EXPECT_EQ(p.friction, 1.0f);
         }},
        {"empty material", R"({"material": ""})",
         [](const DynamicObjectProps& p) { EXPECT_EQ(p.material, "default"); }},
        {"wrong types",
         R"({"objectWeight": "3", "pickupEnabled": 1, "dynamicEnabled": "false", "material": 5,
             "colliderType": 4, "colliderRadius": "1", "mass": [2]})",
         ExpectDefaults},
        {"layer 8", R"({"collisionLayer": 8})", [](const DynamicObjectProps& p) { EXPECT_EQ(p.collisionLayer, 8u); }},
        {"layer -8", R"({"collisionLayer": -8})", [](const DynamicObjectProps& p) { EXPECT_FALSE(p.collisionLayer); }},
        {"layer 8.0", R"({"collisionLayer": 8.0, "collisionMask": 1e1})",
         [](const DynamicObjectProps& p) {
             // A layer or mask must be written as an integer: 8.0 and 1e1 are whole numbers but in
             // floating form, so both count as absent, as does the negative layer -8.
             EXPECT_FALSE(p.collisionLayer);
             EXPECT_FALSE(p.collisionMask);
         }},
        {"mask keeps low bits", R"({"collisionMask": 4294967297})",
         [](const DynamicObjectProps& p) { EXPECT_EQ(p.collisionMask, 1u); }},
        {"extents clamped", R"({"colliderExtents": [0.5, 0, 2]})",
         [](const DynamicObjectProps& p) {
             // Each component is clamped by itself, so 0 becomes 0.01 and its neighbours stay. A
             // short array, a non-number among the three or an object instead drops the extents as
             // a whole.
             ASSERT_TRUE(p.colliderExtents);
             EXPECT_EQ(p.colliderExtents->x, 0.5f);
             EXPECT_EQ(p.colliderExtents->y, 0.01f);
             EXPECT_EQ(p.colliderExtents->z, 2.0f);
         }},
        {"extents of two", R"({"colliderExtents": [1, 2]})",
         [](const DynamicObjectProps& p) { EXPECT_FALSE(p.colliderExtents); }},
        {"extents with a string", R"({"colliderExtents": [1, "2", 3]})",
         [](const DynamicObjectProps& p) { EXPECT_FALSE(p.colliderExtents); }},
        {"extents as object", R"({"colliderExtents": {"x": 1, "y": 2, "z": 3}})",
         [](const DynamicObjectProps& p) { EXPECT_FALSE(p.colliderExtents); }},
    };
    for (const SidecarCase& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicObjectProps props;
        // Starts non-empty to show that a successful parse clears the message left by an earlier
        // one.
        std::string error = "stale";
        ASSERT_TRUE(Parse(c.text, &props, &error));
        EXPECT_EQ(error, "");
        c.check(props);
    }
}

// Covers empty text, a comment before or after the object, a missing brace and trailing
// characters. The last text holds a complete object with mass 3, so a mass still at 7 shows that
// nothing is written until the whole text is accepted.
TEST(DynamicSidecar, FailuresLeaveTheRecordAsItWas) {
    DynamicObjectProps props;
    // Neither value is a default, so a failure that reset the record would be noticed too.
    props.mass = 7.0f;
    props.colliderRadius = 2.0f;
    for (const std::string& text : {std::string(), std::string("{} // note"), std::string("{\"mass\": 3"),
                                    std::string("/* c */ {}"), std::string("{\"mass\": 3} x")}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(Parse(text, &props, &error));
        EXPECT_NE(error.find("parse error"), std::string::npos) << error;
        EXPECT_EQ(props.mass, 7.0f);
        EXPECT_EQ(props.colliderRadius, 2.0f);
    }
    std::string error;
    // Valid text with no record to fill fails with its own message, and without an error string it
    // fails silently. Null text of length zero fails like empty text.
    EXPECT_FALSE(ParseDynamicObjectProps("{}", 2, nullptr, &error));
    EXPECT_EQ(error, "outData is null");
    EXPECT_FALSE(ParseDynamicObjectProps("{}", 2, nullptr, nullptr));
    EXPECT_FALSE(ParseDynamicObjectProps(nullptr, 0, &props, nullptr));
    EXPECT_EQ(props.mass, 7.0f);
}

// A successful parse replaces the whole record instead of merging into it: the one given key is
// set, the old optionals are emptied and mass goes from 9 back to 1.
TEST(DynamicSidecar, OptionalFieldsAbsentFromTheFileBecomeAbsent) {
    DynamicObjectProps props;
    props.collisionLayer = 3;
    props.colliderType = "sphere";
    props.colliderExtents = Vec3{1, 1, 1};
    props.colliderRadius = 1.0f;
    props.mass = 9.0f;
    ASSERT_TRUE(Parse(R"({"collisionMask": 5})", &props, nullptr));
    EXPECT_FALSE(props.collisionLayer);
    EXPECT_EQ(props.collisionMask, 5u);
    EXPECT_FALSE(props.colliderType);
    EXPECT_FALSE(props.colliderExtents);
    EXPECT_FALSE(props.colliderRadius);
    EXPECT_EQ(props.mass, 1.0f);
}

// Letter case is ignored, and the mesh proxy name may be joined by nothing, underscores or
// hyphens. Spaces are not trimmed or accepted as joints. An unknown name returns the second
// argument, here Plane.
TEST(DynamicSidecar, ColliderKindNames) {
    const struct {
        const char* name;
        ColliderKind kind;
    } cases[] = {
        {"box", ColliderKind::Box},
        {"WEDGE", ColliderKind::Wedge},
        {"Cylinder", ColliderKind::Cylinder},
        {"plane", ColliderKind::Plane},
        {"sPhErE", ColliderKind::Sphere},
        {"MeshProxyBox", ColliderKind::MeshProxyBox},
        {"mesh_proxy_box", ColliderKind::MeshProxyBox},
        {"MESH-proxy-BOX", ColliderKind::MeshProxyBox},
        {" box", ColliderKind::Plane},
        {"box ", ColliderKind::Plane},
        {"", ColliderKind::Plane},
        {"capsule", ColliderKind::Plane},
        {"mesh proxy box", ColliderKind::Plane},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseColliderKind(c.name, ColliderKind::Plane), c.kind);
    }
}

TEST(DynamicSidecar, ApplyToCopiesAlwaysPresentFieldsAndOnlyGivenOptionals) {
    DynamicObjectProps props;
    props.objectWeight = 2.0f;
    props.pickupEnabled = false;
    props.throwMultiplier = 3.0f;
    props.mass = 4.0f;
    props.linearDamping = 0.5f;
    props.angularDamping = 0.6f;
    props.gravityScale = 0.0f;
    props.restitution = 0.3f;
    props.friction = 0.9f;
    props.material = "metal";
    props.dynamicEnabled = false;

    // The optionals in props are still empty here, so the collider and collision values set on
    // this desc must survive the call, as must sleeping and the rotation, which props does not
    // carry.
    DynamicBodyDesc desc;
    desc.colliderKind = ColliderKind::Wedge;
    desc.halfExtents = {1, 2, 3};
    desc.radius = 0.7f;
    desc.collisionLayer = 1;
    desc.collisionMask = 3;
    desc.sleeping = true;
    desc.initialRotation = {0, 1, 0, 0};
    props.ApplyTo(&desc);
    EXPECT_EQ(desc.objectWeight, 2.0f);
    EXPECT_FALSE(desc.pickupEnabled);
    EXPECT_EQ(desc.throwMultiplier, 3.0f);
    EXPECT_EQ(desc.mass, 4.0f);
    EXPECT_EQ(desc.linearDamping, 0.5f);
    EXPECT_EQ(desc.angularDamping, 0.6f);
    EXPECT_EQ(desc.gravityScale, 0.0f);
    EXPECT_EQ(desc.restitution, 0.3f);
    EXPECT_EQ(desc.friction, 0.9f);
    EXPECT_EQ(desc.material, "metal");
    EXPECT_EQ(desc.colliderKind, ColliderKind::Wedge);
    EXPECT_EQ(desc.halfExtents.y, 2.0f);
    EXPECT_EQ(desc.radius, 0.7f);
    EXPECT_EQ(desc.collisionLayer, 1u);
    EXPECT_EQ(desc.collisionMask, 3u);
    EXPECT_TRUE(desc.sleeping);
    EXPECT_EQ(desc.initialRotation.y, 1.0f);

    // Presence decides, not the value: a given mask of 0 replaces the 3 in the desc.
    props.collisionLayer = 8;
    props.collisionMask = 0;
    props.colliderType = "SPHERE";
    props.colliderExtents = Vec3{0.2f, 0.3f, 0.4f};
    props.colliderRadius = 0.25f;
    props.ApplyTo(&desc);
    EXPECT_EQ(desc.colliderKind, ColliderKind::Sphere);
    EXPECT_EQ(desc.halfExtents.z, 0.4f);
    EXPECT_EQ(desc.radius, 0.25f);
    EXPECT_EQ(desc.collisionLayer, 8u);
    EXPECT_EQ(desc.collisionMask, 0u);

    // An unknown collider name keeps the kind the desc already has, here the Sphere from the call
    // before.
    props.colliderType = "capsule";
    props.ApplyTo(&desc);
    EXPECT_EQ(desc.colliderKind, ColliderKind::Sphere);
    // A null desc is accepted; returning from the call is the whole check.
    props.ApplyTo(nullptr);
}

}  // namespace
