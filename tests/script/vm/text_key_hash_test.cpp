// A text used as a key is hashed once and the hash kept beside its bytes:
// whatever made the text (a constant, a sum, an append in place, a library
// call, a JSON document, a dictionary's key read back, a host), a lookup by it
// must hash it as its bytes hash and find what a lookup by those bytes finds,
// tables must keep the order they always had, and a text changed in place
// must never be looked up by the hash of its earlier bytes.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace Runtime = BrackwenScript::Script::Runtime;
using Runtime::DictKey;
using Runtime::DictMap;
using Runtime::ScalarKeyView;

// The texts every source makes: empty, held inline by a key, and longer.
const std::vector<std::string> kTexts = {
    "", "k", "item-42", "exactly-sixteen!", "player-inventory-slot-key-1234", std::string(70, 'z')};

// Builds the body of a program's function `make`, which returns the text
// given its two halves.
using MakeText = std::function<void(FunctionBuilder&, const std::string&, const std::string&)>;

struct Source {
    std::string_view name;
    // Whether the texts it makes keep their hash.
    bool keeps;
    MakeText program;
    // For texts a host makes: the value itself.
    std::function<Value(const std::string&)> host;
};

std::vector<Source> sources() {
    const auto byProgram = [](std::string_view name, bool keeps, MakeText program) {
        return Source{name, keeps, std::move(program), nullptr};
    };
    using S = const std::string&;
    return {
        byProgram("constant", true, [](FunctionBuilder& f, S a, S b) { f.pushString(a + b).ret(); }),
        byProgram("sum of two constants", true,
                  [](FunctionBuilder& f, S a, S b) { f.pushString(a).pushString(b).add().ret(); }),
        // A fresh text only its local holds is appended to where it stands.
        byProgram("appended in place", true,
                  [](FunctionBuilder& f, S a, S b) {
                      f.pushString(a).pushString("").add().storeLocal(0);
                      f.loadLocal(0).pushString(b).add().storeLocal(0).loadLocal(0).ret();
                  }),
        byProgram(
            "str.concat", true,
            [](FunctionBuilder& f, S a, S b) { f.pushString(a).pushString(b).callHost("str", "concat", 2).ret(); }),
        byProgram(
            "str.trim", true,
            [](FunctionBuilder& f, S a, S b) { f.pushString(" " + a + b + "\t").callHost("str", "trim", 1).ret(); }),
        // JSON's texts are its own shared strings: hashed for each use.
        byProgram("json.parse", false,
                  [](FunctionBuilder& f, S a, S b) {
                      f.pushString("\"" + a + b + "\"").callHost("json", "parse", 1).callHost("json", "asString", 1);
                      f.ret();
                  }),
        byProgram("dictionary key read back", true,
                  [](FunctionBuilder& f, S a, S b) {
                      f.callHost("core", "newDict", 0).storeLocal(0);
                      f.loadLocal(0).pushString(a).pushString(b).add().pushInt(1).callHost("core", "dictSet", 3).pop();
                      f.loadLocal(0).callHost("core", "dictKeysSnapshot", 1).pushInt(0);
                      f.callHost("core", "arrayGet", 2).ret();
                  }),
        Source{"host's shared string", false, nullptr,
               [](S t) { return Value::fromSharedString(std::make_shared<std::string>(t)); }},
        Source{"host's text borrowed", false, nullptr,
               [](S t) {
                   // Kept as long as the process: the value holds no share.
                   static std::deque<std::string> lent;
                   std::string* text = &lent.emplace_back(t);
                   return Value::fromSharedString(std::shared_ptr<std::string>(std::shared_ptr<void>(), text));
               }},
        Source{"host's text sharing a kept text's block", false, nullptr,
               [](S t) {
                   // The share's count is a text block's, its text another.
                   static std::deque<std::string> lent;
                   std::string* text = &lent.emplace_back(t);
                   const Value owner = Value::fromString("owner of " + t);
                   return Value::fromSharedString(std::shared_ptr<std::string>(owner.asSharedString(), text));
               }},
    };
}

