#pragma once
// More programs of bench/compare-lua.sh, on dictionary and set keys: text
// keys of mixed lengths looked up from fresh texts, Int keys spread so
// that some fall below an index's modulus and some above, texts held in
// arrays and constant texts as keys; and many equal texts made one by one,
// kept in records and arrays and compared with ==. Written like the
// ones in vm_compare_programs.h; each Lua twin in bench/lua/compare/ has the
// same name and prints the same result.

#include <string>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// Pushes the text stems[k mod stemCount] + k, for the k on top of the stack
// (kept in local `k`), with the stems in local `stems`.
inline void stemmedName(FunctionBuilder& f, std::uint32_t stems, std::uint32_t k, std::uint32_t stemCount) {
    f.storeLocal(k).loadLocal(stems).loadLocal(k).pushInt(stemCount).mod().arrLoad();
    f.loadLocal(k).toString().add();
}

// An array of the given texts, into local `into`.
inline void textArray(FunctionBuilder& f, std::uint32_t into, std::initializer_list<const char*> texts) {
    callLibrary(f, "core", "newArray", 0).storeLocal(into);
    for (const char* text : texts) {
        f.loadLocal(into).pushString(text);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
}

// main(n): a symbol table of 500 names (one of five stems, then the number:
// 2 to 12 bytes) keyed to their number, and 4096 tokens naming them (each a
// text of its own, as a lexer makes them), looked up n times over. Returns
// the sum of the numbers found.
inline void addSymbols(ProgramBuilder& b) {
    // locals: 0 n, 1 table, 2 tokens, 3 i, 4 round, 5 sum, 6 names, 7 tokenCount, 8 stems, 9 k
    FunctionBuilder& f = b.function("main", 1, 10);
    f.pushInt(500).storeLocal(6).pushInt(4096).storeLocal(7);
    textArray(f, 8, {"x", "pos_", "width", "player_", "on_click_"});
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "names", 3, 0, 6, [&] {
        f.loadLocal(1).loadLocal(3);
        stemmedName(f, 8, 9, 5);
        f.loadLocal(3);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    filledArray(f, "tokens", 2, 3, 7, [&] {
        f.loadLocal(3).pushInt(7919).mulInt().pushInt(500).mod();
        stemmedName(f, 8, 9, 5);
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "rounds", 4, 0, 0, [&] {
        countedLoop(f, "lookups", 3, 0, 7, [&] {
            f.loadLocal(5).loadLocal(1).loadLocal(2).loadLocal(3).arrLoad();
            callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(5);
        });
    });
    f.loadLocal(5).ret();
}

// main(n): a set of 400 tags, "tag/<k>/v" (7 to 9 bytes) for even k and
// "category/item-<k>/v" (17 to 19) for odd, and 3000 queries naming tags
// below 800 (each a text of its own), asked n times over. Returns how many
// answers were yes.
inline void addTagSet(ProgramBuilder& b) {
    // locals: 0 n, 1 tags, 2 queries, 3 i, 4 round, 5 found, 6 tagCount, 7 queryCount, 8 stems, 9 k, 10 q
    FunctionBuilder& f = b.function("main", 1, 11);
    f.pushInt(400).storeLocal(6).pushInt(3000).storeLocal(7);
    textArray(f, 8, {"tag/", "category/item-"});
    callLibrary(f, "core", "setNew", 0).storeLocal(1);
    countedLoop(f, "tags", 3, 0, 6, [&] {
        f.loadLocal(1).loadLocal(3);
        stemmedName(f, 8, 9, 2);
        f.pushString("/v").add();
        callLibrary(f, "core", "setInsert", 2).pop();
    });
    filledArray(f, "queries", 2, 3, 7, [&] {
        f.loadLocal(3).pushInt(7919).mulInt().pushInt(800).mod();
        stemmedName(f, 8, 9, 2);
        f.pushString("/v").add();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "rounds", 4, 0, 0, [&] {
        countedLoop(f, "asks", 3, 0, 7, [&] {
            f.loadLocal(1).loadLocal(2).loadLocal(3).arrLoad();
            callLibrary(f, "core", "setContains", 2).jumpIfFalse("no");
            f.loadLocal(5).pushInt(1).addInt().storeLocal(5).label("no");
        });
    });
    f.loadLocal(5).ret();
}

// main(n): 3000 records (score) keyed by id k * 5 (ids up to 14995, about a
// quarter of them below the index's modulus), n lookups of id
// (i * 7919 mod 3000) * 5, each record read into a local and its score
// added. Returns the sum.
inline void addSparseIds(ProgramBuilder& b) {
    // locals: 0 n, 1 records, 2 i, 3 record, 4 sum, 5 count
    FunctionBuilder& f = b.function("main", 1, 6);
    f.pushInt(3000).storeLocal(5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 5, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(5).mulInt();
        f.newStruct("Entry").loadLocal(2).pushInt(13).mod().setField("score");
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "lookups", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(7919).mulInt().pushInt(3000).mod().pushInt(5).mulInt();
        callLibrary(f, "core", "dictGet", 2).storeLocal(3);
        f.loadLocal(4).loadLocal(3).getField("score").addInt().storeLocal(4);
    });
    f.loadLocal(4).ret();
}

// main(n): stock levels of 5000 items keyed by code k * 3; n orders for
// code (i * 104729 mod 7500) * 2, of which about a third name a stocked
// item: contains, then the level read and written back less one while it
// is above zero. Returns the levels summed, times 1000, plus the orders
// filled modulo 1000.
inline void addStockOrders(ProgramBuilder& b) {
    // locals: 0 n, 1 stock, 2 i, 3 code, 4 level, 5 filled, 6 count, 7 total
    FunctionBuilder& f = b.function("main", 1, 8);
    f.pushInt(5000).storeLocal(6);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 6, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(3).mulInt().pushInt(1000000);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "orders", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(104729).mulInt().pushInt(7500).mod().pushInt(2).mulInt().storeLocal(3);
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("skip");
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).storeLocal(4);
        f.loadLocal(4).pushInt(0).gtInt().jumpIfFalse("skip");
        f.loadLocal(1).loadLocal(3).loadLocal(4).pushInt(1).subInt();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.loadLocal(5).pushInt(1).addInt().storeLocal(5);
        f.label("skip");
    });
    f.pushInt(0).storeLocal(7);
    countedLoop(f, "sum", 2, 0, 6, [&] {
        f.loadLocal(7).loadLocal(1).loadLocal(2).pushInt(3).mulInt();
        callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(7);
    });
    f.loadLocal(7).pushInt(1000).mulInt().loadLocal(5).pushInt(1000).mod().addInt().ret();
}

// main(n): 3000 words (one of 400, "w<k>", each a text of its own, as a
// reader splits them) counted n times over in a table: a word there counts
// up by one, a new one starts at one. Returns the sum over the 400 words of
// count * (k + 1).
inline void addWordFreq(ProgramBuilder& b) {
    // locals: 0 n, 1 words, 2 counts, 3 i, 4 round, 5 word, 6 wordCount, 7 sum, 8 distinct, 9 k
    FunctionBuilder& f = b.function("main", 1, 10);
    f.pushInt(3000).storeLocal(6).pushInt(400).storeLocal(8);
    filledArray(f, "words", 1, 3, 6,
                [&] { f.pushString("w").loadLocal(3).pushInt(7919).mulInt().pushInt(400).mod().toString().add(); });
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    countedLoop(f, "round", 4, 0, 0, [&] {
        countedLoop(f, "each", 3, 0, 6, [&] {
            f.loadLocal(1).loadLocal(3).arrLoad().storeLocal(5);
            f.loadLocal(2).loadLocal(5);
            callLibrary(f, "core", "dictContains", 2).jumpIfFalse("fresh");
            f.loadLocal(2).loadLocal(5).loadLocal(2).loadLocal(5);
            callLibrary(f, "core", "dictGet", 2).pushInt(1).add();
            callLibrary(f, "core", "dictSet", 3).pop();
            f.jump("counted").label("fresh").loadLocal(2).loadLocal(5).pushInt(1);
            callLibrary(f, "core", "dictSet", 3).pop();
            f.label("counted");
        });
    });
    f.pushInt(0).storeLocal(7);
    countedLoop(f, "sum", 9, 0, 8, [&] {
        f.pushString("w").loadLocal(9).toString().add().storeLocal(5);
        f.loadLocal(7).loadLocal(9).pushInt(1).addInt().loadLocal(2).loadLocal(5);
        callLibrary(f, "core", "dictGet", 2).mul().add().storeLocal(7);
    });
    f.loadLocal(7).ret();
}

