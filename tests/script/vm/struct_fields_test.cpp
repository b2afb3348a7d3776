// A struct's fields live in one block kept in the order scripts see: these
// tests drive the block through its inline, scanned and bucket-searched sizes
// and check order, lookups and values against a plain model of that order.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"

namespace VantaHollow::Testing {
namespace {

using BrackwenScript::Script::Runtime::fnv1a64;
using BrackwenScript::Script::Runtime::SharedName;
using BrackwenScript::Script::Runtime::StructFieldMap;
using BrackwenScript::Script::Runtime::structFieldsEmplace;
using BrackwenScript::Script::Runtime::StructObject;
using BrackwenScript::Script::Runtime::Value;

// The order fields have always been walked in: by bucket (FNV-1a masked by a
// count that starts at 8 and doubles when one more field would exceed it),
// then by insertion.
class OrderModel {
public:
    void insert(const std::string& name) {
        if (std::find_if(fields_.begin(), fields_.end(), [&](const Entry& e) { return e.name == name; }) !=
            fields_.end()) {
            return;
        }
        if (fields_.size() + 1 > buckets_) buckets_ *= 2;
        fields_.push_back({name, next_++});
    }
    void erase(const std::string& name) {
        std::erase_if(fields_, [&](const Entry& e) { return e.name == name; });
    }
    std::vector<std::string> order() const {
        std::vector<Entry> sorted = fields_;
        std::sort(sorted.begin(), sorted.end(), [&](const Entry& a, const Entry& b) {
            const std::uint64_t ba = fnv1a64(a.name) & (buckets_ - 1);
            const std::uint64_t bb = fnv1a64(b.name) & (buckets_ - 1);
            return ba != bb ? ba < bb : a.sequence < b.sequence;
        });
        std::vector<std::string> names;
        for (const Entry& e : sorted) names.push_back(e.name);
        return names;
    }
    std::size_t buckets() const { return buckets_; }

private:
    struct Entry {
        std::string name;
        std::uint64_t sequence;
    };
    std::vector<Entry> fields_;
    std::size_t buckets_ = 8;
    std::uint64_t next_ = 0;
};

std::vector<std::string> walk(const StructFieldMap& fields) {
    std::vector<std::string> names;
    for (const auto& [name, value] : fields) {
        names.push_back(name);
        // Every value is its own name as a String: a field moved as bytes must
        // arrive whole, with its name.
        EXPECT_EQ(value.asString(), name.text());
    }
    return names;
}

void expectMatches(const StructFieldMap& fields, const OrderModel& model, const std::vector<std::string>& pool) {
    const std::vector<std::string> expected = model.order();
    ASSERT_EQ(walk(fields), expected);
    EXPECT_EQ(fields.bucketCount(), model.buckets());
    for (const std::string& name : pool) {
        const bool present = std::find(expected.begin(), expected.end(), name) != expected.end();
        const auto byText = fields.find(std::string_view(name));
        const auto byName = fields.find(SharedName(name));
        EXPECT_EQ(byText, byName) << name;
        EXPECT_EQ(byText != fields.end(), present) << name;
    }
}

TEST(StructFields, InsertsAndErasesKeepTheWalkOrderAndLookups) {
    std::vector<std::string> pool;
    for (int i = 0; i < 48; ++i) pool.push_back("f" + std::to_string(i * 7919 % 1000));
    std::mt19937 random(55);
    for (const std::size_t target : {1u, 2u, 3u, 8u, 9u, 17u, 40u}) {
        SCOPED_TRACE(target);
        StructFieldMap fields;
        OrderModel model;
        // Fill to the target, then erase and insert at random around it.
        for (int step = 0; step < 120; ++step) {
            const std::string& name = pool[random() % pool.size()];
            if (fields.size() < target && random() % 4 != 0) {
                structFieldsEmplace(fields, name, Value::fromString(name));
                model.insert(name);
            } else {
                const std::vector<std::string> before = model.order();
                const bool present = std::find(before.begin(), before.end(), name) != before.end();
                EXPECT_EQ(fields.erase(std::string_view(name)), present ? 1u : 0u);
                model.erase(name);
            }
        }
        expectMatches(fields, model, pool);

        // A copy walks alike; a moved-from map is empty and starts again at 8.
        const StructFieldMap copy = fields;
        expectMatches(copy, model, pool);
        StructFieldMap moved = std::move(fields);
        expectMatches(moved, model, pool);
        EXPECT_TRUE(fields.empty());  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(fields.bucketCount(), 8u);
    }
}

TEST(StructFields, NamesAreInternedOnce) {
    const std::string text = "speed";
    EXPECT_EQ(SharedName("speed").record(), SharedName(text).record());
    EXPECT_NE(SharedName("speed").record(), SharedName("Speed").record());
    EXPECT_EQ(SharedName().record(), SharedName("").record());
    EXPECT_EQ(SharedName("speed").hash(), fnv1a64("speed"));

    // Structs of one type share its name; their fields share theirs.
    StructObject a("Body");
    StructObject b(std::string("Body"));
    EXPECT_EQ(a.typeName, b.typeName);
    EXPECT_EQ(a.typeName, "Body");
    structFieldsEmplace(a.fields, "mass", Value::fromInt(1));
    structFieldsEmplace(b.fields, std::string("mass"), Value::fromInt(2));
    EXPECT_EQ(a.fields.begin()->first.record(), b.fields.begin()->first.record());
    EXPECT_EQ(StructObject().typeName, "");
}

// Breaking a cycle through the struct's own field drops the last share of
// the struct while its map is still at work: nothing of it may be read after.
TEST(StructFields, AFieldMayHoldTheLastShareOfItsOwnStruct) {
    for (const int extra : {0, 5}) {
        for (const bool byClear : {true, false}) {
            SCOPED_TRACE(std::to_string(extra) + (byClear ? " clear" : " erase"));
            auto object = std::make_shared<StructObject>("Node");
            for (int i = 0; i < extra; ++i) {
                structFieldsEmplace(object->fields, "f" + std::to_string(i), Value::fromString("payload"));
            }
            structFieldsEmplace(object->fields, "self", Value::fromStruct(object));
            StructObject* raw = object.get();
            const std::weak_ptr<StructObject> watch = object;
            object.reset();
            ASSERT_FALSE(watch.expired());
            if (byClear) {
                raw->fields.clear();
            } else {
                raw->fields.erase(raw->fields.find(std::string_view("self")));
            }
            EXPECT_TRUE(watch.expired());
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
