// The text records of dynamic bodies: the default description, the three
// packed getters and setters over a real physics world, and the contact
// event texts (the JSON one must parse for every value, NaN included).

#include "fps/dynamic_object_text.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace BrackwenFrameWork {
namespace {

// Gives each test one body in a real physics world. The registry is declared before the world that
// keeps working on it, so it is built first and destroyed last. The id is the entity's 64-bit
// value as a signed number, the form the text functions take.
class DynamicObjectText : public ::testing::Test {
protected:
    EntityRegistry registry;
    DynamicPhysics physics{&registry};
    int64_t id = -1;

    void SetUp() override {
        const EntityId entity = registry.CreateEntity();
        ASSERT_TRUE(physics.AddBody(entity, DefaultDynamicObjectDesc(2.0f)));
        id = static_cast<int64_t>(EntityIdToU64(entity));
    }
    // Returns a copy, so edits reach the body only through SetBodyDesc. The body must exist,
    // because the result is dereferenced unchecked.
    DynamicBodyDesc Desc() const { return *physics.GetBodyDesc(EntityIdFromU64(static_cast<uint64_t>(id))); }
};

TEST_F(DynamicObjectText, DefaultDescriptionRaisesOnlyTheWeight) {
    const DynamicBodyDesc built;
    // NaN is listed because a floor written as std::max(weight, 0.001f) would let it through:
    // every comparison with NaN is false.
    for (const float weight : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(DefaultDynamicObjectDesc(weight).objectWeight, 0.001f) << weight;
    }
    const DynamicBodyDesc desc = DefaultDynamicObjectDesc(3.5f);
    EXPECT_EQ(desc.objectWeight, 3.5f);
    EXPECT_EQ(desc.colliderKind, ColliderKind::Box);
    EXPECT_EQ(desc.mass, 1.0f);
    EXPECT_EQ(desc.linearDamping, 0.04f);
    EXPECT_EQ(desc.angularDamping, 0.08f);
    EXPECT_EQ(desc.friction, 0.2f);
    EXPECT_EQ(desc.material, "default");
    EXPECT_TRUE(desc.pickupEnabled);
    EXPECT_EQ(desc.collisionLayer, 4u);
    EXPECT_EQ(desc.collisionMask, 15u);
    EXPECT_EQ(desc.initialRotation.w, 1.0f);
}

TEST_F(DynamicObjectText, GettersWriteTheDefaults) {
    // The text starts with mass, linear damping and angular damping and ends with sleeping as an
    // integer. The fixture's object weight of 2 does not appear in it.
    EXPECT_EQ(GetDynamicObjectRigidBodyText(&physics, id), "1.000000|0.040000|0.080000|1.000000|0");
    // The kind is followed by the three box sizes and then the radius, whichever of them the kind
    // uses.
    EXPECT_EQ(GetDynamicObjectColliderText(&physics, id), "box|0.500000|0.500000|0.500000|0.500000");
    EXPECT_EQ(GetDynamicObjectCollisionFilterText(&physics, id), "4|15");
}

TEST_F(DynamicObjectText, GettersAndSettersRefuseMissingBodies) {
    const int64_t unknown = id + (int64_t{1} << 32);  // the same slot, another generation
    // The null world is paired with a valid id, and the setter texts below are well formed, so
    // each refusal comes from the world or the id and not from parsing.
    for (const auto& [world, which] :
         {std::pair<DynamicPhysics*, int64_t>{&physics, -1}, {&physics, unknown}, {nullptr, id}}) {
        SCOPED_TRACE(which);
        EXPECT_EQ(GetDynamicObjectRigidBodyText(world, which), "");
        EXPECT_EQ(GetDynamicObjectColliderText(world, which), "");
        EXPECT_EQ(GetDynamicObjectCollisionFilterText(world, which), "");
        EXPECT_FALSE(SetDynamicObjectRigidBodyText(world, which, "1|0|0|1|0"));
        EXPECT_FALSE(SetDynamicObjectColliderText(world, which, "box|1|1|1"));
        EXPECT_FALSE(SetDynamicObjectCollisionFilterText(world, which, "1|1"));
    }
}

TEST_F(DynamicObjectText, RigidBodySetter) {
    struct Case {
        std::string_view name, text;
        bool ok;
        std::string_view after;  // the getter's text afterwards
    };
    // The rows run in order on one body, so a refused row expects the text the last accepted row
    // left; moving a row means updating the later ones. "1|x|0|1|0" leaves the mass at 0.001
    // although its first piece parses as 1: nothing is stored unless every needed piece parses.
    const Case cases[] = {
        {"four pieces are too few", "2|0.1|0.1|1", false, "1.000000|0.040000|0.080000|1.000000|0"},
        {"a sixth piece is ignored", "2|0.1|0.1|1|1|7", true, "2.000000|0.100000|0.100000|1.000000|1"},
        {"lower bounds", "0|-1|0|0|0", true, "0.001000|0.000000|0.000000|0.000000|0"},
        {"NaN takes the lower bound", "nan|nan|nan|nan|0", true, "0.001000|0.000000|0.000000|0.000000|0"},
        {"a float piece that does not parse", "1|x|0|1|0", false, "0.001000|0.000000|0.000000|0.000000|0"},
        {"sleeping must be an integer", "1|0|0|1|1.0", false, "0.001000|0.000000|0.000000|0.000000|0"},
        {"an empty trailing piece", "1|0|0|1|", false, "0.001000|0.000000|0.000000|0.000000|0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetDynamicObjectRigidBodyText(&physics, id, c.text), c.ok);
        // Read back after refusals too, so a text applied only in part would show.
        EXPECT_EQ(GetDynamicObjectRigidBodyText(&physics, id), c.after);
    }
}

TEST_F(DynamicObjectText, ColliderSetter) {
    struct Case {
        std::string_view name, text;
        bool ok;
        std::string_view after;
    };
    // These rows also build on each other, because a kind changes only the numbers it uses. The
    // sphere sets the radius to 0.3 and leaves the sizes at 0.5. The cylinder then sets the radius
    // to 0.25 and the middle size to 0.9, and its 7 is parsed but dropped. The box replaces all
    // three sizes, while 0.25 stays as the radius in every later row.
    const Case cases[] = {
        {"sphere takes its radius from the second piece", "sphere|0.3|0|0", true,
         "sphere|0.500000|0.500000|0.500000|0.300000"},
        {"two pieces are too few", "sphere|0.3", false, "sphere|0.500000|0.500000|0.500000|0.300000"},
        {"the kind is compared exactly", "Box|1|1|1", false, "sphere|0.500000|0.500000|0.500000|0.300000"},
        {"an unused piece must still parse", "cylinder|0.25|0.9|x", false,
         "sphere|0.500000|0.500000|0.500000|0.300000"},
        {"cylinder: radius and half height", "cylinder|0.25|0.9|7", true,
         "cylinder|0.500000|0.900000|0.500000|0.250000"},
        {"box sizes are raised to 0.001", "box|1|-2|0", true, "box|1.000000|0.001000|0.001000|0.250000"},
        {"wedge", "wedge|1|2|3", true, "wedge|1.000000|2.000000|3.000000|0.250000"},
        {"plane", "plane|4|0.1|4", true, "plane|4.000000|0.100000|4.000000|0.250000"},
        {"meshproxybox", "meshproxybox|1|1|1", true, "meshproxybox|1.000000|1.000000|1.000000|0.250000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetDynamicObjectColliderText(&physics, id, c.text), c.ok);
        EXPECT_EQ(GetDynamicObjectColliderText(&physics, id), c.after);
    }
    // A kind number outside the six reads as a box.
    DynamicBodyDesc odd = Desc();
    // The text setter takes kinds by name, so a number without a name has to go in through the
    // description.
    odd.colliderKind = static_cast<ColliderKind>(9);
    ASSERT_TRUE(physics.SetBodyDesc(EntityIdFromU64(static_cast<uint64_t>(id)), odd));
    EXPECT_EQ(GetDynamicObjectColliderText(&physics, id).substr(0, 4), "box|");
}

TEST_F(DynamicObjectText, CollisionFilterSetter) {
    struct Case {
        std::string_view name, text;
        bool ok;
        std::string_view after;
    };
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1. The sign is judged on the whole number,
    // since -1 cut to 32 bits would pass as 4294967295. That largest value itself is accepted, as
    // is a mask of 0, and the third piece is ignored.
    const Case cases[] = {
        {"the low 32 bits are stored", "4294967297|15", true, "1|15"},
        {"a negative layer fails", "-1|15", false, "1|15"},
        {"a negative mask fails", "2|-1", false, "1|15"},
        {"one piece is too few", "2", false, "1|15"},
        {"not an integer", "2|1.5", false, "1|15"},
        {"the largest unsigned values", "4294967295|0|9", true, "4294967295|0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetDynamicObjectCollisionFilterText(&physics, id, c.text), c.ok);
        EXPECT_EQ(GetDynamicObjectCollisionFilterText(&physics, id), c.after);
    }
}

// Both ids lie above 32 bits, 2^32 + 1 and 2 * 2^32 + 2, so a shortened id would show in the
// texts. The fractions are exact in binary and print without rounding.
DynamicContactEvent ExampleEvent() {
    return DynamicContactEvent{.phase = 0,
                               .self = EntityIdFromU64(4294967297u),
                               .other = EntityIdFromU64(8589934594u),
                               .normal = {0, 1, 0},
                               .position = {2.5f, 0, -1},
                               .relativeSpeed = 3.25f};
}

TEST(ContactEventText, PackedAndJsonTexts) {
    EXPECT_EQ(FormatContactEventPacked(ExampleEvent()),
              "collisionEnter|4294967297|8589934594|0.000000|1.000000|0.000000|2.500000|0.000000|-1.000000|3.250000");
    // The ids are bare JSON numbers, without quotes, and the floats have the same six decimals as
    // in the packed text.
    EXPECT_EQ(FormatContactEventJson(ExampleEvent()),
              R"({"type":"collisionEnter","selfId":4294967297,"otherId":8589934594,)"
              R"("normal":{"x":0.000000,"y":1.000000,"z":0.000000},)"
              R"("position":{"x":2.500000,"y":0.000000,"z":-1.000000},"relativeSpeed":3.250000})");

    struct Case {
        uint32_t phase;
        std::string_view type;
    };
    // Phase 7 stands for any unknown phase, which is written as an enter event.
    for (const Case& c :
         {Case{0, "collisionEnter"}, Case{1, "collisionStay"}, Case{2, "collisionExit"}, Case{7, "collisionEnter"}}) {
        DynamicContactEvent event = ExampleEvent();
        event.phase = c.phase;
        // The bar is part of the comparison, so a longer type word that only begins the same way
        // fails.
        EXPECT_EQ(FormatContactEventPacked(event).substr(0, c.type.size() + 1), std::string(c.type) + "|");
        EXPECT_EQ(nlohmann::json::parse(FormatContactEventJson(event))["type"], c.type);
    }
}

TEST(ContactEventText, JsonStaysValidWithNonFiniteNumbers) {
    DynamicContactEvent event = ExampleEvent();
    // A default id is written as 0 and not left out.
    event.other = EntityId{};
    event.normal = {std::numeric_limits<float>::quiet_NaN(), 1, 0};
    // The last value is close to the largest float but finite, so it must stay a number while both
    // infinities become null.
    event.position = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 3.4e38f};
    event.relativeSpeed = std::numeric_limits<float>::quiet_NaN();

    // JSON has no word for NaN or infinity; one written bare would make parse throw and fail the
    // test.
    const nlohmann::json json = nlohmann::json::parse(FormatContactEventJson(event));
    EXPECT_EQ(json["selfId"], 4294967297);
    EXPECT_EQ(json["otherId"], 0);
    EXPECT_TRUE(json["normal"]["x"].is_null());
    EXPECT_EQ(json["normal"]["y"], 1.0);
    EXPECT_TRUE(json["position"]["x"].is_null());
    EXPECT_TRUE(json["position"]["y"].is_null());
    // Floats of this size lie about 2e31 apart, so the stored value can differ from 3.4e38 by
    // about 1e31, well within the tolerance.
    EXPECT_NEAR(json["position"]["z"].get<double>(), 3.4e38, 1e32);
    EXPECT_TRUE(json["relativeSpeed"].is_null());

    // The packed text keeps the words "%f" writes.
    const std::string packed = FormatContactEventPacked(event);
    EXPECT_NE(packed.find("|nan|1.000000|"), std::string::npos) << packed;
    EXPECT_NE(packed.find("|inf|-inf|"), std::string::npos) << packed;
}

TEST(ContactEventText, PopsTakeTheOldestEventFirst) {
    // The phases 0, 1 and 2 mark the events' places. Packed and JSON pops alternate on this one
    // queue, which shows that each form removes the event it returns.
    std::vector<DynamicContactEvent> queue{ExampleEvent(), ExampleEvent(), ExampleEvent()};
    queue[1].phase = 1;
    queue[2].phase = 2;
    EXPECT_EQ(PopDynamicEventPacked(&queue).substr(0, 14), "collisionEnter");
    EXPECT_EQ(nlohmann::json::parse(PopDynamicEventJson(&queue))["type"], "collisionStay");
    EXPECT_EQ(PopDynamicEventPacked(&queue).substr(0, 13), "collisionExit");
    // An empty queue and a null one both give an empty text, so a caller can pop until nothing
    // comes back.
    EXPECT_EQ(PopDynamicEventPacked(&queue), "");
    EXPECT_EQ(PopDynamicEventJson(&queue), "");
    EXPECT_EQ(PopDynamicEventPacked(nullptr), "");
    EXPECT_EQ(PopDynamicEventJson(nullptr), "");
}

}  // namespace
}  // namespace BrackwenFrameWork