// main(n): 4000 purchases (a category, one of 60 names of 8 to 14 bytes,
// and an amount) added into Float totals by category, n times over.
// Returns the totals, each times its number plus one, summed and rounded
// down.
inline void addCategoryTotals(ProgramBuilder& b) {
    // locals: 0 n, 1 cats, 2 amounts, 3 totals, 4 i, 5 round, 6 count, 7 sum, 8 catCount, 9 cat
    FunctionBuilder& f = b.function("main", 1, 10);
    f.pushInt(4000).storeLocal(6).pushInt(60).storeLocal(8);
    filledArray(f, "cats", 1, 4, 6, [&] {
        f.pushString("category-").loadLocal(4).pushInt(104729).mulInt().pushInt(60).mod().toString().add();
    });
    filledArray(f, "amounts", 2, 4, 6, [&] { f.loadLocal(4).pushInt(97).mod().toFloat().pushFloat(0.25).mul(); });
    callLibrary(f, "core", "newDict", 0).storeLocal(3);
    countedLoop(f, "zero", 4, 0, 8, [&] {
        f.loadLocal(3).pushString("category-").loadLocal(4).toString().add().pushFloat(0.0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "round", 5, 0, 0, [&] {
        countedLoop(f, "each", 4, 0, 6, [&] {
            f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(9);
            f.loadLocal(3).loadLocal(9).loadLocal(2).loadLocal(4).arrLoad().loadLocal(3).loadLocal(9);
            callLibrary(f, "core", "dictGet", 2).add();
            callLibrary(f, "core", "dictSet", 3).pop();
        });
    });
    f.pushFloat(0.0).storeLocal(7);
    countedLoop(f, "sum", 4, 0, 8, [&] {
        f.pushString("category-").loadLocal(4).toString().add().storeLocal(9);
        f.loadLocal(7).loadLocal(4).pushInt(1).addInt().toFloat().loadLocal(3).loadLocal(9);
        callLibrary(f, "core", "dictGet", 2).mul().add().storeLocal(7);
    });
    f.loadLocal(7).toInt().ret();
}

// main(n): a palette of 200 colour names ("colour-<k>") keyed to packed
// RGB, and a picture of 5000 pixels naming them; n times over, the
// pixels' red, green and blue summed by shifts and masks. Returns the
// three sums, folded.
inline void addPaletteSums(ProgramBuilder& b) {
    // locals: 0 n, 1 palette, 2 pixels, 3 i, 4 round, 5 red, 6 green, 7 blue, 8 rgb, 9 count, 10 colours
    FunctionBuilder& f = b.function("main", 1, 11);
    f.pushInt(5000).storeLocal(9).pushInt(200).storeLocal(10);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "colours", 3, 0, 10, [&] {
        f.loadLocal(1).pushString("colour-").loadLocal(3).toString().add();
        f.loadLocal(3).pushInt(2654435761).mulInt().pushInt(16777215).bitAnd();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    filledArray(f, "pixels", 2, 3, 9, [&] {
        f.pushString("colour-").loadLocal(3).pushInt(7919).mulInt().pushInt(200).mod().toString().add();
    });
    f.pushInt(0).storeLocal(5).pushInt(0).storeLocal(6).pushInt(0).storeLocal(7);
    countedLoop(f, "round", 4, 0, 0, [&] {
        countedLoop(f, "each", 3, 0, 9, [&] {
            f.loadLocal(1).loadLocal(2).loadLocal(3).arrLoad();
            callLibrary(f, "core", "dictGet", 2).unwrap().storeLocal(8);
            f.loadLocal(5).loadLocal(8).pushInt(16).shr().addInt().storeLocal(5);
            f.loadLocal(6).loadLocal(8).pushInt(8).shr().pushInt(255).bitAnd().addInt().storeLocal(6);
            f.loadLocal(7).loadLocal(8).pushInt(255).bitAnd().addInt().storeLocal(7);
        });
    });
    f.loadLocal(5)
        .pushInt(1000003)
        .mulInt()
        .loadLocal(6)
        .addInt()
        .pushInt(1000003)
        .mulInt()
        .loadLocal(7)
        .addInt()
        .ret();
}

// main(n): n events, each counted under constant names in a table of
// statistics: one of four kinds by i mod 7, and the bytes it carried
// (16 times that). Returns the counts folded.
inline void addEventCounters(ProgramBuilder& b) {
    // locals: 0 n, 1 stats, 2 i, 3 kind
    FunctionBuilder& f = b.function("main", 1, 4);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    for (const char* name : {"clicks", "keys", "frames", "ticks", "bytes"}) {
        f.loadLocal(1).pushString(name).pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    const auto bump = [&](const char* name, const std::function<void()>& by) {
        f.loadLocal(1).pushString(name);
        by();
        f.loadLocal(1).pushString(name);
        callLibrary(f, "core", "dictGet", 2).add();
        callLibrary(f, "core", "dictSet", 3).pop();
    };
    countedLoop(f, "events", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7).mod().storeLocal(3);
        f.loadLocal(3).pushInt(0).eqInt().jumpIfFalse("notClick");
        bump("clicks", [&] { f.pushInt(1); });
        f.jump("counted").label("notClick").loadLocal(3).pushInt(3).ltInt().jumpIfFalse("notKey");
        bump("keys", [&] { f.pushInt(1); });
        f.jump("counted").label("notKey").loadLocal(3).pushInt(6).ltInt().jumpIfFalse("tick");
        bump("frames", [&] { f.pushInt(1); });
        f.jump("counted").label("tick");
        bump("ticks", [&] { f.pushInt(1); });
        f.label("counted");
        bump("bytes", [&] { f.loadLocal(3).pushInt(16).mulInt(); });
    });
    f.pushInt(0);
    for (const char* name : {"clicks", "keys", "frames", "ticks", "bytes"}) {
        f.pushInt(31).mulInt().loadLocal(1).pushString(name);
        callLibrary(f, "core", "dictGet", 2).add();
    }
    f.ret();
}

// main(n): settings read by constant names (Floats) in a loop of n steps
// that moves a point by the speed and gravity the settings give, bounded by
// the width and height. Returns the sum of the positions, rounded down.
inline void addSettingsReads(ProgramBuilder& b) {
    // locals: 0 n, 1 settings, 2 i, 3 x, 4 y, 5 sum
    FunctionBuilder& f = b.function("main", 1, 6);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    for (const auto& [name, v] : std::initializer_list<std::pair<const char*, double>>{
             {"speed", 1.5}, {"gravity", 0.25}, {"width", 640.0}, {"height", 480.0}}) {
        f.loadLocal(1).pushString(name).pushFloat(v);
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushFloat(0.0).storeLocal(3).pushFloat(0.0).storeLocal(4).pushFloat(0.0).storeLocal(5);
    countedLoop(f, "steps", 2, 0, 0, [&] {
        f.loadLocal(3).loadLocal(1).pushString("speed");
        callLibrary(f, "core", "dictGet", 2).add().storeLocal(3);
        f.loadLocal(4).loadLocal(1).pushString("gravity");
        callLibrary(f, "core", "dictGet", 2).add().storeLocal(4);
        f.loadLocal(3).loadLocal(1).pushString("width");
        callLibrary(f, "core", "dictGet", 2).sub().pushFloat(0.0).gt().jumpIfFalse("inX");
        f.loadLocal(3).loadLocal(1).pushString("width");
        callLibrary(f, "core", "dictGet", 2).sub().storeLocal(3);
        f.label("inX").loadLocal(4).loadLocal(1).pushString("height");
        callLibrary(f, "core", "dictGet", 2).sub().pushFloat(0.0).gt().jumpIfFalse("inY");
        f.pushFloat(0.0).storeLocal(4);
        f.label("inY").loadLocal(5).loadLocal(3).add().loadLocal(4).add().storeLocal(5);
    });
    f.loadLocal(5).toInt().ret();
}

// counts[key] = counts[key] + 1 where contains finds the key, else 1, with
// the dictionary and the key in locals (labels "first" and "counted").
inline void countKeyOnce(FunctionBuilder& f, std::uint32_t counts, std::uint32_t key) {
    f.loadLocal(counts).loadLocal(key);
    callLibrary(f, "core", "dictContains", 2).jumpIfFalse("first");
    f.loadLocal(counts).loadLocal(key).loadLocal(counts).loadLocal(key);
    callLibrary(f, "core", "dictGet", 2).unwrap().pushInt(1).addInt();
    callLibrary(f, "core", "dictSet", 3).pop();
    f.jump("counted").label("first").loadLocal(counts).loadLocal(key).pushInt(1);
    callLibrary(f, "core", "dictSet", 3).pop();
    f.label("counted");
}

// main(n) = tally(n): 200 topics "topic/<k>" made once into an array, then
// n mentions of topic (i * 7919 mod 200), each counted (contains, then the
// count read and written back plus one, or a first 1). Returns the counts
// weighted by k, times 1000, plus the number of topics.
inline void addTopicCounts(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("tally").ret();
    // locals: 0 n, 1 counts, 2 topics, 3 i, 4 topic, 5 total, 6 topicCount
    FunctionBuilder& f = b.function("tally", 1, 7);
    f.pushInt(200).storeLocal(6);
    filledArray(f, "topics", 2, 3, 6, [&] { f.pushString("topic/").loadLocal(3).toString().add(); });
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "mentions", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).pushInt(7919).mulInt().pushInt(200).mod().arrLoad().storeLocal(4);
        countKeyOnce(f, 1, 4);
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "weigh", 3, 0, 6, [&] {
        f.loadLocal(1).loadLocal(2).loadLocal(3).arrLoad();
        callLibrary(f, "core", "dictGet", 2).unwrap().loadLocal(3).mulInt().loadLocal(5).addInt().storeLocal(5);
    });
    f.loadLocal(5).pushInt(1000).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

// main(n) = visits(n): n visits of page id (i * 104729 mod 3001) * 7, each
// counted (contains, then the count read and written back plus one, or a
// first 1). Returns the counts weighted by k mod 10, times 1000, plus the
// number of pages.
inline void addPageVisits(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("visits").ret();
    // locals: 0 n, 1 seen, 2 i, 3 id, 4 total, 5 pages
    FunctionBuilder& f = b.function("visits", 1, 6);
    f.pushInt(3001).storeLocal(5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "visit", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(104729).mulInt().pushInt(3001).mod().pushInt(7).mulInt().storeLocal(3);
        countKeyOnce(f, 1, 3);
    });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "weigh", 2, 0, 5, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(7).mulInt();
        callLibrary(f, "core", "dictGet", 2).unwrap().loadLocal(2).pushInt(10).mod().mulInt();
        f.loadLocal(4).addInt().storeLocal(4);
    });
    f.loadLocal(4).pushInt(1000).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

// main(n) = fresh(n): 300 words "word<k>" made once into an array; n / 1000
// batches, each a new set taking 1000 words, word (b * 31 + j * 7919) mod
// 300 for batch b and step j, counting the words new to the set (the
// insert's answer). Returns the count.
inline void addFreshWords(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("fresh").ret();
    // locals: 0 n, 1 seen, 2 words, 3 batch, 4 j, 5 count, 6 wordCount, 7 batches, 8 batchSize
    FunctionBuilder& f = b.function("fresh", 1, 9);
    f.pushInt(300).storeLocal(6).pushInt(1000).storeLocal(8).loadLocal(0).pushInt(1000).div().storeLocal(7);
    filledArray(f, "words", 2, 4, 6, [&] { f.pushString("word").loadLocal(4).toString().add(); });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "batches", 3, 0, 7, [&] {
        callLibrary(f, "core", "setNew", 0).storeLocal(1);
        countedLoop(f, "steps", 4, 0, 8, [&] {
            f.loadLocal(1).loadLocal(2).loadLocal(3).pushInt(31).mulInt().loadLocal(4).pushInt(7919).mulInt().addInt();
            f.pushInt(300).mod().arrLoad();
            callLibrary(f, "core", "setInsert", 2).jumpIfFalse("seen");
            f.loadLocal(5).pushInt(1).addInt().storeLocal(5).label("seen");
        });
    });
    f.loadLocal(5).ret();
}