Value made(VirtualMachine& vm, const Source& source, const std::string& text) {
    if (source.host) return source.host(text);
    ProgramBuilder b;
    source.program(b.function("make", 0, 1), text.substr(0, text.size() / 2), text.substr(text.size() / 2));
    const BytecodeProgram program = b.load();
    return vm.callFunction(program, "make", {});
}

DictMap tableOf(const std::vector<std::string>& texts) {
    DictMap map;
    Runtime::initDictMap(map);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Runtime::dictFindOrInsert(map, DictKey::fromString(texts[i])).first->second =
            Value::fromInt(static_cast<std::int64_t>(i));
    }
    return map;
}

TEST(TextKeyHash, TextsFromEverySourceHashAsTheirBytesAndAreFound) {
    VirtualMachine vm;
    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
    // Past 8 entries, so that lookups hash (a smaller table compares short
    // texts outright).
    std::vector<std::string> stored = kTexts;
    for (int i = 0; i < 40; ++i) stored.push_back("other-" + std::to_string(i));
    const DictMap byBytes = tableOf(stored);
    ASSERT_GT(byBytes.bucketCount(), Runtime::kHashTableInitialBuckets);

    for (const Source& source : sources()) {
        for (std::size_t i = 0; i < kTexts.size(); ++i) {
            const std::string& text = kTexts[i];
            SCOPED_TRACE(std::string(source.name) + ": \"" + text + "\"");
            const Value value = made(vm, source, text);
            ASSERT_TRUE(value.is(ValueKind::String));
            ASSERT_EQ(value.asString(), text);
            EXPECT_EQ(value.textKeyHash() != nullptr, source.keeps);
            EXPECT_EQ(value.textKeyHashPastText(), value.textKeyHash());

            const std::uint64_t bytesHash = Runtime::fnv1a64(text);
            const ScalarKeyView view = *ScalarKeyView::of(value);
            EXPECT_EQ(view.textHash, value.textKeyHash());
            // The first hash computes (and keeps), the second reads back.
            EXPECT_EQ(Runtime::hashDictKey(view), bytesHash);
            EXPECT_EQ(Runtime::hashDictKey(view), bytesHash);
            EXPECT_EQ(Runtime::hashDictKey(view), Runtime::hashDictKey(DictKey::fromString(text)));
            if (const Runtime::TextKeyHash* kept = value.textKeyHash()) {
                EXPECT_EQ(kept->kept(), bytesHash);
                // A copy shares the text and so what it keeps.
                const Value copy = value;
                EXPECT_EQ(copy.textKeyHash(), kept);
            }

            const auto* entry = byBytes.findEntry(view);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->second.asInt(), static_cast<std::int64_t>(i));
            EXPECT_TRUE(byBytes.contains(view));
            DictMap fresh = tableOf(stored);
            const auto [it, inserted] = Runtime::dictFindOrInsert(fresh, view);
            EXPECT_FALSE(inserted);
            EXPECT_EQ(it->second.asInt(), static_cast<std::int64_t>(i));
        }
    }
}

