// A struct's fields live in one block kept in the order scripts see: these
// tests drive the block through its inline, scanned and bucket-searched sizes
// and check order, lookups and values against a plain model of that order.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

using BrackwenScript::Script::Runtime::fnv1a64;
using BrackwenScript::Script::Runtime::SharedName;
using BrackwenScript::Script::Runtime::StructFieldMap;
using BrackwenScript::Script::Runtime::structFieldsEmplace;
using BrackwenScript::Script::Runtime::StructObject;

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
                const std::vector<std::string> before = model.order();
                const bool present = std::find(before.begin(), before.end(), name) != before.end();
                // By text (looked up first) or by the name's record (one pass
                // that finds the field or places the new one); a field that
                // exists keeps its value and the offered one is not taken.
                Value offered = Value::fromString(name);
                const auto [field, inserted] = random() % 2 == 0
                                                   ? structFieldsEmplace(fields, name, std::move(offered))
                                                   : structFieldsEmplace(fields, SharedName(name), std::move(offered));
                EXPECT_EQ(inserted, !present) << name;
                EXPECT_EQ(field->first.text(), name);
                if (present) {
                    EXPECT_EQ(offered.asString(), name);
                }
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

        // Fields kept on the heap share their place with the inline ones: a
        // cleared or assigned-over map holds only what it is given next.
        StructFieldMap reused = copy;
        reused.clear();
        structFieldsEmplace(reused, "again", Value::fromInt(1));
        ASSERT_EQ(reused.size(), 1u);
        EXPECT_EQ(reused.begin()->first.text(), "again");
        EXPECT_EQ(reused.find(std::string_view("again"))->second.asInt(), 1);
        reused = moved;
        expectMatches(reused, model, pool);
        reused = StructFieldMap();
        EXPECT_TRUE(reused.empty());
    }
}

// Offering a field that exists, at every size (inline, scanned, searched by
// bucket): the field is found, keeps its value and the offered one stays
// with the caller; a new name still goes to its place in walk order.
TEST(StructFields, OfferingAFieldThatExistsKeepsBoth) {
    for (const int count : {1, 2, 3, 7, 8, 9, 20}) {
        SCOPED_TRACE(count);
        StructFieldMap fields;
        OrderModel model;
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back("k" + std::to_string(i * 37 % 101));
            structFieldsEmplace(fields, SharedName(names.back()), Value::fromString(names.back()));
            model.insert(names.back());
        }
        for (const std::string& name : names) {
            Value offered = Value::fromString("offered");
            const auto [field, inserted] = structFieldsEmplace(fields, SharedName(name), std::move(offered));
            EXPECT_FALSE(inserted) << name;
            EXPECT_EQ(field->first.text(), name);
            EXPECT_EQ(offered.asString(), "offered");  // NOLINT(bugprone-use-after-move)
        }
        structFieldsEmplace(fields, SharedName("late"), Value::fromString("late"));
        model.insert("late");
        names.push_back("late");
        expectMatches(fields, model, names);
    }
}

// A field that goes last is placed there even when the block is full: the
// block grows (inline two to four, four to eight) and every field arrives
// whole, in the order tryEmplace would give. One that does not go last, or
// is a field already, is refused with its value untouched, full block or
// not.
TEST(StructFields, AFieldThatGoesLastGrowsAFullBlock) {
    // Buckets among 8: left 0, id 0, amount 1, op 2, val 4, a 4, b 5, status 7.
    const std::vector<std::string> names = {"left", "id", "amount", "op", "val", "a", "b", "status"};
    StructFieldMap fields;
    OrderModel model;
    for (const std::string& name : names) {
        Value given = Value::fromString(name);
        ASSERT_NE(fields.appendIfLastGrowing(SharedName(name), std::move(given)), nullptr) << name;
        model.insert(name);
        expectMatches(fields, model, names);
    }
    struct Refusal {
        std::size_t count;  // fields set first, from the list above
        const char* name;
    };
    const Refusal refusals[] = {
        {2, "left"},   // a field already, the inline two full
        {4, "op"},     // a field already, a full block of four
        {4, "kept"},   // bucket 1, before op
        {8, "right"},  // a ninth field needs more buckets
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        StructFieldMap some;
        OrderModel someModel;
        std::vector<std::string> pool(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(r.count));
        for (const std::string& name : pool) {
            (void)some.tryEmplace(SharedName(name), Value::fromString(name));
            someModel.insert(name);
        }
        Value offered = Value::fromString("offered");
        EXPECT_EQ(some.appendIfLastGrowing(SharedName(r.name), std::move(offered)), nullptr);
        EXPECT_EQ(offered.asString(), "offered");  // NOLINT(bugprone-use-after-move)
        expectMatches(some, someModel, pool);
    }
}