// main(n) = cycles(n): for each start below n, x = start, then x = (x * x +
// 1) mod 1009 until x repeats, the values met kept in a new set (contains,
// then insert). Returns the steps summed.
inline void addCycleSteps(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("cycles").ret();
    // locals: 0 n, 1 seen, 2 start, 3 x, 4 total
    FunctionBuilder& f = b.function("cycles", 1, 5);
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "starts", 2, 0, 0, [&] {
        callLibrary(f, "core", "setNew", 0).storeLocal(1);
        f.loadLocal(2).storeLocal(3);
        f.label("walk").loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "setContains", 2).jumpIfTrue("met");
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "setInsert", 2).pop();
        f.loadLocal(3).loadLocal(3).mulInt().pushInt(1).addInt().pushInt(1009).mod().storeLocal(3);
        f.loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("walk");
        f.label("met");
    });
    f.loadLocal(4).ret();
}

// main(n): n rows (status, amount) as a parser makes them: status
// "status-<k>" for k = i * 7919 mod 12, each a text of its own, amount
// i mod 100. Sums the amounts of the rows whose status equals "status-5"
// (made the same way) and counts the rows whose status differs from the row
// before's. Returns sum * 1000000 + changes.
inline void addStatusRows(ProgramBuilder& b) {
    // locals: 0 n, 1 rows, 2 i, 3 probe, 4 sum, 5 changes, 6 row
    FunctionBuilder& f = b.function("main", 1, 7);
    filledArray(f, "rows", 1, 2, 0, [&] {
        f.newStruct("Row").pushString("status-").loadLocal(2).pushInt(7919).mulInt().pushInt(12).mod();
        f.toString().add().setField("status").loadLocal(2).pushInt(100).mod().setField("amount");
    });
    f.pushString("status-").pushInt(5).toString().add().storeLocal(3);
    f.pushInt(0).storeLocal(4).pushInt(0).storeLocal(5);
    countedLoop(f, "scan", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).arrLoad().storeLocal(6);
        f.loadLocal(6).getField("status").loadLocal(3).eq().jumpIfFalse("other");
        f.loadLocal(4).loadLocal(6).getField("amount").addInt().storeLocal(4).label("other");
        f.loadLocal(2).pushInt(0).gtInt().jumpIfFalse("first");
        f.loadLocal(6).getField("status").loadLocal(1).loadLocal(2).pushInt(1).subInt().arrLoad().getField("status");
        f.neq().jumpIfFalse("same").loadLocal(5).pushInt(1).addInt().storeLocal(5).label("same").label("first");
    });
    f.loadLocal(4).pushInt(1000000).mulInt().loadLocal(5).addInt().ret();
}

// main(n): n tags "tag-<k>" for k = (i / 3) mod 40 (runs of three), each a
// text of its own made by str.concat and str.fromInt, in an array; counts
// the tags that differ from the one before and those equal to "tag-7" (made
// by Add). Returns changes * 100000 + matches.
inline void addTagRuns(ProgramBuilder& b) {
    // locals: 0 n, 1 tags, 2 i, 3 probe, 4 changes, 5 matches, 6 tag
    FunctionBuilder& f = b.function("main", 1, 7);
    filledArray(f, "tags", 1, 2, 0, [&] {
        f.pushString("tag-").loadLocal(2).pushInt(3).div().pushInt(40).mod();
        callLibrary(f, "str", "fromInt", 1);
        callLibrary(f, "str", "concat", 2);
    });
    f.pushString("tag-").pushInt(7).toString().add().storeLocal(3);
    f.pushInt(0).storeLocal(4).pushInt(0).storeLocal(5);
    countedLoop(f, "scan", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).arrLoad().storeLocal(6);
        f.loadLocal(6).loadLocal(3).eq().jumpIfFalse("other");
        f.loadLocal(5).pushInt(1).addInt().storeLocal(5).label("other");
        f.loadLocal(2).pushInt(0).gtInt().jumpIfFalse("first");
        f.loadLocal(6).loadLocal(1).loadLocal(2).pushInt(1).subInt().arrLoad().neq().jumpIfFalse("same");
        f.loadLocal(4).pushInt(1).addInt().storeLocal(4).label("same").label("first");
    });
    f.loadLocal(4).pushInt(100000).mulInt().loadLocal(5).addInt().ret();
}

