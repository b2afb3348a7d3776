// Script values: kinds and layout, typed access, sharing, copy/move/swap,
// reference chains, the valueless state, and the heap objects and tables the
// reference kinds point at.

#include "script/vm/value.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/heap_objects.h"
#include "script/vm/value_text.h"

namespace {

using namespace BrackwenScript::Script::Runtime;

// The strings come in by value and are moved into the object. Members other than the two names
// keep their defaults.
Value makeEnum(std::string type, std::string caseName) {
    auto e = std::make_shared<EnumValue>();
    e->typeName = std::move(type);
    e->caseName = std::move(caseName);
    return Value::fromEnum(std::move(e));
}

// The index is stored without a check against any program, so the result is fit for holding and
// reading back, which is all these tests do with it.
Value makeFunction(std::uint32_t index) {
    auto f = std::make_shared<FunctionObject>();
    f->functionIndex = index;
    f->isVmFunction = true;
    return Value::fromFunction(std::move(f));
}

// The expected kinds are written as plain numbers rather than enumerators, so reordering ValueKind
// fails here instead of passing unnoticed.
TEST(Value, KindNumbersAreFixed) {
    struct Case {
        std::string_view name;
        Value value;
        int kind;
    };
    // A Ref holds the address of its target, so the target has to be declared before the table and
    // outlive it.
    Value target = Value::fromInt(1);
    const Case cases[] = {
        {"default", Value(), 0},
        {"bool", Value::fromBool(true), 1},
        {"int", Value::fromInt(-3), 2},
        {"float", Value::fromFloat(0.5), 3},
        {"string", Value::fromString("s"), 4},
        {"enum", makeEnum("E", "A"), 5},
        {"struct", Value::fromStruct(std::make_shared<StructObject>("P")), 6},
        {"array", Value::fromArray(makeArrayObject()), 7},
        {"set", Value::fromSet(std::make_shared<SetObject>()), 8},
        {"dict", Value::fromDict(makeDictObject()), 9},
        {"queue", Value::fromQueue(std::make_shared<QueueObject>()), 10},
        {"function", makeFunction(0), 11},
        {"closure", Value::fromClosure(std::make_shared<ClosureObject>()), 12},
        {"ref", Value::fromRef(&target), 13},
    };
    // hasNullReference must be false for Nil and the scalars too, not just for kinds that hold a
    // live object.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(c.value.kind()), c.kind);
        EXPECT_FALSE(c.value.hasNullReference());
    }
}

// Compiled code reads the kind byte and the Int/Float payloads in place.
TEST(Value, LayoutIsFixedAndZeroIsNil) {
    static_assert(!std::is_constructible_v<Value, int>, "Value(0) must not make a null Ref");
    // std::vector moves its elements on growth only when the move cannot throw. Otherwise it would
    // copy each Value and touch every share count.
    static_assert(std::is_nothrow_move_constructible_v<Value>);

    // Every byte is checked, any padding included, so a block of memory filled with zeros has the
    // same bytes as a Nil.
    const Value nil;
    unsigned char bytes[sizeof(Value)];
    // Bytes are only read out. The copy takes no share in anything, so the array must never be
    // treated as a Value of its own.
    std::memcpy(bytes, static_cast<const void*>(&nil), sizeof(Value));
    for (unsigned char b : bytes) {
        EXPECT_EQ(b, 0);
    }

    // The number needs more than 32 bits, so a payload cut to its low half would not compare
    // equal.
    const Value i = Value::fromInt(-1234567890123LL);
    std::memcpy(bytes, static_cast<const void*>(&i), sizeof(Value));
    std::int64_t readInt;
    // The payload is copied out rather than read through a cast pointer, which would break the
    // aliasing rules and could be misaligned in a byte array.
    std::memcpy(&readInt, bytes + Value::kIntOffset, sizeof(readInt));
    EXPECT_EQ(bytes[Value::kKindOffset], 2);
    EXPECT_EQ(readInt, -1234567890123LL);

    // 2.75 has an exact binary form, so comparing the doubles for equality is sound.
    const Value f = Value::fromFloat(2.75);
    std::memcpy(bytes, static_cast<const void*>(&f), sizeof(Value));
    double readFloat;
    std::memcpy(&readFloat, bytes + Value::kFloatOffset, sizeof(readFloat));
    EXPECT_EQ(bytes[Value::kKindOffset], 3);
    EXPECT_EQ(readFloat, 2.75);

    // 255 lies well clear of the kinds 0 to 13 pinned above, so a test of the kind byte alone
    // tells a valueless value from the rest.
    const Value v = Value::makeValueless();
    std::memcpy(bytes, static_cast<const void*>(&v), sizeof(Value));
    EXPECT_EQ(bytes[Value::kKindOffset], 255);
}

