// Room made ahead for a known number of entries changes where their storage
// comes from, never the order a walk sees them in.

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

}  // namespace