// main(n) = keywords(n): 5000 tokens of a source text (token k =
// i * 7919 mod 260: one of 20 keywords below 20, else "id<k - 20>", each a
// text of its own), a set of the keywords and a dictionary of the builtins
// (every third identifier), scanned n times over: each token asked of the
// set, then of the dictionary. Returns keyword hits * 10^9 + builtin hits.
inline void addKeywordScan(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("keywords").ret();
    // locals: 0 n, 1 keywords, 2 builtins, 3 tokens, 4 i, 5 round, 6 words, 7 tokenCount, 8 t, 9 hits, 10 builtin,
    // 11 token
    FunctionBuilder& f = b.function("keywords", 1, 12);
    textArray(f, 6, {"if",   "else", "while",  "for",   "return", "break", "continue", "local", "function", "end",
                     "then", "do",   "repeat", "until", "in",     "and",   "or",       "not",   "nil",      "true"});
    callLibrary(f, "core", "setNew", 0).storeLocal(1);
    f.pushInt(20).storeLocal(7);
    countedLoop(f, "keys", 4, 0, 7, [&] {
        f.loadLocal(1).pushString("").loadLocal(6).loadLocal(4).arrLoad().add();
        callLibrary(f, "core", "setInsert", 2).pop();
    });
    f.pushInt(80).storeLocal(7);
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    countedLoop(f, "builtins", 4, 0, 7, [&] {
        f.loadLocal(2).pushString("id").loadLocal(4).pushInt(3).mulInt().toString().add().loadLocal(4);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(5000).storeLocal(7);
    callLibrary(f, "core", "newArray", 0).storeLocal(3);
    countedLoop(f, "tokens", 4, 0, 7, [&] {
        f.loadLocal(4).pushInt(7919).mulInt().pushInt(260).mod().storeLocal(8);
        f.loadLocal(8).pushInt(20).ltInt().jumpIfFalse("ident");
        f.pushString("").loadLocal(6).loadLocal(8).arrLoad().add().storeLocal(11).jump("made");
        f.label("ident").pushString("id").loadLocal(8).pushInt(20).subInt().toString().add().storeLocal(11);
        f.label("made").loadLocal(3).loadLocal(11);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(9).pushInt(0).storeLocal(10);
    countedLoop(f, "rounds", 5, 0, 0, [&] {
        countedLoop(f, "scan", 4, 0, 7, [&] {
            f.loadLocal(1).loadLocal(3).loadLocal(4).arrLoad();
            callLibrary(f, "core", "setContains", 2).jumpIfFalse("notKeyword");
            f.loadLocal(9).pushInt(1).addInt().storeLocal(9).jump("next").label("notKeyword");
            f.loadLocal(2).loadLocal(3).loadLocal(4).arrLoad();
            callLibrary(f, "core", "dictContains", 2).jumpIfFalse("next");
            f.loadLocal(10).pushInt(1).addInt().storeLocal(10).label("next");
        });
    });
    f.loadLocal(9).pushInt(1000000000).mulInt().loadLocal(10).addInt().ret();
}

// main(n) = distinct(n): 3000 names "user_<k>" for k = i * 7919 mod 700, each
// a text of its own; n rounds, each counting the distinct names among the
// first 1000 + (r * 37 mod 2000) in a new set (an insert that answers
// whether the name was new). Returns the counts summed.
inline void addDistinctNames(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("distinct").ret();
    // locals: 0 n, 1 names, 2 i, 3 round, 4 seen, 5 total, 6 nameCount, 7 window
    FunctionBuilder& f = b.function("distinct", 1, 8);
    f.pushInt(3000).storeLocal(6);
    filledArray(f, "names", 1, 2, 6,
                [&] { f.pushString("user_").loadLocal(2).pushInt(7919).mulInt().pushInt(700).mod().toString().add(); });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "rounds", 3, 0, 0, [&] {
        callLibrary(f, "core", "setNew", 0).storeLocal(4);
        f.loadLocal(3).pushInt(37).mulInt().pushInt(2000).mod().pushInt(1000).addInt().storeLocal(7);
        countedLoop(f, "walk", 2, 0, 7, [&] {
            f.loadLocal(4).loadLocal(1).loadLocal(2).arrLoad();
            callLibrary(f, "core", "setInsert", 2).jumpIfFalse("seen");
            f.loadLocal(5).pushInt(1).addInt().storeLocal(5).label("seen");
        });
    });
    f.loadLocal(5).ret();
}

// main(n) = orders(n): prices of 400 items, "sku-<k>" -> 1.5 + 0.25 *
// (k mod 37), and 3000 orders naming item i * 7919 mod 400 (each a text of
// its own), totalled n times over. Returns the total in hundredths.
inline void addOrderTotals(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("orders").ret();
    // locals: 0 n, 1 prices, 2 orders, 3 i, 4 round, 5 total, 6 count
    FunctionBuilder& f = b.function("orders", 1, 7);
    f.pushInt(400).storeLocal(6);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "prices", 3, 0, 6, [&] {
        f.loadLocal(1).pushString("sku-").loadLocal(3).toString().add();
        f.loadLocal(3).pushInt(37).mod().toFloat().pushFloat(0.25).mul().pushFloat(1.5).add();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(3000).storeLocal(6);
    filledArray(f, "orders", 2, 3, 6,
                [&] { f.pushString("sku-").loadLocal(3).pushInt(7919).mulInt().pushInt(400).mod().toString().add(); });
    f.pushFloat(0.0).storeLocal(5);
    countedLoop(f, "rounds", 4, 0, 0, [&] {
        countedLoop(f, "sum", 3, 0, 6, [&] {
            f.loadLocal(5).loadLocal(1).loadLocal(2).loadLocal(3).arrLoad();
            callLibrary(f, "core", "dictGet", 2).add().storeLocal(5);
        });
    });
    f.loadLocal(5).pushFloat(100.0).mul().toInt().ret();
}

// main(n) = stopwords(n): 4000 tokens "t<k>" for k = i * 7919 mod 900 (each
// a text of its own), a set of stop words (every fifth) and one of known
// words (every third), scanned n times over: each token read into a local,
// then asked of the stop words and, where it is none, of the known words.
// Returns stop words met * 10^9 + known words met.
inline void addStopWords(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("stopwords").ret();
    // locals: 0 n, 1 stop, 2 known, 3 tokens, 4 i, 5 round, 6 count, 7 word, 8 stops, 9 knowns
    FunctionBuilder& f = b.function("stopwords", 1, 10);
    callLibrary(f, "core", "setNew", 0).storeLocal(1);
    callLibrary(f, "core", "setNew", 0).storeLocal(2);
    f.pushInt(900).storeLocal(6);
    countedLoop(f, "words", 4, 0, 6, [&] {
        f.loadLocal(4).pushInt(5).mod().pushInt(0).eqInt().jumpIfFalse("notStop");
        f.loadLocal(1).pushString("t").loadLocal(4).toString().add();
        callLibrary(f, "core", "setInsert", 2).pop();
        f.label("notStop").loadLocal(4).pushInt(3).mod().pushInt(0).eqInt().jumpIfFalse("notKnown");
        f.loadLocal(2).pushString("t").loadLocal(4).toString().add();
        callLibrary(f, "core", "setInsert", 2).pop();
        f.label("notKnown");
    });
    f.pushInt(4000).storeLocal(6);
    filledArray(f, "tokens", 3, 4, 6,
                [&] { f.pushString("t").loadLocal(4).pushInt(7919).mulInt().pushInt(900).mod().toString().add(); });
    f.pushInt(0).storeLocal(8).pushInt(0).storeLocal(9);
    countedLoop(f, "rounds", 5, 0, 0, [&] {
        countedLoop(f, "scan", 4, 0, 6, [&] {
            f.loadLocal(3).loadLocal(4).arrLoad().storeLocal(7);
            f.loadLocal(1).loadLocal(7);
            callLibrary(f, "core", "setContains", 2).jumpIfFalse("notStopWord");
            f.loadLocal(8).pushInt(1).addInt().storeLocal(8).jump("next").label("notStopWord");
            f.loadLocal(2).loadLocal(7);
            callLibrary(f, "core", "setContains", 2).jumpIfFalse("next");
            f.loadLocal(9).pushInt(1).addInt().storeLocal(9).label("next");
        });
    });
    f.loadLocal(8).pushInt(1000000000).mulInt().loadLocal(9).addInt().ret();
}

// main(n) = crawl(n): 2000 pages of 4 links each, link i naming page
// i * 7919 mod 2000 as the text "page/<k>" (each a text of its own) beside
// that page's number; n walks, breadth first from page r mod 2000, a page's
// links taken in order and each link new to the walk's set of links (a new
// set per walk) queued. Returns the links queued over all walks.
inline void addLinkCrawl(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("crawl").ret();
    // locals: 0 n, 1 links, 2 targets, 3 i, 4 visited, 5 queue, 6 head, 7 page, 8 j, 9 total, 10 round,
    // 11 linkCount, 12 link
    FunctionBuilder& f = b.function("crawl", 1, 13);
    f.pushInt(8000).storeLocal(11);
    filledArray(f, "links", 1, 3, 11, [&] {
        f.pushString("page/").loadLocal(3).pushInt(7919).mulInt().pushInt(2000).mod().toString().add();
    });
    filledArray(f, "targets", 2, 3, 11, [&] { f.loadLocal(3).pushInt(7919).mulInt().pushInt(2000).mod(); });
    f.pushInt(0).storeLocal(9);
    countedLoop(f, "walks", 10, 0, 0, [&] {
        callLibrary(f, "core", "setNew", 0).storeLocal(4);
        callLibrary(f, "core", "newArray", 0).storeLocal(5);
        f.loadLocal(5).loadLocal(10).pushInt(2000).mod();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.pushInt(0).storeLocal(6);
        f.label("next").loadLocal(6).loadLocal(5);
        callLibrary(f, "core", "arrayCount", 1).ltInt().jumpIfFalse("done");
        f.loadLocal(5).loadLocal(6).arrLoad().storeLocal(7).loadLocal(6).pushInt(1).addInt().storeLocal(6);
        f.pushInt(0).storeLocal(8).label("link").loadLocal(8).pushInt(4).ltInt().jumpIfFalse("next");
        f.loadLocal(7).pushInt(4).mulInt().loadLocal(8).addInt().storeLocal(12);
        f.loadLocal(4).loadLocal(1).loadLocal(12).arrLoad();
        callLibrary(f, "core", "setInsert", 2).jumpIfFalse("seen");
        f.loadLocal(5).loadLocal(2).loadLocal(12).arrLoad();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(9).pushInt(1).addInt().storeLocal(9);
        f.label("seen").loadLocal(8).pushInt(1).addInt().storeLocal(8).jump("link");
        f.label("done");
    });
    f.loadLocal(9).ret();
}

// main(n): n ids (i * 2654435761) mod 2^32, spread over 32 bits, stored with
// value i; every third (i mod 3 = 0) removed; then every id looked for
// again, the values of those still there summed. Returns the sum.
inline void addScatterIds(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 id, 4 sum
    FunctionBuilder& f = b.function("main", 1, 5);
    const auto idOf = [&] { f.loadLocal(2).pushInt(2654435761).mulInt().pushInt(4294967296).mod().storeLocal(3); };
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 0, [&] {
        idOf();
        f.loadLocal(1).loadLocal(3).loadLocal(2);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "drop", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(3).mod().pushInt(0).eqInt().jumpIfFalse("kept");
        idOf();
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictRemove", 2).pop();
        f.label("kept");
    });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "read", 2, 0, 0, [&] {
        idOf();
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("gone");
        f.loadLocal(4).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(4);
        f.label("gone");
    });
    f.loadLocal(4).ret();
}

// main(n): n item codes "sku-<(i * 7919) mod n>" (each made when used, as
// a reader would), stored with value i; codes of i mod 4 = 1 removed, then
// stored again with value 2i; then every code looked up, the values summed.
// Returns the sum.
inline void addSkuTable(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 code, 4 sum
    FunctionBuilder& f = b.function("main", 1, 5);
    const auto codeOf = [&] {
        f.pushString("sku-").loadLocal(2).pushInt(7919).mulInt().loadLocal(0).mod().toString().add().storeLocal(3);
    };
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 0, [&] {
        codeOf();
        f.loadLocal(1).loadLocal(3).loadLocal(2);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "drop", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(4).mod().pushInt(1).eqInt().jumpIfFalse("kept");
        codeOf();
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictRemove", 2).pop();
        f.label("kept");
    });
    countedLoop(f, "again", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(4).mod().pushInt(1).eqInt().jumpIfFalse("skip");
        codeOf();
        f.loadLocal(1).loadLocal(3).loadLocal(2).pushInt(2).mulInt();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.label("skip");
    });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "read", 2, 0, 0, [&] {
        codeOf();
        f.loadLocal(4).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).addInt().storeLocal(4);
    });
    f.loadLocal(4).ret();
}