// A table of at most 8 entries is one chain; a text that keeps its hash
// walks it by each key's first word (its kind, length and hash) and then
// its bytes. Every text is found exactly where its bytes are, beside keys
// of other kinds, texts of its length differing in one byte, the empty
// text and texts too long to be held in a key; a text whose kept hash is
// another text's (a collision, forced) finds that text's key by the hash
// alone and must still be told apart by its bytes.
TEST(TextKeyHash, SmallTablesFindTextsByTheHashTheyKeep) {
    const std::vector<std::string> stored = {
        "", "k", "item-42", "item-43", "exactly-sixteen!", "exactly-sixteen?", "player-inventory-slot-key-1234"};
    const std::vector<std::string> missing = {"item-44", "j", "exactly-sixteen.", "player-inventory-slot-key-1235",
                                              "item-4"};
    DictMap map = tableOf(stored);
    // Keys of other kinds in the chain too.
    Runtime::dictFindOrInsert(map, DictKey::fromInt(7)).first->second = Value::fromInt(70);
    ASSERT_EQ(map.size(), 8u);
    ASSERT_EQ(map.bucketCount(), Runtime::kHashTableInitialBuckets);

    struct Case {
        std::string_view name;
        // Hashed (and kept) before the lookup; else looked up unhashed.
        bool hashedFirst;
        // The kept hash replaced by this text's (a forced collision).
        std::optional<std::string> hashOf;
    };
    const Case cases[] = {
        {"kept hash", true, std::nullopt},
        {"no hash kept yet", false, std::nullopt},
        {"kept hash another stored text's", true, std::string("item-43")},
        {"kept hash another stored text's of another length", true, std::string("k")},
    };
    for (const Case& c : cases) {
        for (const bool present : {true, false}) {
            const std::vector<std::string>& texts = present ? stored : missing;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                SCOPED_TRACE(std::string(c.name) + ": \"" + texts[i] + "\"");
                // A fresh block each time: what a lookup keeps stays its own.
                const Value value = Value::fromOwnSum(texts[i], "");
                const Runtime::TextKeyHash* kept = value.textKeyHash();
                ASSERT_NE(kept, nullptr);
                const ScalarKeyView view = *ScalarKeyView::of(value);
                if (c.hashedFirst) Runtime::hashDictKey(view);
                if (c.hashOf) kept->keep(Runtime::fnv1a64(*c.hashOf));
                const auto* entry = map.findEntry(view);
                if (present && !(c.hashOf && *c.hashOf != texts[i])) {
                    ASSERT_NE(entry, nullptr);
                    EXPECT_EQ(entry->first.asString(), texts[i]);
                    EXPECT_EQ(entry->second.asInt(), static_cast<std::int64_t>(i));
                } else {
                    // A text never found by another's hash: missing, or
                    // found (unforced) by its own bytes.
                    EXPECT_TRUE(entry == nullptr || entry->first.asString() == texts[i]);
                    if (!present) {
                        EXPECT_EQ(entry, nullptr);
                    }
                }
                EXPECT_EQ(map.contains(view), entry != nullptr);
            }
        }
    }
}

// Entries inserted by texts that keep their hash (some hashed before, by a
// lookup) walk in the order entries inserted by the same bytes always had,
// through every growth of the table.
TEST(TextKeyHash, TablesKeepTheirOrder) {
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        texts.push_back(i % 3 == 0 ? "player-inventory-slot-key-" + std::to_string(i) : "k" + std::to_string(i));
    }
    for (const std::size_t count : {std::size_t{5}, std::size_t{9}, std::size_t{17}, std::size_t{300}}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        const std::vector<std::string> some(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(count));
        const DictMap byBytes = tableOf(some);
        std::vector<Value> values;
        for (const std::string& t : some) values.push_back(Value::fromString(t));
        DictMap byValues;
        Runtime::initDictMap(byValues);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i % 2 == 0) {
                // Hashed (and kept) by a lookup before the insert.
                EXPECT_FALSE(byValues.contains(*ScalarKeyView::of(values[i])));
            }
            Runtime::dictFindOrInsert(byValues, *ScalarKeyView::of(values[i])).first->second =
                Value::fromInt(static_cast<std::int64_t>(i));
        }
        ASSERT_EQ(byValues.size(), byBytes.size());
        auto a = byBytes.begin();
        for (auto b = byValues.begin(); b != byValues.end(); ++a, ++b) {
            EXPECT_EQ(a->first.asString(), b->first.asString());
            EXPECT_EQ(a->second.asInt(), b->second.asInt());
        }
    }
}

// Calls by id, as compiled scripts make them: the run loop then runs the
// container and string calls on its operand stack, holding no argument
// anywhere else, so a text the script holds alone is appended in place.
void callById(FunctionBuilder& f, std::string_view module, std::string_view function, std::uint32_t argCount) {
    const auto id = BrackwenScript::Script::VM::findHostFunctionId(module, function);
    ASSERT_TRUE(id.has_value()) << function;
    f.callHostId(id->moduleId, id->fnId, argCount);
}