TEST(Value, TypedAccessReturnsPayload) {
    EXPECT_TRUE(Value::fromBool(true).asBool());
    // The smallest Int has to come back whole, which leaves no bit of the payload free for a tag.
    EXPECT_EQ(Value::fromInt(INT64_MIN).asInt(), INT64_MIN);
    EXPECT_EQ(Value::fromFloat(-0.25).asFloat(), -0.25);
    // The explicit length 3 is needed on both sides: built from the bare literal, the string would
    // end at the zero byte and hold just "a".
    EXPECT_EQ(Value::fromString(std::string("a\0b", 3)).asString(), std::string("a\0b", 3));
    Value target;
    // asRef gives back the stored pointer itself and does not follow it. Following is the work of
    // derefValue.
    EXPECT_EQ(Value::fromRef(&target).asRef(), &target);
    EXPECT_EQ(makeFunction(7).asFunction()->functionIndex, 7u);
}

TEST(Value, WrongKindAccessRaisesBadVariantAccess) {
    struct Case {
        std::string_view name;
        Value value;
        std::function<void(const Value&)> access;
    };
    // The move leaves a value of kind String with no string behind it. It must come before the
    // table, which copies that state into its own entry.
    Value moved = Value::fromString("gone");
    Value taker(std::move(moved));
    // Int and Float do not convert into each other on access. A matching kind is not enough
    // either: a String with an empty reference raises as well.
    const Case cases[] = {
        {"asString on Int", Value::fromInt(1), [](const Value& v) { (void)v.asString(); }},
        {"asInt on Float", Value::fromFloat(1.0), [](const Value& v) { (void)v.asInt(); }},
        {"asFloat on Int", Value::fromInt(1), [](const Value& v) { (void)v.asFloat(); }},
        {"asBool on Nil", Value(), [](const Value& v) { (void)v.asBool(); }},
        {"asArray on Dict", Value::fromDict(makeDictObject()), [](const Value& v) { (void)v.asArray(); }},
        {"asRef on Int", Value::fromInt(1), [](const Value& v) { (void)v.asRef(); }},
        {"asString on an empty String reference", moved, [](const Value& v) { (void)v.asString(); }},
        {"asInt on valueless", Value::makeValueless(), [](const Value& v) { (void)v.asInt(); }},
        {"asNil-kind Struct on valueless", Value::makeValueless(), [](const Value& v) { (void)v.asStruct(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The failure line is reached only when the access returns normally. An exception of
        // another type passes this handler and fails the test in the framework.
        try {
            c.access(c.value);
            ADD_FAILURE() << "no exception";
        } catch (const std::bad_variant_access& e) {
            // The wording matters as well as the type: the TopBranch tests compare whole outcomes
            // that contain this text.
            EXPECT_STREQ(e.what(), "bad variant access");
        }
    }
}

TEST(Value, CopiesShareTheObject) {
    Value a = Value::fromArray(makeArrayObject());
    Value b = a;
    // The element is pushed through b and read through a, which works only if copying the Value
    // shared the array instead of cloning it.
    b.asArray()->values().push_back(Value::fromInt(5));
    ASSERT_EQ(a.asArray()->size(), 1u);
    EXPECT_EQ(a.asArray()->values()[0].asInt(), 5);
    // The count is 2, for a and b, only because asArray hands out a reference. A shared_ptr
    // returned by value would count itself and make it 3.
    EXPECT_EQ(a.asArray().use_count(), 2);
}

TEST(Value, MoveLeavesKindWithEmptyReference) {
    Value a = Value::fromArray(makeArrayObject());
    Value b(std::move(a));
    EXPECT_EQ(a.kind(), ValueKind::Array);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(a.hasNullReference());
    // Turning a value into text has to cope with an empty reference, since a moved-from value
    // keeps its kind and can still reach that code.
    EXPECT_EQ(valueToString(a), "<array:null>");
    EXPECT_FALSE(b.hasNullReference());

    Value s = Value::fromString("text");
    // Here the move is an assignment onto an existing Nil, where the array above was moved by
    // construction. Both must leave the source in the same state.
    Value t;
    t = std::move(s);
    EXPECT_EQ(s.kind(), ValueKind::String);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(s.hasNullReference());
    EXPECT_EQ(t.asString(), "text");

    // Scalars and Ref pointers are copied by a move.
    Value i = Value::fromInt(9);
    Value j(std::move(i));
    EXPECT_EQ(i.asInt(), 9);  // NOLINT(bugprone-use-after-move)
}

TEST(Value, AssignmentReleasesTheOldObject) {
    auto arr = makeArrayObject();
    // The weak pointer watches the array without owning it. If fromArray left arr holding its
    // share, the array would outlive the assignment below and the watch would not expire.
    std::weak_ptr<ArrayObject> watch = arr;
    Value v = Value::fromArray(std::move(arr));
    EXPECT_EQ(arr, nullptr);  // NOLINT(bugprone-use-after-move): fromArray takes the reference
    v = Value::fromInt(1);
    EXPECT_TRUE(watch.expired());

    Value self = Value::fromString("x");
    const Value& alias = self;
    // self is the only owner of its string, so an assignment that released the old share before
    // taking the new one would destroy the text it is about to keep.
    self = alias;
    EXPECT_EQ(self.asString(), "x");
    Value& same = self;
    self = std::move(same);
    EXPECT_EQ(self.asString(), "x");
}

// The assigned value lives inside the object that the assignment releases.
TEST(Value, AssigningAnElementOverItsOwnerIsSafe) {
    auto inner = makeArrayObject();
    inner->values().push_back(Value::fromString("kept"));
    auto outer = makeArrayObject();
    outer->values().push_back(Value::fromArray(inner));
    // With this share dropped, the outer array is the sole owner of the inner one, and the inner
    // one of the text.
    inner.reset();

    Value v = Value::fromArray(std::move(outer));
    // The right side is an element of the array that v alone owns. The new share must be taken
    // before the old one is released, or the source would be destroyed before it is read.
    v = v.asArray()->values()[0];
    ASSERT_EQ(v.kind(), ValueKind::Array);
    EXPECT_EQ(v.asArray()->values()[0].asString(), "kept");

    // The same hazard by move: the reference has to be out of the element before the array around
    // it is freed.
    v = std::move(v.asArray()->values()[0]);
    EXPECT_EQ(v.asString(), "kept");
}

// Copies, moves and releases of a reference kind take the same path for
// every kind: each kind's object must be counted, carried and destroyed as
// its own type, whichever way the share moves.
TEST(Value, EveryReferenceKindIsSharedMovedAndReleased) {
    // make builds a fresh value on each call and points the given weak pointer at the object
    // inside, so share counts can be read from outside the Value.
    struct Case {
        std::string_view name;
        std::function<Value(std::weak_ptr<void>&)> make;
    };
    // A weak_ptr<void> shares the control block of whatever it is assigned from, so one watch type
    // counts owners for every kind. It adds nothing to use_count itself.
    const auto observed = [](auto object) {
        return [object](std::weak_ptr<void>& watch) {
            auto made = object();
            watch = made;
            return Value(std::move(made));
        };
    };
    // Ref is left out, since it carries a bare pointer and has no share to count or release.
    const Case cases[] = {
        {"string", observed([] { return std::make_shared<std::string>(40, 's'); })},
        {"enum", observed([] {
             return std::make_shared<EnumValue>(EnumValue{"E", "A", false, {}});
         })},
        {"struct", observed([] { return std::make_shared<StructObject>("P"); })},
        {"array", observed([] { return makeArrayObject(); })},
        {"set", observed([] { return std::make_shared<SetObject>(); })},
        {"dict", observed([] { return makeDictObject(); })},
        {"queue", observed([] { return std::make_shared<QueueObject>(); })},
        {"function", observed([] { return std::make_shared<FunctionObject>(); })},
        {"closure", observed([] { return std::make_shared<ClosureObject>(); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::weak_ptr<void> watch;
        Value original = c.make(watch);
        const ValueKind kind = original.kind();
        Value copy = original;
        // The two owners are original and copy. The move that follows must hand a share over
        // without changing this number.
        EXPECT_EQ(watch.use_count(), 2);

        Value moved(std::move(original));
        EXPECT_EQ(original.kind(), kind);  // NOLINT(bugprone-use-after-move)
        EXPECT_TRUE(original.hasNullReference());
        EXPECT_EQ(watch.use_count(), 2);

        // Over a scalar, over a moved-from value, over another share.
        Value overInt = Value::fromInt(1);
        // The share travels from moved to overInt and back into original, which was empty since
        // the first move. The owners are then original and copy again.
        overInt = std::move(moved);
        original = std::move(overInt);
        EXPECT_EQ(original.kind(), kind);
        EXPECT_TRUE(overInt.hasNullReference());  // NOLINT(bugprone-use-after-move)
        std::weak_ptr<void> otherWatch;
        Value other = c.make(otherWatch);
        // Two things happen in one assignment: other lets go of its own object, whose watch
        // expires, and takes a third share in the first one beside original and copy.
        other = copy;
        EXPECT_TRUE(otherWatch.expired());
        EXPECT_EQ(watch.use_count(), 3);

        copy = Value::fromInt(2);
        other = Value();
        // Only original is left as an owner, so overwriting it with a scalar must destroy the
        // object.
        EXPECT_EQ(watch.use_count(), 1);
        original = Value::fromBool(true);
        EXPECT_TRUE(watch.expired());
        // Dropping a moved-from value releases nothing twice.
        overInt = Value();
        moved = Value::fromInt(3);
    }
}

// A share taken into a value that was the last owner of the share's holder.
TEST(Value, MovingAFieldOverTheStructThatHoldsItIsSafe) {
    const SharedName next("next");
    auto inner = std::make_shared<StructObject>("Node");
    inner->fields.tryEmplace(next, Value::fromString(std::string(64, 'k')));
    std::weak_ptr<StructObject> innerWatch = inner;
    auto outer = std::make_shared<StructObject>("Node");
    // inner is moved into the field, so the outer struct holds the only share of it and the
    // watches show exactly when each struct goes.
    outer->fields.tryEmplace(next, Value::fromStruct(std::move(inner)));
    std::weak_ptr<StructObject> outerWatch = outer;

    Value v = Value::fromStruct(std::move(outer));
    // The source field belongs to the struct that v is about to release. The outer struct must go
    // while the inner one survives, now owned by v directly.
    v = std::move(v.asStruct()->fields.find(next)->second);
    EXPECT_TRUE(outerWatch.expired());
    EXPECT_EQ(v.asStruct().get(), innerWatch.lock().get());

    // The same step by copy: the text gets a second owner first, then the struct holding the field
    // is freed and v is left as the only one.
    v = v.asStruct()->fields.find(next)->second;
    EXPECT_TRUE(innerWatch.expired());
    EXPECT_EQ(v.asString(), std::string(64, 'k'));
}

// A struct from the block pool whose last share goes lets go of what each
// field holds: a share held only there is freed, one held elsewhere too is
// left to its other holder, whatever the field count (inline, a block of
// four, of eight). While a second share is about, the struct stays whole;
// a weak one does not keep it.
TEST(Value, LastReleaseOfAPooledStructLetsGoOfEachField) {
    enum class Hold { Second, Weak, None };
    for (const int count : {1, 2, 3, 5, 8}) {
        for (const Hold hold : {Hold::None, Hold::Second, Hold::Weak}) {
            SCOPED_TRACE(std::to_string(count) + " fields, hold " + std::to_string(static_cast<int>(hold)));
            // alone has weak pointers to objects that only a field owns, so they expire with the
            // struct. sharedToo has real shares, so its objects must survive and merely lose one
            // owner.
            std::vector<std::weak_ptr<void>> alone;
            std::vector<std::shared_ptr<void>> sharedToo;
            auto made = makeStructObject(SharedName("Row"));
            for (int i = 0; i < count; ++i) {
                Value field;
                // Fields cycle through text, struct, shared array, Int and Nil. With 8 fields,
                // numbers 0, 1, 5 and 6 land in alone, 2 and 7 in sharedToo, 3 is an Int and 4
                // stays Nil.
                switch (i % 5) {
                    case 0: {
                        auto text = std::make_shared<std::string>("alone " + std::to_string(i));
                        alone.push_back(text);
                        field = Value::fromSharedString(std::move(text));
                        break;
                    }
                    case 1: {
                        auto node = makeStructObject(SharedName("Leaf"));
                        node->fields.tryEmplace(SharedName("v"), Value::fromInt(i));
                        alone.push_back(node);
                        field = Value::fromStruct(std::move(node));
                        break;
                    }
                    case 2: {
                        auto array = makeArrayObject();
                        sharedToo.push_back(array);
                        field = Value::fromArray(std::move(array));
                        break;
                    }
                    case 3:
                        field = Value::fromInt(i);
                        break;
                    default:
                        break;  // Nil
                }
                made->fields.tryEmplace(SharedName("f" + std::to_string(i)), std::move(field));
            }
            const std::weak_ptr<StructObject> watch = made;
            Value row = Value::fromStruct(std::move(made));
            // Unless the hold is Second this is a Nil, and clearing row below is already the last
            // release.
            Value second = hold == Hold::Second ? row : Value();
            std::weak_ptr<StructObject> weak = hold == Hold::Weak ? watch : std::weak_ptr<StructObject>();
            row = Value();
            for (const auto& w : alone) EXPECT_EQ(w.expired(), hold != Hold::Second);
            // A count of 2 is the vector and the field. It falls to 1 as soon as the struct has
            // let go, and no lower, which would mean a share released twice.
            for (const auto& s : sharedToo) EXPECT_EQ(s.use_count(), hold == Hold::Second ? 2 : 1);
            EXPECT_EQ(watch.expired(), hold != Hold::Second);
            // In the Second case this is the release that empties the struct. In the others it
            // changes nothing, and the checks below must still hold.
            second = Value();
            for (const auto& w : alone) EXPECT_TRUE(w.expired());
            for (const auto& s : sharedToo) EXPECT_EQ(s.use_count(), 1);
            EXPECT_TRUE(watch.expired());
        }
    }
}

// A release that went depth first all the way would overflow the machine
// stack on a long chain; every link must still be gone when it returns.
TEST(Value, ReleasingALongChainFreesEveryLink) {
    // Freed by plain recursion, 300000 links would nest as many destructor calls. At only 100
    // bytes a frame that is 30 MB, more than a usual thread stack.
    constexpr int kLinks = 300000;
    const SharedName next("next");
    struct Case {
        std::string_view name;
        // Takes the chain so far and returns a new head that owns it. The chain is passed by move
        // all the way, so no stray share keeps a link alive.
        std::function<Value(Value)> link;
    };
    const Case cases[] = {
        {"structs",
         [&](Value held) {
             auto node = std::make_shared<StructObject>("Node");
             node->fields.tryEmplace(next, std::move(held));
             return Value::fromStruct(std::move(node));
         }},
        {"structs from the block pool",
         [&](Value held) {
             auto node = makeStructObject(SharedName("Node"));
             node->fields.tryEmplace(next, std::move(held));
             return Value::fromStruct(std::move(node));
         }},
        {"structs from the block pool with a block of fields",
         [&](Value held) {
             auto node = makeStructObject(SharedName("Node"));
             // The link is one of three fields and the other two are Ints, so the release has to
             // pick the chain out from among plain values.
             node->fields.tryEmplace(SharedName("a"), Value::fromInt(1));
             node->fields.tryEmplace(next, std::move(held));
             node->fields.tryEmplace(SharedName("b"), Value::fromInt(2));
             return Value::fromStruct(std::move(node));
         }},
        {"arrays",
         [](Value held) {
             auto node = makeArrayObject();
             node->values().push_back(std::move(held));
             return Value::fromArray(std::move(node));
         }},
        {"structs and arrays in turn",
         [&](Value held) {
             // One call adds two objects, a struct and the array in its field, so this chain has
             // 600000 of them and alternates between the two kinds on the way down.
             auto node = std::make_shared<StructObject>("Node");
             auto box = makeArrayObject();
             box->values().push_back(std::move(held));
             node->fields.tryEmplace(next, Value::fromArray(std::move(box)));
             return Value::fromStruct(std::move(node));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto last = std::make_shared<std::string>("last");
        // The watched string sits at the innermost end, so its expiry shows that the release got
        // all the way through the chain.
        std::weak_ptr<std::string> watch = last;
        Value head = Value::fromSharedString(std::move(last));
        for (int i = 0; i < kLinks; ++i) {
            head = c.link(std::move(head));
        }
        // A second owner of a link halfway keeps the rest alive.
        Value middle = head;
        for (int i = 0; i < kLinks / 2; ++i) {
            // While head still owns the chain, stepping middle down frees nothing. The kind is
            // checked at every step because the mixed chain alternates.
            middle = middle.is(ValueKind::Struct) ? middle.asStruct()->fields.find(next)->second
                                                  : middle.asArray()->values()[0];
        }
        // The links above middle go here. The release must stop at middle, which has another
        // owner, and the string below it stays alive.
        head = Value();
        EXPECT_FALSE(watch.expired());
        middle = Value::fromInt(0);
        EXPECT_TRUE(watch.expired());
    }
}

TEST(Value, SwapExchangesKindAndPayload) {
    auto arr = makeArrayObject();
    arr->values().push_back(Value::fromInt(1));
    arr->values().push_back(Value::fromString("two"));
    // The two slots hold different kinds, so the kind has to travel with the payload, and the
    // string's share must change places without being lost.
    swapValues(arr->values()[0], arr->values()[1]);
    EXPECT_EQ(arr->values()[0].asString(), "two");
    EXPECT_EQ(arr->values()[1].asInt(), 1);
}

TEST(Value, DerefFollowsChainsUpToSixteenLinks) {
    Value end = Value::fromInt(42);
    // The vector gets its full size at once, because the Refs point at its elements and a later
    // growth would leave them dangling.
    std::vector<Value> chain(17);
    // chain[i] -> chain[i + 1]; the last one -> end.
    chain[16] = Value::fromRef(&end);
    for (int i = 15; i >= 0; --i) {
        chain[i] = Value::fromRef(&chain[i + 1]);
    }
    Value nullRef = Value::fromRef(nullptr);
    // Both are declared before either is assigned, as each needs the address of the other.
    Value loopA, loopB;
    loopA = Value::fromRef(&loopB);
    loopB = Value::fromRef(&loopA);

    struct Case {
        std::string_view name;
        Value* start;
        const Value* expected;
    };
    // From chain[1] the walk uses links 1 to 16 and arrives at the Int. From chain[0] sixteen hops
    // end on chain[16], itself still a Ref. In the loop of two, sixteen is an even number of hops,
    // so the walk ends where it began.
    const Case cases[] = {
        {"non-reference is itself", &end, &end},
        {"null pointer argument", nullptr, nullptr},
        {"null link returns that Ref", &nullRef, &nullRef},
        {"three links end at the Int", &chain[14], &end},
        {"sixteen links still reach the end", &chain[1], &end},
        {"seventeen links stop at a Ref", &chain[0], &chain[16]},
        {"a loop stops after sixteen hops", &loopA, &loopA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(derefValue(c.start), c.expected);
        // The const overload has to agree with the other one in every case, the null pointer
        // included.
        EXPECT_EQ(derefValue(static_cast<const Value*>(c.start)), c.expected);
    }
}

TEST(Value, ValuelessCopiesStayValueless) {
    Value v = Value::makeValueless();
    Value copy = v;
    Value moved(std::move(copy));
    // Unlike a moved-from reference kind, the source has no share to lose and simply stays
    // valueless. Assigning a normal value, as below, ends the state.
    EXPECT_TRUE(copy.isValueless());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(moved.isValueless());
    EXPECT_EQ(static_cast<int>(moved.kind()), 255);
    moved = Value::fromInt(3);
    EXPECT_EQ(moved.asInt(), 3);
}

TEST(HeapObjects, MakersGiveDistinctEmptyObjects) {
    auto a = makeArrayObject();
    auto b = makeArrayObject();
    // Each call must make an object of its own. A common empty one would let a push through one
    // script value show up in another.
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->size() == 0);
    auto d = makeDictObject();
    auto e = makeDictObject();
    EXPECT_NE(d, e);
    EXPECT_TRUE(d->map.empty());
    EXPECT_EQ(d->map.bucketCount(), 8u);
    // Arrays compare by identity here: two separate empty arrays differ, while a value equals
    // itself.
    EXPECT_FALSE(valuesEqual(Value::fromArray(a), Value::fromArray(b)));
    Value av = Value::fromArray(a);
    EXPECT_TRUE(valuesEqual(av, av));
}

TEST(HeapObjects, StructFieldEmplaceKeepsTheFirstValue) {
    StructObject s("P");
    auto [first, inserted] = structFieldsEmplace(s.fields, "x", Value::fromInt(1));
    EXPECT_TRUE(inserted);
    EXPECT_EQ(first->second.asInt(), 1);

    const Value copyForm = Value::fromInt(2);
    auto [again, insertedAgain] = structFieldsEmplace(s.fields, "x", copyForm);
    EXPECT_FALSE(insertedAgain);
    // A refused insert returns the entry already there, so callers can use the iterator without
    // looking at the flag.
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->second.asInt(), 1);

    // A refused value given by move stays with the caller.
    Value text = Value::fromString("kept");
    // The value may be moved from only once the name is known to be new. Moving it first would
    // leave text an empty reference, and the next access would raise.
    auto [third, insertedThird] = structFieldsEmplace(s.fields, "x", std::move(text));
    EXPECT_FALSE(insertedThird);
    EXPECT_EQ(text.asString(), "kept");  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(s.fields.size(), 1u);
}

// Names are copied out in iteration order, so a list taken earlier can still be compared after the
// map has changed.
std::vector<std::string> fieldOrder(const StructFieldMap& fields) {
    std::vector<std::string> names;
    for (const auto& f : fields) {
        names.push_back(f.first);
    }
    return names;
}

// There are 17 names on purpose of the tests below: the first 8 fill a table of 8 buckets without
// growth, and the 17th exceeds 16, which brings it to 32.
const std::vector<std::string> kFruit = {"apple",  "banana",   "cherry", "date",      "elder",     "fig",
                                         "grape",  "honeydew", "kiwi",   "lemon",     "mango",     "nectarine",
                                         "orange", "papaya",   "quince", "raspberry", "strawberry"};

// Scripts see this order (field listings, dictionary walks), so it is pinned:
// bucket (FNV-1a of the name masked by the bucket count) first, then insertion.
TEST(HeapObjects, FieldMapOrderIsPinnedAcrossGrowth) {
    StructFieldMap fields;
    for (std::size_t i = 0; i < 8; ++i) {
        structFieldsEmplace(fields, kFruit[i], Value::fromInt(static_cast<std::int64_t>(i)));
    }
    EXPECT_EQ(fields.bucketCount(), 8u);
    EXPECT_EQ(fieldOrder(fields),
              (std::vector<std::string>{"banana", "cherry", "grape", "honeydew", "date", "fig", "apple", "elder"}));

    for (std::size_t i = 8; i < kFruit.size(); ++i) {
        structFieldsEmplace(fields, kFruit[i], Value::fromInt(static_cast<std::int64_t>(i)));
    }
    EXPECT_EQ(fields.bucketCount(), 32u);
    // With 32 buckets the mask takes in more bits of each hash, so the order differs from the one
    // above even for the first eight names.
    EXPECT_EQ(fieldOrder(fields),
              (std::vector<std::string>{"raspberry", "nectarine", "orange", "quince", "banana", "grape", "lemon", "fig",
                                        "mango", "elder", "papaya", "cherry", "honeydew", "date", "kiwi", "strawberry",
                                        "apple"}));
    // Growth must carry each value along with its name, and lookup has to find every entry through
    // the new buckets.
    for (std::size_t i = 0; i < kFruit.size(); ++i) {
        auto it = fields.find(kFruit[i]);
        ASSERT_NE(it, fields.end());
        EXPECT_EQ(it->second.asInt(), static_cast<std::int64_t>(i));
    }
}

TEST(HeapObjects, TableGrowsAtLoadFactorOne) {
    auto dict = makeDictObject();
    for (std::int64_t i = 0; i < 8; ++i) {
        dictFindOrInsert(dict->map, DictKey::fromInt(i));
    }
    EXPECT_EQ(dict->map.bucketCount(), 8u);
    // Eight entries in eight buckets is still allowed. The ninth would pass a load of one, so the
    // table doubles to 16.
    dictFindOrInsert(dict->map, DictKey::fromInt(8));
    EXPECT_EQ(dict->map.bucketCount(), 16u);
    EXPECT_EQ(dict->map.size(), 9u);
}

TEST(HeapObjects, EraseCopyAndClearKeepTheTableConsistent) {
    StructFieldMap fields;
    for (const auto& name : kFruit) {
        structFieldsEmplace(fields, name, Value::fromString(name));
    }
    const std::vector<std::string> before = fieldOrder(fields);

    StructFieldMap copy = fields;
    // A copy must walk in the same order as its source, so a script cannot tell the two apart by
    // listing fields.
    EXPECT_EQ(fieldOrder(copy), before);

    EXPECT_EQ(fields.erase(std::string_view("kiwi")), 1u);
    // Erasing a name that is already gone is no error and reports 0 entries removed.
    EXPECT_EQ(fields.erase(std::string_view("kiwi")), 0u);
    // Erase every other entry through iterators while walking.
    std::size_t index = 0;
    for (auto it = fields.begin(); it != fields.end();) {
        // erase returns the iterator after the removed entry, so only the other branch steps
        // forward. Entries 0, 2, 4 and so on go, which leaves 8 of the 16.
        it = (index++ % 2 == 0) ? fields.erase(it) : std::next(it);
    }
    std::vector<std::string> expected;
    index = 0;
    for (const auto& name : before) {
        // The test for kiwi comes first so that the counter does not advance on it. The remaining
        // names are thus numbered as in the walk above, and the odd ones are the survivors.
        if (name != "kiwi" && index++ % 2 == 1) {
            expected.push_back(name);
        }
    }
    EXPECT_EQ(fieldOrder(fields), expected);
    EXPECT_EQ(fields.size(), expected.size());

    // The copy is independent.
    EXPECT_EQ(copy.size(), kFruit.size());
    EXPECT_EQ(copy.find(std::string_view("kiwi"))->second.asString(), "kiwi");

    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.begin(), copy.end());
    // clear drops the entries but keeps the 32 buckets, and the table must take new entries
    // straight away.
    EXPECT_EQ(copy.bucketCount(), 32u);
    structFieldsEmplace(copy, "again", Value());
    EXPECT_EQ(copy.size(), 1u);

    DictMap map;
    dictFindOrInsert(map, DictKey::fromInt(1));
    // Run on a map already in use, initDictMap leaves it empty with 8 buckets, the same state
    // makeDictObject starts from.
    initDictMap(map);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.bucketCount(), 8u);
}

}  // namespace