// main(n): n readings of 64 sensors with spaced Int ids (k * 37 + 5), the
// sensor (i * 7919 mod 64) reading (i mod 100) / 2, each added into its
// Float sum (`sums[id] = sums[id] + v`, the reading in a local). Returns
// the sums, each times its number plus one, summed and rounded down.
inline void addSensorSums(ProgramBuilder& b) {
    // locals: 0 n, 1 sums, 2 i, 3 id, 4 v, 5 k, 6 total, 7 count
    FunctionBuilder& f = b.function("main", 1, 8);
    f.pushInt(64).storeLocal(7);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "zero", 5, 0, 7, [&] {
        f.loadLocal(1).loadLocal(5).pushInt(37).mulInt().pushInt(5).addInt().pushFloat(0.0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "readings", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().pushInt(64).mod().pushInt(37).mulInt().pushInt(5).addInt().storeLocal(3);
        f.loadLocal(2).pushInt(100).mod().toFloat().pushFloat(0.5).mul().storeLocal(4);
        f.loadLocal(1).loadLocal(3).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).loadLocal(4).add();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushFloat(0.0).storeLocal(6);
    countedLoop(f, "weigh", 5, 0, 7, [&] {
        f.loadLocal(6).loadLocal(1).loadLocal(5).pushInt(37).mulInt().pushInt(5).addInt();
        callLibrary(f, "core", "dictGet", 2).loadLocal(5).pushInt(1).addInt().toFloat().mul().add().storeLocal(6);
    });
    f.loadLocal(6).toInt().ret();
}

// main(n): 1000 names (one of five stems, then a number: 2 to 13 bytes)
// made once into an array, then n of them, name (i * 7919 mod 1000),
// counted by length (`hist[len] = hist[len] + 1`, the length in a local).
// Returns the counts, each times its length squared, summed.
inline void addLengthHist(ProgramBuilder& b) {
    // locals: 0 n, 1 hist, 2 names, 3 i, 4 len, 5 stems, 6 k, 7 count, 8 total, 9 longest
    FunctionBuilder& f = b.function("main", 1, 10);
    f.pushInt(1000).storeLocal(7).pushInt(20).storeLocal(9);
    textArray(f, 5, {"x", "pos_", "width", "player_", "on_click_"});
    filledArray(f, "names", 2, 3, 7, [&] {
        f.loadLocal(3);
        stemmedName(f, 5, 6, 5);
    });
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "zero", 3, 0, 9, [&] {
        f.loadLocal(1).loadLocal(3).pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    countedLoop(f, "count", 3, 0, 0, [&] {
        f.loadLocal(2).loadLocal(3).pushInt(7919).mulInt().pushInt(1000).mod().arrLoad();
        callLibrary(f, "str", "len", 1).storeLocal(4);
        f.loadLocal(1).loadLocal(4).loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).unwrap().pushInt(1).addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(8);
    countedLoop(f, "weigh", 3, 0, 9, [&] {
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).unwrap().loadLocal(3).mulInt().loadLocal(3).mulInt();
        f.loadLocal(8).addInt().storeLocal(8);
    });
    f.loadLocal(8).ret();
}

// main(n): a ball dropped n steps under settings read by constant names
// (gravity, drag, bounce, and wind where the settings have it), its steps
// and bounces counted under constant names in a table of statistics.
// Returns the height times 1000, rounded down, plus the two counts.
inline void addConfigReads(ProgramBuilder& b) {
    // locals: 0 n, 1 cfg, 2 stats, 3 i, 4 y, 5 vy, 6 x
    FunctionBuilder& f = b.function("main", 1, 7);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    for (const auto& [name, v] : std::initializer_list<std::pair<const char*, double>>{
             {"gravity", 0.5}, {"drag", 0.99}, {"bounce", 0.8}, {"wind", 0.01}}) {
        f.loadLocal(1).pushString(name).pushFloat(v);
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    for (const char* name : {"steps", "bounces"}) {
        f.loadLocal(2).pushString(name).pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushFloat(100.0).storeLocal(4).pushFloat(0.0).storeLocal(5).pushFloat(0.0).storeLocal(6);
    countedLoop(f, "steps", 3, 0, 0, [&] {
        f.loadLocal(5).loadLocal(1).pushString("gravity");
        callLibrary(f, "core", "dictGet", 2).sub().storeLocal(5);
        f.loadLocal(5).loadLocal(1).pushString("drag");
        callLibrary(f, "core", "dictGet", 2).mul().storeLocal(5);
        f.loadLocal(4).loadLocal(5).add().storeLocal(4);
        f.loadLocal(1).pushString("wind");
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("still");
        f.loadLocal(6).loadLocal(1).pushString("wind");
        callLibrary(f, "core", "dictGet", 2).add().storeLocal(6);
        f.label("still").loadLocal(4).pushFloat(0.0).lt().jumpIfFalse("above");
        f.pushFloat(0.0).loadLocal(4).sub().storeLocal(4);
        f.pushFloat(0.0).loadLocal(5).loadLocal(1).pushString("bounce");
        callLibrary(f, "core", "dictGet", 2).mul().sub().storeLocal(5);
        f.loadLocal(2).pushString("bounces").loadLocal(2).pushString("bounces");
        callLibrary(f, "core", "dictGet", 2).pushInt(1).add();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.label("above").loadLocal(2).pushString("steps").pushInt(1).loadLocal(2).pushString("steps");
        callLibrary(f, "core", "dictGet", 2).add();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.loadLocal(4).pushFloat(1000.0).mul().toInt().loadLocal(2).pushString("steps");
    callLibrary(f, "core", "dictGet", 2).addInt().loadLocal(2).pushString("bounces");
    callLibrary(f, "core", "dictGet", 2).addInt().ret();
}

// main(n): n frames, each asking a set of enabled features and a table of
// limits by constant names (one feature on, one off; a limit there and one
// missing) and adding up what they allow. Returns the sum.
inline void addFlagChecks(ProgramBuilder& b) {
    // locals: 0 n, 1 features, 2 limits, 3 i, 4 total
    FunctionBuilder& f = b.function("main", 1, 5);
    callLibrary(f, "core", "setNew", 0).storeLocal(1);
    for (const char* name : {"sound", "shadows", "vsync"}) {
        f.loadLocal(1).pushString(name);
        callLibrary(f, "core", "setInsert", 2).pop();
    }
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    for (const auto& [name, v] :
         std::initializer_list<std::pair<const char*, std::int64_t>>{{"maxSpeed", 7}, {"maxItems", 3}}) {
        f.loadLocal(2).pushString(name).pushInt(v);
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "frames", 3, 0, 0, [&] {
        f.loadLocal(1).pushString("shadows");
        callLibrary(f, "core", "setContains", 2).jumpIfFalse("noShadows");
        f.loadLocal(4).pushInt(3).addInt().storeLocal(4).label("noShadows");
        f.loadLocal(1).pushString("debug");
        callLibrary(f, "core", "setContains", 2).jumpIfFalse("noDebug");
        f.loadLocal(4).pushInt(5).addInt().storeLocal(4).label("noDebug");
        f.loadLocal(2).pushString("maxSpeed");
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("noSpeed");
        f.loadLocal(4).loadLocal(2).pushString("maxSpeed");
        callLibrary(f, "core", "dictGet", 2).unwrap().addInt().storeLocal(4).label("noSpeed");
        f.loadLocal(2).pushString("maxJump");
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("noJump");
        f.loadLocal(4).pushInt(1).addInt().storeLocal(4).label("noJump");
    });
    f.loadLocal(4).ret();
}

// main(n): 24 options "opt<k>" holding k, a table past its one chain; then
// n steps, each reading three options by constant names (checked there
// first) and asking for one that is missing. Returns the values read,
// summed.
inline void addOptionReads(ProgramBuilder& b) {
    // locals: 0 n, 1 options, 2 i, 3 total, 4 count
    FunctionBuilder& f = b.function("main", 1, 5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(24).storeLocal(4);
    countedLoop(f, "fill", 2, 0, 4, [&] {
        f.loadLocal(1).pushString("opt").loadLocal(2).toString().add().loadLocal(2);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(3);
    countedLoop(f, "steps", 2, 0, 0, [&] {
        for (const char* name : {"opt3", "opt11", "opt20"}) {
            const std::string skip = std::string("no_") + name;
            f.loadLocal(1).pushString(name);
            callLibrary(f, "core", "dictContains", 2).jumpIfFalse(skip);
            f.loadLocal(3).loadLocal(1).pushString(name);
            callLibrary(f, "core", "dictGet", 2).unwrap().addInt().storeLocal(3).label(skip);
        }
        f.loadLocal(1).pushString("opt99");
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("noMissing");
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).label("noMissing");
    });
    f.loadLocal(3).ret();
}

// main(n) = chains(n): for each start 1 .. n, the steps x -> the sum of the
// factorials of x's digits (read from an array) until x is a start already
// measured or a member of the map's loops (169 -> 363601 -> 1454 -> 169,
// 871 <-> 45361, 872 <-> 45362, and 1, 2, 145, 40585 to themselves, in the
// table from the start with their loop lengths); each start's count kept
// under it. The table holds a few far keys before the starts fill it in
// order, and most walks leave the starts measured so far (a digit 7 to 9
// alone is worth 5040 or more), so most lookups are for keys past those
// held. Returns the counts summed.
inline void addFactChains(ProgramBuilder& b) {
    b.function("main", 1, 1).loadLocal(0).call("chains").ret();
    // locals: 0 n, 1 memo, 2 i, 3 x, 4 c, 5 total, 6 facts, 7 y, 8 s
    FunctionBuilder& f = b.function("chains", 1, 9);
    callLibrary(f, "core", "newArray", 0).storeLocal(6);
    for (const std::int64_t fact : {1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880}) {
        f.loadLocal(6).pushInt(fact);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    const std::pair<std::int64_t, std::int64_t> loops[] = {{1, 1},     {2, 1},      {145, 1},  {40585, 1},
                                                           {169, 3},   {363601, 3}, {1454, 3}, {871, 2},
                                                           {45361, 2}, {872, 2},    {45362, 2}};
    for (const auto& [member, length] : loops) {
        f.loadLocal(1).pushInt(member).pushInt(length);
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushInt(0).storeLocal(5).pushInt(1).storeLocal(2);
    f.label("start").loadLocal(2).loadLocal(0).leInt().jumpIfFalse("end");
    f.loadLocal(2).storeLocal(3).pushInt(0).storeLocal(4);
    f.label("walk").loadLocal(1).loadLocal(3);
    callLibrary(f, "core", "dictContains", 2).jumpIfFalse("step");
    f.loadLocal(4).loadLocal(1).loadLocal(3);
    callLibrary(f, "core", "dictGet", 2).unwrap().addInt().storeLocal(4).jump("done");
    f.label("step").loadLocal(3).storeLocal(7).pushInt(0).storeLocal(8);
    f.label("digit").loadLocal(7).pushInt(0).gtInt().jumpIfFalse("summed");
    f.loadLocal(8).loadLocal(6).loadLocal(7).pushInt(10).mod().arrLoad().addInt().storeLocal(8);
    f.loadLocal(7).pushInt(10).div().storeLocal(7).jump("digit");
    f.label("summed").loadLocal(8).storeLocal(3);
    f.loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("walk");
    f.label("done").loadLocal(1).loadLocal(2).loadLocal(4);
    callLibrary(f, "core", "dictSet", 3).pop();
    f.loadLocal(5).loadLocal(4).addInt().storeLocal(5);
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("start");
    f.label("end").loadLocal(5).ret();
}

// main(m): the best of keeping a coin n or splitting it into n / 2, n / 3
// and n / 4 (each split again where that gives more), for the coins
// k * 1000003, k = 1 .. m, by a recursion that keeps each result of n of 12
// and more in a table passed down (contains, then the read). The keys are
// spread from 12 to about 10^11; a coin's own key is tested before its parts
// are, and kept after. Returns the best values summed.
inline void addCoinSplits(ProgramBuilder& b) {
    // best(n, memo): locals 0 n, 1 memo, 2 r
    FunctionBuilder& g = b.function("best", 2, 3);
    g.loadLocal(0).pushInt(12).ltInt().jumpIfFalse("large").loadLocal(0).ret();
    g.label("large").loadLocal(1).loadLocal(0);
    callLibrary(g, "core", "dictContains", 2).jumpIfFalse("split");
    g.loadLocal(1).loadLocal(0);
    callLibrary(g, "core", "dictGet", 2).unwrap().ret();
    g.label("split");
    for (const std::int64_t part : {2, 3, 4}) {
        g.loadLocal(0).pushInt(part).div().loadLocal(1).call("best");
        if (part != 2) g.addInt();
    }
    g.storeLocal(2).loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("keep").loadLocal(0).storeLocal(2);
    g.label("keep").loadLocal(1).loadLocal(0).loadLocal(2);
    callLibrary(g, "core", "dictSet", 3).pop();
    g.loadLocal(2).ret();
    // main: locals 0 m, 1 memo, 2 k, 3 total
    FunctionBuilder& f = b.function("main", 1, 4);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(3);
    f.pushInt(1).storeLocal(2).label("coins").loadLocal(2).loadLocal(0).leInt().jumpIfFalse("summed");
    f.loadLocal(3).loadLocal(2).pushInt(1000003).mulInt().loadLocal(1).call("best").addInt().storeLocal(3);
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("coins");
    f.label("summed").loadLocal(3).ret();
}

// main(m): the Collatz chain length of every start 1 .. m, summed, each by a
// recursion steps(n, memo) that keeps the length of every value it meets in
// a table passed down (the one step to the next value, plus one).
inline void addStepMemo(ProgramBuilder& b) {
    // steps(n, memo): locals 0 n, 1 memo, 2 r
    FunctionBuilder& g = b.function("steps", 2, 3);
    g.loadLocal(0).pushInt(1).eqInt().jumpIfFalse("more").pushInt(0).ret();
    g.label("more").loadLocal(1).loadLocal(0);
    callLibrary(g, "core", "dictContains", 2).jumpIfFalse("walk");
    g.loadLocal(1).loadLocal(0);
    callLibrary(g, "core", "dictGet", 2).unwrap().ret();
    g.label("walk").loadLocal(0).pushInt(1).bitAnd().pushInt(0).eqInt().jumpIfFalse("odd");
    g.loadLocal(0).pushInt(1).shr().loadLocal(1).call("steps").pushInt(1).addInt().storeLocal(2).jump("keep");
    g.label("odd").loadLocal(0).pushInt(3).mulInt().pushInt(1).addInt().loadLocal(1).call("steps");
    g.pushInt(1).addInt().storeLocal(2);
    g.label("keep").loadLocal(1).loadLocal(0).loadLocal(2);
    callLibrary(g, "core", "dictSet", 3).pop();
    g.loadLocal(2).ret();
    // main: locals 0 m, 1 memo, 2 i, 3 total
    FunctionBuilder& f = b.function("main", 1, 4);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(3).pushInt(1).storeLocal(2);
    f.label("starts").loadLocal(2).loadLocal(0).leInt().jumpIfFalse("summed");
    f.loadLocal(3).loadLocal(2).loadLocal(1).call("steps").addInt().storeLocal(3);
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("starts");
    f.label("summed").loadLocal(3).ret();
}

// main(m): Stern's diatomic sequence at k * 131004323 for every k = 1 .. m,
// summed, each by the recursion s(2n) = s(n), s(2n + 1) = s(n) + s(n + 1)
// that keeps each result of n of 2 and more in a table passed down: the
// keys are the halvings of each start, above 2^32 at first and then down
// to the small values every start meets.
inline void addDiatomic(ProgramBuilder& b) {
    // s(n, memo): locals 0 n, 1 memo, 2 h, 3 r
    FunctionBuilder& g = b.function("s", 2, 4);
    g.loadLocal(0).pushInt(2).ltInt().jumpIfFalse("large").loadLocal(0).ret();
    g.label("large").loadLocal(1).loadLocal(0);
    callLibrary(g, "core", "dictContains", 2).jumpIfFalse("split");
    g.loadLocal(1).loadLocal(0);
    callLibrary(g, "core", "dictGet", 2).unwrap().ret();
    g.label("split").loadLocal(0).pushInt(1).shr().storeLocal(2);
    g.loadLocal(2).loadLocal(1).call("s").storeLocal(3);
    g.loadLocal(0).pushInt(1).bitAnd().pushInt(1).eqInt().jumpIfFalse("keep");
    g.loadLocal(3).loadLocal(2).pushInt(1).addInt().loadLocal(1).call("s").addInt().storeLocal(3);
    g.label("keep").loadLocal(1).loadLocal(0).loadLocal(3);
    callLibrary(g, "core", "dictSet", 3).pop();
    g.loadLocal(3).ret();
    // main: locals 0 m, 1 memo, 2 k, 3 total
    FunctionBuilder& f = b.function("main", 1, 4);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(3).pushInt(1).storeLocal(2);
    f.label("starts").loadLocal(2).loadLocal(0).leInt().jumpIfFalse("summed");
    f.loadLocal(3).loadLocal(2).pushInt(131004323).mulInt().loadLocal(1).call("s").addInt().storeLocal(3);
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("starts");
    f.label("summed").loadLocal(3).ret();
}

// main(m): a table of m small ids 1 .. m and m large ones, i * 2654435761
// mod 4294967311 times 4096 (up to 2^44, scattered), inserted in turn,
// each holding i; then each id of both kinds read back (contains, then the
// forced read) and a large one beside each looked for. Returns the values
// read plus the number of the ids found beside.
inline void addMixedIds(ProgramBuilder& b) {
    // main: locals 0 m, 1 ids, 2 i, 3 id, 4 total
    FunctionBuilder& f = b.function("main", 1, 5);
    const auto largeId = [&f] {
        f.loadLocal(2).pushInt(2654435761).mulInt().pushInt(4294967311).mod().pushInt(4096).mulInt().storeLocal(3);
    };
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(1).storeLocal(2).label("fill").loadLocal(2).loadLocal(0).leInt().jumpIfFalse("filled");
    f.loadLocal(1).loadLocal(2).loadLocal(2);
    callLibrary(f, "core", "dictSet", 3).pop();
    largeId();
    f.loadLocal(1).loadLocal(3).loadLocal(2);
    callLibrary(f, "core", "dictSet", 3).pop();
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("fill");
    f.label("filled").pushInt(0).storeLocal(4).pushInt(1).storeLocal(2);
    f.label("read").loadLocal(2).loadLocal(0).leInt().jumpIfFalse("done");
    largeId();
    for (const int which : {2, 3}) {
        const std::string skip = which == 2 ? "nosmall" : "nolarge";
        f.loadLocal(1).loadLocal(which);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse(skip);
        f.loadLocal(4).loadLocal(1).loadLocal(which);
        callLibrary(f, "core", "dictGet", 2).unwrap().addInt().storeLocal(4);
        f.label(skip);
    }
    f.loadLocal(1).loadLocal(3).pushInt(1).addInt();
    callLibrary(f, "core", "dictContains", 2).jumpIfFalse("next");
    f.loadLocal(4).pushInt(1).addInt().storeLocal(4);
    f.label("next").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("read");
    f.label("done").loadLocal(4).ret();
}

// main(m): m rounds of bump(counts, 100, x), which steps x by the
// generator x = (75x + 74) mod 65537 a hundred times, tallying x mod 97 in
// the table it is given (contains, then the forced read plus one, or 1),
// and answers x. Returns the tallies weighted by their keys, times 1000,
// plus the last x mod 1000.
inline void addTallyInto(ProgramBuilder& b) {
    // bump(counts, n, x): locals 0 counts, 1 n, 2 x, 3 i, 4 k
    FunctionBuilder& g = b.function("bump", 3, 5);
    countedLoop(g, "draw", 3, 0, 1, [&] {
        g.loadLocal(2).pushInt(75).mulInt().pushInt(74).addInt().pushInt(65537).mod().storeLocal(2);
        g.loadLocal(2).pushInt(97).mod().storeLocal(4);
        countKeyOnce(g, 0, 4);
    });
    g.loadLocal(2).ret();
    // main: locals 0 m, 1 counts, 2 r, 3 x, 4 total, 5 k, 6 hundred
    FunctionBuilder& f = b.function("main", 1, 7);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(7).storeLocal(3).pushInt(100).storeLocal(6);
    countedLoop(f, "rounds", 2, 0, 0, [&] { f.loadLocal(1).loadLocal(6).loadLocal(3).call("bump").storeLocal(3); });
    f.pushInt(0).storeLocal(4).pushInt(0).storeLocal(5);
    f.label("keys").loadLocal(5).pushInt(97).ltInt().jumpIfFalse("done");
    f.loadLocal(1).loadLocal(5);
    callLibrary(f, "core", "dictContains", 2).jumpIfFalse("next");
    f.loadLocal(4).loadLocal(1).loadLocal(5);
    callLibrary(f, "core", "dictGet", 2).unwrap().loadLocal(5).mulInt().addInt().storeLocal(4);
    f.label("next").loadLocal(5).pushInt(1).addInt().storeLocal(5).jump("keys");
    f.label("done").loadLocal(4).pushInt(1000).mulInt().loadLocal(3).pushInt(1000).mod().addInt().ret();
}

// main(m): m rounds of countWords(counts, 100, x), which steps x by the
// generator x = (75x + 74) mod 65537 a hundred times, counting the word
// "w<x mod 300>" in the table it is given (contains, then the forced read
// plus one, or 1), and answers x. Returns the counts of "w0" .. "w299"
// weighted by their number, times 1000, plus the number of words.
inline void addWordsInto(ProgramBuilder& b) {
    // countWords(counts, n, x): locals 0 counts, 1 n, 2 x, 3 i, 4 word
    FunctionBuilder& g = b.function("countWords", 3, 5);
    countedLoop(g, "draw", 3, 0, 1, [&] {
        g.loadLocal(2).pushInt(75).mulInt().pushInt(74).addInt().pushInt(65537).mod().storeLocal(2);
        g.pushString("w").loadLocal(2).pushInt(300).mod().toString().add().storeLocal(4);
        countKeyOnce(g, 0, 4);
    });
    g.loadLocal(2).ret();
    // main: locals 0 m, 1 counts, 2 r, 3 x, 4 total, 5 k, 6 hundred
    FunctionBuilder& f = b.function("main", 1, 7);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(7).storeLocal(3).pushInt(100).storeLocal(6);
    countedLoop(f, "rounds", 2, 0, 0,
                [&] { f.loadLocal(1).loadLocal(6).loadLocal(3).call("countWords").storeLocal(3); });
    f.pushInt(0).storeLocal(4).pushInt(0).storeLocal(5);
    f.label("words").loadLocal(5).pushInt(300).ltInt().jumpIfFalse("done");
    f.loadLocal(1).pushString("w").loadLocal(5).toString().add();
    callLibrary(f, "core", "dictContains", 2).jumpIfFalse("next");
    f.loadLocal(4).loadLocal(1).pushString("w").loadLocal(5).toString().add();
    callLibrary(f, "core", "dictGet", 2).unwrap().loadLocal(5).mulInt().addInt().storeLocal(4);
    f.label("next").loadLocal(5).pushInt(1).addInt().storeLocal(5).jump("words");
    f.label("done").loadLocal(4).pushInt(1000).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

// main(n): a register of records by id that starts with eight legacy ids
// (900000007 + k * 1000003) and then takes new ids 1 .. n - 1 in turn, each
// stored with its id mod 1000; then every new id i * 7919 mod n + 1 and
// every legacy id looked up (contains, then the read). Returns the values
// read summed.
inline void addLegacyIds(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 id, 4 sum
    FunctionBuilder& f = b.function("main", 1, 5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    for (std::int64_t k = 0; k < 8; ++k) {
        f.loadLocal(1).pushInt(900000007 + k * 1000003).pushInt(k);
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    countedLoop(f, "fill", 2, 1, 0, [&] {
        f.loadLocal(1).loadLocal(2).loadLocal(2).pushInt(1000).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(4);
    const auto lookUp = [&](const std::string& name) {
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse(name);
        f.loadLocal(4).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).unwrap().addInt().storeLocal(4);
        f.label(name);
    };
    countedLoop(f, "read", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().loadLocal(0).mod().pushInt(1).addInt().storeLocal(3);
        lookUp("absent");
    });
    for (std::int64_t k = 0; k < 8; ++k) {
        f.pushInt(900000007 + k * 1000003).storeLocal(3);
        lookUp("legacyAbsent" + std::to_string(k));
    }
    f.loadLocal(4).ret();
}

// main(n): a ring of ids handed out in turn (1 .. n), each holding the id
// 7919 places on, wrapping; then n steps around the ring from id 1, each
// step's lookup waiting on the one before. Returns the ids visited summed.
inline void addIdRing(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 id, 4 sum, 5 n + 1
    FunctionBuilder& f = b.function("main", 1, 6);
    f.loadLocal(0).pushInt(1).addInt().storeLocal(5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 1, 5, [&] {
        f.loadLocal(1).loadLocal(2).loadLocal(2).pushInt(7918).addInt().loadLocal(0).mod().pushInt(1).addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(1).storeLocal(3).pushInt(0).storeLocal(4);
    countedLoop(f, "walk", 2, 0, 0, [&] {
        f.loadLocal(4).loadLocal(3).addInt().storeLocal(4);
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).unwrap().storeLocal(3);
    });
    f.loadLocal(4).ret();
}

// main(n): every arrangement of 0 .. n-1 by a recursion that passes down the
// marks of the values taken and the slots filled so far (two arrays); each
// full arrangement scores the sum of slot[j] * (j + 1). Returns the scores
// summed.
inline void addPermWalk(ProgramBuilder& b) {
    // place(k, n, used, slots): locals 0 k, 1 n, 2 used, 3 slots, 4 i, 5 total
    {
        FunctionBuilder& f = b.function("place", 4, 6);
        f.pushInt(0).storeLocal(5);
        f.loadLocal(0).loadLocal(1).eqInt().jumpIfFalse("choose");
        countedLoop(f, "score", 4, 0, 1, [&] {
            f.loadLocal(5).loadLocal(3).loadLocal(4).arrLoad().loadLocal(4).pushInt(1).addInt().mulInt().addInt();
            f.storeLocal(5);
        });
        f.loadLocal(5).ret();
        f.label("choose");
        countedLoop(f, "value", 4, 0, 1, [&] {
            f.loadLocal(2).loadLocal(4).arrLoad().jumpIfTrue("taken");
            f.loadLocal(2).loadLocal(4).pushBool(true).arrStore().pop();
            f.loadLocal(3).loadLocal(0).loadLocal(4).arrStore().pop();
            f.loadLocal(5).loadLocal(0).pushInt(1).addInt().loadLocal(1).loadLocal(2).loadLocal(3).call("place");
            f.addInt().storeLocal(5);
            f.loadLocal(2).loadLocal(4).pushBool(false).arrStore().pop();
            f.label("taken");
        });
        f.loadLocal(5).ret();
    }
    // main(n): locals 0 n, 1 used, 2 slots, 3 i
    FunctionBuilder& f = b.function("main", 1, 4);
    filledArray(f, "used", 1, 3, 0, [&] { f.pushBool(false); });
    filledArray(f, "slots", 2, 3, 0, [&] { f.pushInt(0); });
    f.pushInt(0).loadLocal(0).loadLocal(1).loadLocal(2).call("place").ret();
}

// main(d): a walk d levels down a tree whose shape a settings record gives
// (fanout, modulus, weight), the record passed down to every call: a child's
// seed is (seed * 31 + i) % modulus, a leaf scores seed % weight. Returns the
// leaves' scores summed.
inline void addConfigWalk(ProgramBuilder& b) {
    // walk(depth, seed, config): locals 0 depth, 1 seed, 2 config, 3 i, 4 total, 5 fanout
    {
        FunctionBuilder& f = b.function("walk", 3, 6);
        f.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("inner");
        f.loadLocal(1).loadLocal(2).getField("weight").mod().ret();
        f.label("inner").pushInt(0).storeLocal(4).loadLocal(2).getField("fanout").storeLocal(5);
        countedLoop(f, "child", 3, 0, 5, [&] {
            f.loadLocal(4).loadLocal(0).pushInt(1).subInt();
            f.loadLocal(1).pushInt(31).mulInt().loadLocal(3).addInt().loadLocal(2).getField("modulus").mod();
            f.loadLocal(2).call("walk").addInt().storeLocal(4);
        });
        f.loadLocal(4).ret();
    }
    // main(d): locals 0 d, 1 config
    FunctionBuilder& f = b.function("main", 1, 2);
    f.newStruct("Config").pushInt(4).setField("fanout").pushInt(1000003).setField("modulus");
    f.pushInt(97).setField("weight").storeLocal(1);
    f.loadLocal(0).pushInt(7).loadLocal(1).call("walk").ret();
}

// main(n): n frames of 48 particles, particle p at x = (97p + 13f(p mod 7 +
// 1)) mod 2048 and y = (61p + 11f(p mod 5 + 1)) mod 2048 in frame f, each in
// the grid cell (y >> 6) * 1000 + (x >> 6). Each frame counts its particles
// by cell in a new dictionary (contains, then the forced read plus one, or
// 1). Returns the squares of the counts summed over the frames (each count
// raised from k adds 2k + 1).
inline void addGridCells(ProgramBuilder& b) {
    // locals: 0 n, 1 f, 2 p, 3 counts, 4 x, 5 y, 6 cell, 7 old, 8 total, 9 particles
    FunctionBuilder& f = b.function("main", 1, 10);
    f.pushInt(0).storeLocal(8).pushInt(48).storeLocal(9);
    countedLoop(f, "frames", 1, 0, 0, [&] {
        callLibrary(f, "core", "newDict", 0).storeLocal(3);
        countedLoop(f, "particles", 2, 0, 9, [&] {
            f.loadLocal(2).pushInt(97).mulInt().loadLocal(1).pushInt(13).mulInt();
            f.loadLocal(2).pushInt(7).mod().pushInt(1).addInt().mulInt().addInt().pushInt(2048).mod().storeLocal(4);
            f.loadLocal(2).pushInt(61).mulInt().loadLocal(1).pushInt(11).mulInt();
            f.loadLocal(2).pushInt(5).mod().pushInt(1).addInt().mulInt().addInt().pushInt(2048).mod().storeLocal(5);
            f.loadLocal(5).pushInt(6).shr().pushInt(1000).mulInt().loadLocal(4).pushInt(6).shr().addInt().storeLocal(6);
            f.loadLocal(3).loadLocal(6);
            callLibrary(f, "core", "dictContains", 2).jumpIfFalse("fresh");
            f.loadLocal(3).loadLocal(6);
            callLibrary(f, "core", "dictGet", 2).unwrap().storeLocal(7);
            f.loadLocal(8).loadLocal(7).pushInt(2).mulInt().pushInt(1).addInt().addInt().storeLocal(8);
            f.loadLocal(3).loadLocal(6).loadLocal(7).pushInt(1).addInt();
            callLibrary(f, "core", "dictSet", 3).pop().jump("counted");
            f.label("fresh").loadLocal(8).pushInt(1).addInt().storeLocal(8);
            f.loadLocal(3).loadLocal(6).pushInt(1);
            callLibrary(f, "core", "dictSet", 3).pop();
            f.label("counted");
        });
    });
    f.loadLocal(8).ret();
}

// main(m): ways(20 + q mod 40) summed for q below m, where ways(n) counts
// the ways to climb n stairs in steps of 1, 2 or 3 (mod 1000000007) by a
// recursion climb(k, memo) keeping each result in a dictionary that each
// call of ways makes afresh (keys 1 .. n, met in that order).
inline void addCallMemo(ProgramBuilder& b) {
    // climb(k, memo): locals 0 k, 1 memo, 2 r
    FunctionBuilder& g = b.function("climb", 2, 3);
    g.loadLocal(0).pushInt(0).ltInt().jumpIfFalse("notBelow").pushInt(0).ret();
    g.label("notBelow").loadLocal(0).pushInt(0).eqInt().jumpIfFalse("positive").pushInt(1).ret();
    g.label("positive").loadLocal(1).loadLocal(0);
    callLibrary(g, "core", "dictContains", 2).jumpIfFalse("work");
    g.loadLocal(1).loadLocal(0);
    callLibrary(g, "core", "dictGet", 2).unwrap().ret();
    g.label("work").loadLocal(0).pushInt(1).subInt().loadLocal(1).call("climb");
    g.loadLocal(0).pushInt(2).subInt().loadLocal(1).call("climb").addInt();
    g.loadLocal(0).pushInt(3).subInt().loadLocal(1).call("climb").addInt();
    g.pushInt(1000000007).mod().storeLocal(2);
    g.loadLocal(1).loadLocal(0).loadLocal(2);
    callLibrary(g, "core", "dictSet", 3).pop();
    g.loadLocal(2).ret();
    // ways(n): locals 0 n
    FunctionBuilder& w = b.function("ways", 1, 1);
    w.loadLocal(0);
    callLibrary(w, "core", "newDict", 0).call("climb").ret();
    // main: locals 0 m, 1 q, 2 total
    FunctionBuilder& f = b.function("main", 1, 3);
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "queries", 1, 0, 0, [&] {
        f.loadLocal(2).loadLocal(1).pushInt(40).mod().pushInt(20).addInt().call("ways").addInt().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

// main(n): the names of ids 0 to 199 (texts "name-" + (k * 7) % 50) in a
// dictionary keyed by id; n lookups of id (i * 17) % 256, ids of 200 and
// over missing (nil): a name equal to the probe "name-21" counts 1, a
// missing one 1000. Returns the count.
inline void addNameMatch(ProgramBuilder& b) {
    // locals: 0 n, 1 names, 2 i, 3 name, 4 total, 5 count, 6 probe
    FunctionBuilder& f = b.function("main", 1, 7);
    f.pushInt(200).storeLocal(5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 5, [&] {
        f.loadLocal(1).loadLocal(2).pushString("name-").loadLocal(2).pushInt(7).mulInt().pushInt(50).mod();
        f.toString().add();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushString("name-21").storeLocal(6).pushInt(0).storeLocal(4);
    countedLoop(f, "reads", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(17).mulInt().pushInt(256).mod();
        callLibrary(f, "core", "dictGet", 2).storeLocal(3);
        f.loadLocal(3).loadLocal(6).eq().jumpIfFalse("other");
        f.loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("next");
        f.label("other").loadLocal(3).pushNil().eq().jumpIfFalse("next");
        f.loadLocal(4).pushInt(1000).addInt().storeLocal(4);
        f.label("next");
    });
    f.loadLocal(4).ret();
}

// main(n): a dictionary of 500 texts keyed by slot, filled over and over: n
// steps store "fizz" at slot (i * 7) % 500 where i is a multiple of 3, else
// "buzz!". Returns the lengths of the texts it holds summed, plus its count
// times 1000.
inline void addTextFill(ProgramBuilder& b) {
    // locals: 0 n, 1 slots, 2 i, 3 k, 4 total, 5 t, 6 size
    FunctionBuilder& f = b.function("main", 1, 7);
    f.pushInt(500).storeLocal(6);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7).mulInt().pushInt(500).mod().storeLocal(3);
        f.loadLocal(2).pushInt(3).mod().pushInt(0).eq().jumpIfFalse("buzz");
        f.loadLocal(1).loadLocal(3).pushString("fizz");
        callLibrary(f, "core", "dictSet", 3).pop();
        f.jump("stored").label("buzz").loadLocal(1).loadLocal(3).pushString("buzz!");
        callLibrary(f, "core", "dictSet", 3).pop();
        f.label("stored");
    });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "sum", 2, 0, 6, [&] {
        f.loadLocal(1).loadLocal(2);
        callLibrary(f, "core", "dictGet", 2).storeLocal(5);
        f.loadLocal(5).jumpIfNil("absent");
        callLibrary(f, "str", "len", 1).loadLocal(4).addInt().storeLocal(4);
        f.label("absent");
    });
    f.loadLocal(4).loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).pushInt(1000).mulInt().addInt().ret();
}

// main(n): a dictionary translating 8 words (texts keyed by texts) and the
// words in an array; n steps append the translation of word (i * 3) % 8 and
// a space to a line (line = line + tr[word] + " "), and every 16 steps add
// the line's length to a total and start it again. Returns the total plus
// the last line's length.
inline void addTransLines(ProgramBuilder& b) {
    // locals: 0 n, 1 words, 2 tr, 3 i, 4 line, 5 total
    FunctionBuilder& f = b.function("main", 1, 6);
    const std::pair<const char*, const char*> pairs[] = {{"red", "rouge"},  {"green", "vert"},  {"blue", "bleu"},
                                                         {"black", "noir"}, {"white", "blanc"}, {"grey", "gris"},
                                                         {"pink", "rose"},  {"gold", "or"}};
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    for (const auto& [word, translation] : pairs) {
        f.loadLocal(1).pushString(word);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(2).pushString(word).pushString(translation);
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushString("").storeLocal(4).pushInt(0).storeLocal(5);
    countedLoop(f, "steps", 3, 0, 0, [&] {
        f.loadLocal(4).loadLocal(2).loadLocal(1).loadLocal(3).pushInt(3).mulInt().pushInt(8).mod().arrLoad();
        callLibrary(f, "core", "dictGet", 2).add().pushString(" ").add().storeLocal(4);
        f.loadLocal(3).pushInt(16).mod().pushInt(15).eq().jumpIfFalse("keep");
        f.loadLocal(5).loadLocal(4);
        callLibrary(f, "str", "len", 1).addInt().storeLocal(5);
        f.pushString("").storeLocal(4).label("keep");
    });
    f.loadLocal(5).loadLocal(4);
    callLibrary(f, "str", "len", 1).addInt().ret();
}

// main(n): rows of key=value fields. n steps read a key (of 6) and a value
// (of 10) from two arrays into locals and append the key, "=", the value
// and ";" to a row (row = row + key + "=" + value + ";"); every 8 steps the
// row's length is added to a total and the row starts again. Returns the
// total plus the last row's length.
inline void addFieldRows(ProgramBuilder& b) {
    // locals: 0 n, 1 keys, 2 values, 3 i, 4 row, 5 total, 6 key, 7 value
    FunctionBuilder& f = b.function("main", 1, 8);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    for (const char* key : {"id", "name", "colour", "size", "weight", "owner"}) {
        f.loadLocal(1).pushString(key);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    for (const char* value : {"0", "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india"}) {
        f.loadLocal(2).pushString(value);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    f.pushString("").storeLocal(4).pushInt(0).storeLocal(5);
    countedLoop(f, "steps", 3, 0, 0, [&] {
        f.loadLocal(1).loadLocal(3).pushInt(6).mod().arrLoad().storeLocal(6);
        f.loadLocal(2).loadLocal(3).pushInt(7).mulInt().pushInt(10).mod().arrLoad().storeLocal(7);
        f.loadLocal(4).loadLocal(6).add().pushString("=").add().loadLocal(7).add().pushString(";").add().storeLocal(4);
        f.loadLocal(3).pushInt(8).mod().pushInt(7).eq().jumpIfFalse("keep");
        f.loadLocal(5).loadLocal(4);
        callLibrary(f, "str", "len", 1).addInt().storeLocal(5);
        f.pushString("").storeLocal(4).label("keep");
    });
    f.loadLocal(5).loadLocal(4);
    callLibrary(f, "str", "len", 1).addInt().ret();
}

// main(n): n records (label, id) as a roster makes them: label
// "<first> <last>" for first = firsts[i mod 7] and last = lasts[i mod 5],
// each a text of its own (two sums), id i. Counts the records whose label
// equals "cyd kemp" and sums their ids. Returns count * 10^11 + sum.
inline void addLabelRows(ProgramBuilder& b) {
    // locals: 0 n, 1 rows, 2 i, 3 firsts, 4 lasts, 5 probe, 6 count, 7 sum, 8 row
    FunctionBuilder& f = b.function("main", 1, 9);
    textArray(f, 3, {"ada", "brook", "cyd", "dell", "emry", "fenn", "gale"});
    textArray(f, 4, {"hart", "isle", "joss", "kemp", "lund"});
    filledArray(f, "rows", 1, 2, 0, [&] {
        f.newStruct("Row").loadLocal(3).loadLocal(2).pushInt(7).mod().arrLoad().pushString(" ").add();
        f.loadLocal(4).loadLocal(2).pushInt(5).mod().arrLoad().add().setField("label").loadLocal(2).setField("id");
    });
    f.pushString("cyd").pushString(" ").add().pushString("kemp").add().storeLocal(5);
    f.pushInt(0).storeLocal(6).pushInt(0).storeLocal(7);
    countedLoop(f, "scan", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).arrLoad().storeLocal(8);
        f.loadLocal(8).getField("label").loadLocal(5).eq().jumpIfFalse("other");
        f.loadLocal(6).pushInt(1).addInt().storeLocal(6);
        f.loadLocal(7).loadLocal(8).getField("id").addInt().storeLocal(7).label("other");
    });
    f.loadLocal(6).pushInt(100000000000).mulInt().loadLocal(7).addInt().ret();
}

// main(n): a history keyed by frame number, frames 1 .. n each recording
// frame * 37 mod 1009; then n frames read back in scattered order
// (i * 104729 mod n + 1), each with the frame before it where there is one.
// Returns the values read summed.
inline void addFrameHistory(ProgramBuilder& b) {
    // locals: 0 n, 1 history, 2 i, 3 frame, 4 sum, 5 n + 1
    FunctionBuilder& f = b.function("main", 1, 6);
    f.loadLocal(0).pushInt(1).addInt().storeLocal(5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "record", 2, 1, 5, [&] {
        f.loadLocal(1).loadLocal(2).loadLocal(2).pushInt(37).mulInt().pushInt(1009).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "replay", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(104729).mulInt().loadLocal(0).mod().pushInt(1).addInt().storeLocal(3);
        f.loadLocal(4).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).unwrap().addInt().storeLocal(4);
        f.loadLocal(3).pushInt(1).gtInt().jumpIfFalse("first");
        f.loadLocal(4).loadLocal(1).loadLocal(3).pushInt(1).subInt();
        callLibrary(f, "core", "dictGet", 2).unwrap().addInt().storeLocal(4);
        f.label("first");
    });
    f.loadLocal(4).ret();
}

// main(n): a memo filled bottom-up, memo[0] = 1 and memo[i] = (memo[i - 1]
// + memo[i >> 1] + memo[i >> 2]) mod 1000000007 for i = 1 .. n - 1.
// Returns memo[n - 1].
inline void addLadderMemo(ProgramBuilder& b) {
    // locals: 0 n, 1 memo, 2 i
    FunctionBuilder& f = b.function("main", 1, 3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.loadLocal(1).pushInt(0).pushInt(1);
    callLibrary(f, "core", "dictSet", 3).pop();
    countedLoop(f, "fill", 2, 1, 0, [&] {
        f.loadLocal(1).loadLocal(2);
        f.loadLocal(1).loadLocal(2).pushInt(1).subInt();
        callLibrary(f, "core", "dictGet", 2).unwrap();
        f.loadLocal(1).loadLocal(2).pushInt(1).shr();
        callLibrary(f, "core", "dictGet", 2).unwrap().addInt();
        f.loadLocal(1).loadLocal(2).pushInt(2).shr();
        callLibrary(f, "core", "dictGet", 2).unwrap().addInt().pushInt(1000000007).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.loadLocal(1).loadLocal(0).pushInt(1).subInt();
    callLibrary(f, "core", "dictGet", 2).unwrap().ret();
}
}  // namespace VantaHollow::Bench
