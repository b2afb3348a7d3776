// Room made ahead for a known number of entries changes where their storage
// comes from, never the order a walk sees them in; nor does inserting a key
// known to be absent without looking it up.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"

namespace {

using namespace BrackwenScript::Script::Runtime;

std::vector<std::string> walk(const DictMap& map) {
    std::vector<std::string> order;
    for (const auto& [key, value] : map) {
        order.push_back(std::string(key.asString()) + "=" + std::to_string(value.asInt()));
    }
    return order;
}

TEST(DictReserve, ReservedRoomKeepsTheWalkOrder) {
    struct Case {
        const char* name;
        std::size_t before;    // entries inserted before the room is made
        std::size_t reserved;  // room asked for
        std::size_t after;     // entries inserted after
    };
    const Case cases[] = {
        {"room for exactly the entries that follow", 0, 7, 7},
        {"more room than entries", 0, 20, 3},
        {"less room than entries, so the table grows past it", 0, 4, 40},
        {"room asked for after inserts and an erase", 9, 12, 12},
        {"no room asked for", 0, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictMap plain;
        DictMap reserved;
        initDictMap(plain);
        initDictMap(reserved);
        auto insert = [](DictMap& map, std::size_t i) {
            dictFindOrInsert(map, DictKey::fromString("k" + std::to_string(i * 37 % 101))).first->second =
                Value::fromInt(static_cast<std::int64_t>(i));
        };
        for (std::size_t i = 0; i < c.before; ++i) {
            insert(plain, i);
            insert(reserved, i);
        }
        if (c.before > 0) {
            plain.erase(DictKey::fromString("k0"));
            reserved.erase(DictKey::fromString("k0"));
        }
        reserved.reserveEntries(c.reserved);
        for (std::size_t i = c.before; i < c.before + c.after; ++i) {
            insert(plain, i);
            insert(reserved, i);
        }
        EXPECT_EQ(walk(reserved), walk(plain));
        EXPECT_EQ(reserved.bucketCount(), plain.bucketCount());
    }
}

// Keys of either kind, Int keys as "#n".
std::vector<std::string> walkAnyKeys(const DictMap& map) {
    std::vector<std::string> order;
    for (const auto& [key, value] : map) {
        const std::string name =
            key.kind() == DictKeyKind::Int ? "#" + std::to_string(key.asInt()) : std::string(key.asString());
        order.push_back(name + "=" + std::to_string(value.asInt()));
    }
    return order;
}

TEST(DictReserve, AbsentKeysInsertedUnlookedGiveTryEmplacesTable) {
    struct Case {
        const char* name;
        std::size_t intsBefore;  // Int entries tryEmplace puts in first
        std::size_t texts;       // text entries then inserted, absent
        std::size_t ints;        // Int entries then inserted, absent
        bool reserve;            // room made for the absent ones first
    };
    const Case cases[] = {
        {"empty table, one entry", 0, 1, 0, false},
        {"the eight a small table holds", 0, 8, 0, true},
        {"nine: the small table spreads", 0, 9, 0, true},
        {"a hundred, growing as it goes", 0, 100, 0, false},
        {"a hundred with room made", 0, 100, 0, true},
        {"after Int entries that wait to be linked", 20, 30, 0, false},
        {"Int keys, which the index places", 0, 3, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictMap looked;
        DictMap unlooked;
        initDictMap(looked);
        initDictMap(unlooked);
        for (std::size_t i = 0; i < c.intsBefore; ++i) {
            const auto k = static_cast<std::int64_t>(i * 7);
            looked.tryEmplace(DictKey::fromInt(k), Value::fromInt(k));
            unlooked.tryEmplace(DictKey::fromInt(k), Value::fromInt(k));
        }
        if (c.reserve) {
            unlooked.reserveEntries(c.texts + c.ints);
        }
        std::vector<DictKey> keys;
        for (std::size_t i = 0; i < c.texts; ++i) {
            // Short names held in the key and long ones held apart.
            keys.push_back(DictKey::fromString((i % 3 == 0 ? "a long member name, " : "m") + std::to_string(i * 37)));
        }
        for (std::size_t i = 0; i < c.ints; ++i) {
            keys.push_back(DictKey::fromInt(static_cast<std::int64_t>(1000 + i * 3)));
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const Value value = Value::fromInt(static_cast<std::int64_t>(i));
            ASSERT_TRUE(looked.tryEmplace(keys[i], value).second);
            EXPECT_EQ(unlooked.emplaceAbsent(keys[i], value)->second.asInt(), static_cast<std::int64_t>(i));
        }
        EXPECT_EQ(walkAnyKeys(unlooked), walkAnyKeys(looked));
        EXPECT_EQ(unlooked.bucketCount(), looked.bucketCount());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto found = unlooked.find(keys[i]);
            ASSERT_NE(found, unlooked.end());
            EXPECT_EQ(found->second.asInt(), static_cast<std::int64_t>(i));
        }
    }
}

}  // namespace