// A copy made as bytes from a map of scalars held inline is the map the
// copy constructor makes, and as independent of its shape: it grows onto the
// heap, takes new fields in walk order and changes values on its own.
TEST(StructFields, AScalarCopyIsAPlainCopy) {
    struct Case {
        std::string_view name;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one", {"kind"}},
        {"two", {"kind", "object"}},
        {"two, second bucket first", {"object", "kind"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StructFieldMap shape;
        OrderModel model;
        std::int64_t n = 0;
        for (const std::string& name : c.fields) {
            structFieldsEmplace(shape, name, Value::fromInt(++n));
            model.insert(name);
        }
        StructFieldMap copy(StructFieldMap::ScalarCopy{}, shape);
        StructFieldMap plain = shape;
        ASSERT_EQ(copy.size(), plain.size());
        EXPECT_EQ(copy.bucketCount(), plain.bucketCount());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(copy.at(static_cast<std::uint32_t>(i)).first, plain.at(static_cast<std::uint32_t>(i)).first);
            EXPECT_EQ(copy.at(static_cast<std::uint32_t>(i)).second.asInt(),
                      plain.at(static_cast<std::uint32_t>(i)).second.asInt());
        }
        for (const std::string name : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) {
            structFieldsEmplace(copy, name, Value::fromString(name));
            model.insert(name);
        }
        for (auto& [name, value] : copy) value = Value::fromString(name);
        std::vector<std::string> names;
        for (const auto& [name, value] : copy) {
            names.push_back(name);
            EXPECT_EQ(value.asString(), name.text());
        }
        EXPECT_EQ(names, model.order());
        EXPECT_EQ(shape.size(), c.fields.size());
        n = 0;
        for (const std::string& name : c.fields) EXPECT_EQ(shape.find(std::string_view(name))->second.asInt(), ++n);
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

// A map that goes away drops the share each of its fields holds, whether
// the fields sit inline or in a block on the heap, and a struct whose last
// share goes takes the structs only it held with it.
TEST(StructFields, DestroyingAMapDropsEveryShareItsFieldsHold) {
    for (const int count : {0, 1, 2, 3, 5, 9, 20}) {
        SCOPED_TRACE(count);
        auto held = std::make_shared<StructObject>("Held");
        const std::weak_ptr<StructObject> watch = held;
        long shares = 1;
        {
            StructFieldMap fields;
            for (int i = 0; i < count; ++i) {
                const bool share = i % 2 == 0;
                structFieldsEmplace(fields, "f" + std::to_string(i),
                                    share ? Value::fromStruct(held) : Value::fromString("text " + std::to_string(i)));
                shares += share ? 1 : 0;
            }
            EXPECT_EQ(watch.use_count(), shares);
        }
        EXPECT_EQ(watch.use_count(), 1);

        // A chain of structs, each held only by the field of the one before.
        auto head = std::make_shared<StructObject>("Link");
        std::vector<std::weak_ptr<StructObject>> links{head};
        StructObject* last = head.get();
        for (int i = 0; i < count; ++i) {
            auto next = std::make_shared<StructObject>("Link");
            links.push_back(next);
            for (int f = 0; f < i % 4; ++f)
                structFieldsEmplace(next->fields, "pad" + std::to_string(f), Value::fromInt(f));
            StructObject* raw = next.get();
            structFieldsEmplace(last->fields, "next", Value::fromStruct(std::move(next)));
            last = raw;
        }
        head.reset();
        for (const auto& link : links) EXPECT_TRUE(link.expired());
    }
}

// Each struct instruction remembers the slot where it last found its field.
// One instruction meeting structs of many shapes (the field at another slot,
// behind the bucket search, moved by a later insert, or missing) must still
// read and write the right field every time.
class StructFieldSites : public ::testing::Test {
protected:
    static std::shared_ptr<StructObject> shaped(const std::vector<std::string>& names) {
        auto object = std::make_shared<StructObject>("Shape");
        for (const std::string& name : names) {
            structFieldsEmplace(object->fields, name, Value::fromString(name + "!"));
        }
        return object;
    }
    static std::string textOf(const StructObject& object, std::string_view name) {
        const auto found = object.fields.find(name);
        return found == object.fields.end() ? "<none>" : found->second.asString();
    }

    StructFieldSites() {
        // get: the field straight from a local; fromArray: from an element
        // (a struct on the stack); set: writes it and returns nil.
        b.function("get", 1, 1).loadLocal(0).label("at").getField("x").ret();
        b.function("fromArray", 1, 1).loadLocal(0).pushInt(0).arrLoad().label("at").getField("x").ret();
        b.function("set", 2, 2).loadLocal(0).loadLocal(1).setField("x").pop().pushNil().ret();
        program = b.load();
    }

    std::vector<std::shared_ptr<StructObject>> shapes() const {
        std::vector<std::string> many;
        for (int i = 0; i < 20; ++i) many.push_back("m" + std::to_string(i));
        many.push_back("x");
        return {shaped({"x"}), shaped({"a", "b", "c", "x"}), shaped({"x", "a", "b", "c", "d"}), shaped(many),
                shaped({"y", "z"})};
    }

    ProgramBuilder b;
    BytecodeProgram program;
    VirtualMachine vm;
};

TEST_F(StructFieldSites, ReadsFindTheFieldOfEveryShape) {
    const auto all = shapes();
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(std::to_string(round) + " shape " + std::to_string(i));
            const Value instance = Value::fromStruct(all[i]);
            auto array = BrackwenScript::Script::Runtime::makeArrayObject();
            array->values() = {instance};
            const Value element = Value::fromArray(array);
            for (const char* function : {"get", "fromArray"}) {
                SCOPED_TRACE(function);
                const Value& arg = std::string_view(function) == "get" ? instance : element;
                if (all[i]->fields.find(std::string_view("x")) == all[i]->fields.end()) {
                    const auto error = vmErrorOf(vm, program, function, {arg});
                    ASSERT_TRUE(error.has_value());
                    EXPECT_EQ(error->message, "unknown struct field: x");
                    EXPECT_EQ(error->ip, b.addressOf(function, "at") + 5);
                } else {
                    EXPECT_EQ(vm.callFunction(program, function, {arg}).asString(), "x!");
                }
                EXPECT_TRUE(vm.valueStack.empty());
            }
        }
    }
    // A struct that grows between reads: its x moves to another slot.
    const auto growing = shaped({"x"});
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vm.callFunction(program, "get", {Value::fromStruct(growing)}).asString(), "x!");
        structFieldsEmplace(growing->fields, "g" + std::to_string(i), Value::fromString("g"));
    }
}

TEST_F(StructFieldSites, WritesLandOnTheirOwnFieldOrAddIt) {
    for (int round = 0; round < 2; ++round) {
        const auto all = shapes();
        for (std::size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(std::to_string(round) + " shape " + std::to_string(i));
            std::vector<std::string> before;
            for (const auto& field : all[i]->fields) before.push_back(field.first);
            const std::size_t count = all[i]->fields.size();
            const bool had = all[i]->fields.find(std::string_view("x")) != all[i]->fields.end();
            (void)vm.callFunction(program, "set", {Value::fromStruct(all[i]), Value::fromString("new")});
            EXPECT_EQ(textOf(*all[i], "x"), "new");
            EXPECT_EQ(all[i]->fields.size(), had ? count : count + 1);
            // Every other field kept its own value.
            for (const std::string& name : before) {
                if (name != "x") {
                    EXPECT_EQ(textOf(*all[i], name), name + "!") << name;
                }
            }
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