// A text hashed as a key, then changed in place by the run loop (a sum
// stored back into the local that held the text, str.concat of a text only
// the stack holds, a sum in front of such a text), is looked up by its new
// bytes.
TEST(TextKeyHash, TextChangedInPlaceIsFoundByItsNewBytes) {
    struct Case {
        std::string_view name;
        // Puts "x" before the text in local 1 or after it.
        bool before;
        std::function<void(FunctionBuilder&)> change;
    };
    const Case cases[] = {
        {"s = s + x", false, [](FunctionBuilder& f) { f.loadLocal(1).pushString("x").add().storeLocal(1); }},
        {"str.concat", false,
         [](FunctionBuilder& f) {
             f.loadLocal(1).pushNil().storeLocal(1).pushString("x");
             callById(f, "str", "concat", 2);
             f.storeLocal(1);
         }},
        // The sum goes in front of a text only the stack holds.
        {"x + s", true,
         [](FunctionBuilder& f) { f.pushString("x").loadLocal(1).pushNil().storeLocal(1).add().storeLocal(1); }},
    };
    VirtualMachine vm;
    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
    // A small table (one chain, walked by the kept hash) and a large one.
    for (const int fillers : {3, 12}) {
        for (const Case& c : cases) {
            for (const std::string& start : kTexts) {
                const std::string grown = c.before ? "x" + start : start + "x";
                SCOPED_TRACE(std::string(c.name) + " with \"" + start + "\", " + std::to_string(fillers) + " fillers");
                // locals: 0 d, 1 s, 2 what s finds once grown, 3 the answer
                ProgramBuilder b;
                FunctionBuilder& f = b.function("main", 0, 4);
                callById(f, "core", "newDict", 0);
                f.storeLocal(0);
                const auto set = [&](const std::function<void()>& key, std::int64_t value) {
                    f.loadLocal(0);
                    key();
                    f.pushInt(value);
                    callById(f, "core", "dictSet", 3);
                    f.pop();
                };
                for (int i = 0; i < fillers; ++i) set([&] { f.pushString("filler-" + std::to_string(i)); }, i);
                set([&] { f.pushString(start); }, 100);
                set([&] { f.pushString(grown); }, 200);
                // A fresh text only s holds, hashed by a lookup.
                f.pushString(start).pushString("").add().storeLocal(1);
                f.loadLocal(0).loadLocal(1);
                callById(f, "core", "dictGet", 2);
                f.pop();
                c.change(f);
                f.loadLocal(0).loadLocal(1);
                callById(f, "core", "dictGet", 2);
                f.storeLocal(2);
                set([&] { f.loadLocal(1); }, 300);
                // [found, count, d[grown], d[start], s]
                callById(f, "core", "newArray", 0);
                f.storeLocal(3);
                const auto answer = [&](const std::function<void()>& push) {
                    f.loadLocal(3);
                    push();
                    callById(f, "core", "arrayPush", 2);
                    f.pop();
                };
                const auto get = [&](const std::string& key) {
                    f.loadLocal(0).pushString(key);
                    callById(f, "core", "dictGet", 2);
                };
                answer([&] { f.loadLocal(2); });
                answer([&] {
                    f.loadLocal(0);
                    callById(f, "core", "dictCount", 1);
                });
                answer([&] { get(grown); });
                answer([&] { get(start); });
                answer([&] { f.loadLocal(1); });
                f.loadLocal(3).ret();
                const BytecodeProgram program = b.load();

                const Value result = vm.callFunction(program, "main", {});
                ASSERT_TRUE(result.is(ValueKind::Array));
                std::string shown;
                for (const Value& v : result.asArray()->values()) shown += Runtime::valueToString(v) + " ";
                EXPECT_EQ(shown, "200 " + std::to_string(fillers + 2) + " 300 100 " + grown + " ");
            }
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
