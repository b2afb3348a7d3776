/*
 * Maps a pair of hashed names to a pair of small integers that follow from array positions alone.
 * The name arrays feed one row list, the row list is hashed into a flat slot table by linear
 * probing, and searches read just that slot table. Insertion and search must start from the same
 * home slot and step the same way, or pairs would go missing. Static asserts compare the finished
 * slots with the rows, so a mismatch stops the build. At run time lookupHostFunctionId takes
 * hashes its caller already has and turns to findHostFunctionIdByKeys when its cache has no match.
 */
#pragma once
// The dense host function ids: the (moduleId, fnId) numbers that compiled
// programs carry in CallHostModuleId instructions. Every number here is a
// contract with bytecode already in the wild and with the JIT, so the table is
// append-never, reorder-never.
//
// Sections: FNV-1a hash; the fixed table (one row per module, ids by position);
// the hash table lookups read, built from it at compile time; compile-time
// checks; run-time lookup with a per-thread cache.
//
// The table is keyed by 32-bit FNV-1a hashes of the names, not by the names:
// two name pairs with the same two hashes share ids. One module (id 7) and one
// `ui` function (fnId 85) have no names in this engine; their raw keys stand in
// the table so that the numbering around them stays as compiled programs
// expect.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace BrackwenScript::Script::VM {

// 32-bit FNV-1a over the bytes as given (no terminator, no case folding).
constexpr std::uint32_t fnv1a32(std::string_view bytes) noexcept {
    // The standard FNV offset basis; the multiplier in the loop is the FNV prime. Changing either
    // gives each name another key, and hashes computed elsewhere with the standard constants would
    // no longer match the table.
    std::uint32_t h = 0x811c9dc5u;
    for (char c : bytes) {
        // Plain char may be signed, and a byte such as 0xE9 would then widen to 0xFFFFFFE9 and
        // flip the upper 24 bits of the state too. The cast keeps the xor within the low eight
        // bits on every platform.
        h ^= static_cast<unsigned char>(c);
        // Xor before multiply is what makes this FNV-1a; the other order is FNV-1 and gives other
        // keys. The product wraps modulo 2^32. For "a", 0x811c9dc5 ^ 0x61 is 0x811c9da4, and times
        // the prime that becomes 0xe40c292c.
        h *= 0x01000193u;
    }
    return h;
}

// Both ids count from 1, so the default {0, 0} equals no pair of the table. The defaulted equality
// also lets an optional id pair be compared directly with an expected one, as the static asserts
// below do.
struct HostFunctionId {
    std::uint32_t moduleId = 0;
    std::uint32_t fnId = 0;
    friend constexpr bool operator==(const HostFunctionId&, const HostFunctionId&) = default;
};

// A name of the table with its key; `name` is empty where only the key is known.
struct HostIdName {
    // A view, not a copy: the characters must outlive the table. The rows below pass string
    // literals, which last as long as the program.
    std::string_view name;
    std::uint32_t key = 0;
};

// Derives the key from the name at the point of entry, so the two cannot disagree. Renaming an
// entry therefore changes its key: hashes of the old name stop matching although the position, and
// with it the id, stays.
constexpr HostIdName namedHostId(std::string_view name) noexcept { return {name, fnv1a32(name)}; }
// Takes the key as given and leaves the name empty. Lookups compare keys only, so such an entry is
// found like a named one by a caller that brings the same hash.
constexpr HostIdName unnamedHostId(std::uint32_t key) noexcept { return {{}, key}; }

// moduleId is the row's position + 1; fnId is the function's position + 1.
struct HostModuleIds {
    // The module's key is stored with each of its functions when the slot table is built, so a
    // search never has to find the module first.
    HostIdName module;
    // A span owns nothing; it points at one of the arrays in HostIdTableData. Those are
    // namespace-scope constants with static storage, which is what lets their addresses appear in
    // a constant expression and stay valid.
    std::span<const HostIdName> functions;
};

namespace HostIdTableData {

// The stated size has to match the list. More names than 45 do not compile; fewer would leave
// trailing entries with key 0 that still count as functions. Positions give the ids: abs is 6, min
// 7 and max 8, the three math calls that runLibraryCallInPlace may answer.
inline constexpr std::array<HostIdName, 45> kMathFunctions = {
    namedHostId("add"),       namedHostId("sub"),         namedHostId("mul"),     namedHostId("div"),
    namedHostId("mod"),       namedHostId("abs"),         namedHostId("min"),     namedHostId("max"),
    namedHostId("clamp"),     namedHostId("sqrt"),        namedHostId("pow"),     namedHostId("floor"),
    namedHostId("ceil"),      namedHostId("round"),       namedHostId("sin"),     namedHostId("cos"),
    namedHostId("tan"),       namedHostId("atan"),        namedHostId("deg2rad"), namedHostId("rad2deg"),
    namedHostId("pi"),        namedHostId("atan2"),       namedHostId("asin"),    namedHostId("acos"),
    namedHostId("log"),       namedHostId("exp"),         namedHostId("log10"),   namedHostId("ln1p"),
    namedHostId("expm1"),     namedHostId("sinh"),        namedHostId("cosh"),    namedHostId("tanh"),
    namedHostId("atanh"),     namedHostId("absf"),        namedHostId("minf"),    namedHostId("maxf"),
    namedHostId("clampf"),    namedHostId("dot"),         namedHostId("cross"),   namedHostId("length"),
    namedHostId("normalize"), namedHostId("randFloat01"), namedHostId("randInt"), namedHostId("randU32"),
    namedHostId("seed"),
};
// The order here is not alphabetical and carries meaning: sub is fnId 12, find 38 and substring
// 39. The math row has a sub of its own, so the same function key leads to (1, 2) there and (2,
// 12) here.
inline constexpr std::array<HostIdName, 39> kStrFunctions = {
    namedHostId("concat"),      namedHostId("len"),        namedHostId("contains"),     namedHostId("isEmpty"),
    namedHostId("hasPrefix"),   namedHostId("hasSuffix"),  namedHostId("indexOf"),      namedHostId("lastIndexOf"),
    namedHostId("replaceAll"),  namedHostId("split"),      namedHostId("join"),         namedHostId("sub"),
    namedHostId("padLeft"),     namedHostId("padRight"),   namedHostId("take"),         namedHostId("drop"),
    namedHostId("takeLast"),    namedHostId("dropLast"),   namedHostId("repeat"),       namedHostId("startsWithAny"),
    namedHostId("endsWithAny"), namedHostId("countOf"),    namedHostId("replaceFirst"), namedHostId("lines"),
    namedHostId("codeAt"),      namedHostId("fromCode"),   namedHostId("bytes"),        namedHostId("fromBytes"),
    namedHostId("parseInt"),    namedHostId("parseFloat"), namedHostId("hex"),          namedHostId("unhex"),
    namedHostId("trim"),        namedHostId("upper"),      namedHostId("lower"),        namedHostId("fmt"),
    namedHostId("fromInt"),     namedHostId("find"),       namedHostId("substring"),
};
// These are entries apart from similar ones in the core row: count here is (3, 1), while core's
// arrayCount is (8, 7). The find of this row, (3, 3), shares its function key with the one in the
// str row, (2, 38).
inline constexpr std::array<HostIdName, 14> kArrFunctions = {
    namedHostId("count"),          namedHostId("findIndex"),   namedHostId("find"),
    namedHostId("findIndexWhere"), namedHostId("findWhere"),   namedHostId("findIndexIf"),
    namedHostId("findIf"),         namedHostId("sort"),        namedHostId("sortWhere"),
    namedHostId("sortIf"),         namedHostId("sortInPlace"), namedHostId("sortInPlaceWhere"),
    namedHostId("sortInPlaceIf"),  namedHostId("sortBy"),
};
inline constexpr std::array<HostIdName, 14> kFsFunctions = {
    namedHostId("writeText"),  namedHostId("readText"), namedHostId("readBytes"), namedHostId("writeBytes"),
    namedHostId("appendText"), namedHostId("exists"),   namedHostId("isFile"),    namedHostId("isDir"),
    namedHostId("createDir"),  namedHostId("listDir"),  namedHostId("remove"),    namedHostId("move"),
    namedHostId("copy"),       namedHostId("fileSize"),
};
inline constexpr std::array<HostIdName, 1> kDebugFunctions = {
    namedHostId("print"),
};
inline constexpr std::array<HostIdName, 16> kReflectFunctions = {
    namedHostId("types"),        namedHostId("functions"),    namedHostId("enums"),     namedHostId("enumCases"),
    namedHostId("enumCaseInfo"), namedHostId("fields"),       namedHostId("fieldInfo"), namedHostId("methods"),
    namedHostId("methodInfo"),   namedHostId("functionInfo"), namedHostId("metadata"),  namedHostId("typeOf"),
    namedHostId("is"),           namedHostId("get"),          namedHostId("set"),       namedHostId("invoke"),
};
// Both function names are known here although the module's own name is not. This add is (7, 2) and
// math's add is (1, 1); their function keys are equal, so the module key alone separates them.
inline constexpr std::array<HostIdName, 2> kModuleSevenFunctions = {
    namedHostId("make"),
    namedHostId("add"),
};
// Ids of the calls that runLibraryCallInPlace may answer sit among these: arrayCount 7, dictCount
// 8, setCount 27, arrayPop 33 and dictRemove 75. An entry inserted near the top would shift all
// five, and programs already compiled would reach other functions through the old numbers.
inline constexpr std::array<HostIdName, 81> kCoreFunctions = {
    namedHostId("newArray"),
    namedHostId("newDict"),
    namedHostId("arrayGet"),
    namedHostId("arraySet"),
    namedHostId("dictGet"),
    namedHostId("dictSet"),
    namedHostId("arrayCount"),
    namedHostId("dictCount"),
    namedHostId("indexGet"),
    namedHostId("indexSet"),
    namedHostId("tryAsArray"),
    namedHostId("asArray"),
    namedHostId("tryAsDict"),
    namedHostId("asDict"),
    namedHostId("tryAsFixedArray"),
    namedHostId("asFixedArray"),
    namedHostId("tryAsFixedDict"),
    namedHostId("asFixedDict"),
    namedHostId("arraySnapshot"),
    namedHostId("dictKeysSnapshot"),
    namedHostId("queueNew"),
    namedHostId("queueCount"),
    namedHostId("queueEnqueue"),
    namedHostId("queueDequeue"),
    namedHostId("queueSnapshot"),
    namedHostId("setNew"),
    namedHostId("setCount"),
    namedHostId("setInsert"),
    namedHostId("setContains"),
    namedHostId("setRemove"),
    namedHostId("setKeysSnapshot"),
    namedHostId("arrayPush"),
    namedHostId("arrayPop"),
    namedHostId("arrayFirst"),
    namedHostId("arrayLast"),
    namedHostId("arrayClear"),
    namedHostId("arrayInsert"),
    namedHostId("arrayRemoveAt"),
    namedHostId("arrayRemoveFirst"),
    namedHostId("arrayRemoveLast"),
    namedHostId("arrayRemoveFirstN"),
    namedHostId("arrayRemoveLastN"),
    namedHostId("arrayAppendAll"),
    namedHostId("arrayContains"),
    namedHostId("tryAsQueue"),
    namedHostId("asQueue"),
    namedHostId("tryAsSet"),
    namedHostId("asSet"),
    namedHostId("arrayFindIndex"),
    namedHostId("arrayFind"),
    namedHostId("arraySwapAt"),
    namedHostId("arrayReverse"),
    namedHostId("arrayFindIndexWhere"),
    namedHostId("arrayFindWhere"),
    namedHostId("arraySortInPlace"),
    namedHostId("arraySortInPlaceWhere"),
    namedHostId("arrayReversed"),
    namedHostId("arraySorted"),
    namedHostId("arraySortedWhere"),
    namedHostId("arrayFindLastIndex"),
    namedHostId("arrayMin"),
    namedHostId("arrayMax"),
    namedHostId("arrayPrefix"),
    namedHostId("arraySuffix"),
    namedHostId("arrayDropFirst"),
    namedHostId("arrayDropFirstN"),
    namedHostId("arrayDropLast"),
    namedHostId("arrayDropLastN"),
    namedHostId("arrayStartsWith"),
    namedHostId("arrayEndsWith"),
    namedHostId("arrayAnySatisfyWhere"),
    namedHostId("arrayAllSatisfyWhere"),
    namedHostId("arrayFilterWhere"),
    namedHostId("dictContains"),
    namedHostId("dictRemove"),
    namedHostId("dictClear"),
    namedHostId("asEnum"),
    namedHostId("tryAsEnum"),
    namedHostId("asStruct"),
    namedHostId("tryAsStruct"),
    namedHostId("arrayFill"),
};
// Several short names recur in other rows at other positions. For instance, get is (9, 4) here,
// (10, 2) in the list row and (6, 14) in the reflect row, so an fnId means nothing without its
// moduleId.
inline constexpr std::array<HostIdName, 27> kDictFunctions = {
    namedHostId("map"),
    namedHostId("len"),
    namedHostId("isEmpty"),
    namedHostId("get"),
    namedHostId("getOrDefault"),
    namedHostId("getOrSet"),
    namedHostId("getOrInit"),
    namedHostId("set"),
    namedHostId("updateValue"),
    namedHostId("contains"),
    namedHostId("remove"),
    namedHostId("clear"),
    namedHostId("merge"),
    namedHostId("merging"),
    namedHostId("keys"),
    namedHostId("values"),
    namedHostId("keysSorted"),
    namedHostId("keysSortedBy"),
    namedHostId("valuesSorted"),
    namedHostId("valuesSortedBy"),
    namedHostId("forEach"),
    namedHostId("filter"),
    namedHostId("filterKeysWhere"),
    namedHostId("countWhere"),
    namedHostId("anySatisfyWhere"),
    namedHostId("allSatisfyWhere"),
    namedHostId("mapValues"),
};
inline constexpr std::array<HostIdName, 5> kListFunctions = {
    namedHostId("len"), namedHostId("get"), namedHostId("set"), namedHostId("push"), namedHostId("pop"),
};
inline constexpr std::array<HostIdName, 2> kBase64Functions = {
    namedHostId("encode"),
    namedHostId("decode"),
};
inline constexpr std::array<HostIdName, 1> kHashFunctions = {
    namedHostId("md5"),
};
inline constexpr std::array<HostIdName, 11> kJsonFunctions = {
    namedHostId("error"),        namedHostId("kind"),    namedHostId("parse"),    namedHostId("stringify"),
    namedHostId("stringifyAny"), namedHostId("asBool"),  namedHostId("asInt"),    namedHostId("asFloat"),
    namedHostId("asString"),     namedHostId("asArray"), namedHostId("asObject"),
};
// The name error occurs in four rows: (13, 1) for json, (14, 5) here, (15, 1) for task and (17, 5)
// for thread. All four share one function key and so, at run time, compete for one entry of a
// thread's cache.
inline constexpr std::array<HostIdName, 5> kSqliteFunctions = {
    namedHostId("open"), namedHostId("close"), namedHostId("exec"), namedHostId("query"), namedHostId("error"),
};
inline constexpr std::array<HostIdName, 10> kTaskFunctions = {
    namedHostId("error"),  namedHostId("forget"),   namedHostId("isDone"),   namedHostId("pending"),
    namedHostId("post"),   namedHostId("postArgs"), namedHostId("postThen"), namedHostId("result"),
    namedHostId("runAll"), namedHostId("runOne"),
};
inline constexpr std::array<HostIdName, 5> kTimeFunctions = {
    namedHostId("nowMs"),
    namedHostId("sleep"),
    namedHostId("sleepUntil"),
    namedHostId("sleepUntilTaskComplete"),
    namedHostId("sleepUntilTaskCompletePoll"),
};
// Only the part from blob onwards is in alphabetical order. Sorting the whole list would move wait
// from 1 to the last place, 21, and renumber the names that follow it.
inline constexpr std::array<HostIdName, 21> kThreadFunctions = {
    namedHostId("wait"),
    namedHostId("isDone"),
    namedHostId("forget"),
    namedHostId("result"),
    namedHostId("error"),
    namedHostId("blob"),
    namedHostId("circleFillRgbaPacked"),
    namedHostId("floodFillRgbaPacked"),
    namedHostId("gradientFillRgbaPacked"),
    namedHostId("loadMusic"),
    namedHostId("loadSound"),
    namedHostId("polygonFillRgbaPacked"),
    namedHostId("polygonOutlineRgbaPacked"),
    namedHostId("preloadTexture"),
    namedHostId("progress"),
    namedHostId("rect"),
    namedHostId("rectFillRgbaPacked"),
    namedHostId("roundedRectFillRgbaPacked"),
    namedHostId("unloadMusic"),
    namedHostId("unloadSound"),
    namedHostId("unloadTexture"),
};
inline constexpr std::array<HostIdName, 8> kAnimationFunctions = {
    namedHostId("createSprite"),
    namedHostId("destroySprite"),
    namedHostId("destroySpriteSheet"),
    namedHostId("loadSpriteSheet"),
    namedHostId("loadSpriteSheetNamed"),
    namedHostId("loadSpriteSheetPacked"),
    namedHostId("play"),
    namedHostId("update"),
};
// The first 22 names, up to step, are in alphabetical order and the rest are not: setCameraHeight
// is 23. Tidying the list would change ids, so the break in the order has to stay.
inline constexpr std::array<HostIdName, 48> kVhbspfpsFunctions = {
    namedHostId("debugSpawnPfx"),
    namedHostId("getBeeEntityCount"),
    namedHostId("getBeeEntityId"),
    namedHostId("getPlayerEntityId"),
    namedHostId("load"),
    namedHostId("onMouseMotion"),
    namedHostId("onRightMouseDown"),
    namedHostId("onRightMouseUp"),
    namedHostId("reload"),
    namedHostId("render3D"),
    namedHostId("setAllowFog"),
    namedHostId("setCameraAngles"),
    namedHostId("setDebugGroundProbes"),
    namedHostId("setDebugVisualizeMode"),
    namedHostId("setDepthTest"),
    namedHostId("setDrawBatches"),
    namedHostId("setDrawSkinnedProps"),
    namedHostId("setFrustumCullWorld"),
    namedHostId("setNoclip"),
    namedHostId("setPlayerPos"),
    namedHostId("setUseTextures"),
    namedHostId("step"),
    namedHostId("setCameraHeight"),
    namedHostId("getDynamicObjectMaxThrowSpeed"),
    namedHostId("createDynamicObject"),
    namedHostId("setDynamicAbilityForce"),
    namedHostId("setDynamicThrowStrength"),
    namedHostId("getDynamicEventCount"),
    namedHostId("popDynamicEventPacked"),
    namedHostId("destroyDynamicObject"),
    namedHostId("setDynamicObjectPos"),
    namedHostId("getDynamicObjectPosStr"),
    namedHostId("setDynamicObjectLinearVelocity"),
    namedHostId("getDynamicObjectLinearVelocityStr"),
    namedHostId("getDynamicAbilityForce"),
    namedHostId("getDynamicThrowStrength"),
    namedHostId("setDynamicObjectRigidBodyPacked"),
    namedHostId("getDynamicObjectRigidBodyPacked"),
    namedHostId("setDynamicObjectColliderPacked"),
    namedHostId("getDynamicObjectColliderPacked"),
    namedHostId("pickupDynamicObject"),
    namedHostId("dropHeldDynamicObject"),
    namedHostId("throwHeldDynamicObject"),
    namedHostId("rotateHeldDynamicObject"),
    namedHostId("setHeldDynamicDistance"),
    namedHostId("getHeldDynamicDistance"),
    namedHostId("getHeldDynamicObjectId"),
    namedHostId("popDynamicEventJson"),
};
// Some of these names also stand in the thread row with ids of their own: loadMusic is (20, 1)
// here and (17, 10) there.
inline constexpr std::array<HostIdName, 8> kAudioFunctions = {
    namedHostId("loadMusic"), namedHostId("loadSound"), namedHostId("playMusic"),   namedHostId("playSound"),
    namedHostId("stopMusic"), namedHostId("stopSound"), namedHostId("unloadMusic"), namedHostId("unloadSound"),
};
inline constexpr std::array<HostIdName, 20> kBspFunctions = {
    namedHostId("buildRaycastAccel"),
    namedHostId("findLeafForPointPacked"),
    namedHostId("getMetaJson"),
    namedHostId("getPlayerStartPosPacked"),
    namedHostId("getWorldBoundsPacked"),
    namedHostId("loadLevel"),
    namedHostId("navAgentsGetNextTargetsPacked"),
    namedHostId("navAgentsSetHoverHeight"),
    namedHostId("navAgentsStepPacked"),
    namedHostId("navFindNearestReachableWaypointXYZ"),
    namedHostId("navFindNearestWaypointPosStr"),
    namedHostId("navFindNearestWaypointXYZ"),
    namedHostId("navFindPathPosStr"),
    namedHostId("navFindPathWaypointIdx"),
    namedHostId("navFindPathWaypointIdxs"),
    namedHostId("navGetWaypointPosStr"),
    namedHostId("navHasNav"),
    namedHostId("navWaypointCount"),
    namedHostId("raycastWorldPacked"),
    namedHostId("unloadLevel"),
};
// Shares names with the game row without sharing numbers: getFps is (22, 7) here and (24, 2)
// there, log is (22, 14) here and (24, 7) there, and math has a log at (1, 25).
inline constexpr std::array<HostIdName, 19> kEngineFunctions = {
    namedHostId("drawBackground"),
    namedHostId("drawBoxClamped"),
    namedHostId("drawFilledRectRGBA"),
    namedHostId("drawRectRGBA"),
    namedHostId("drawText"),
    namedHostId("drawTextRGBA"),
    namedHostId("getFps"),
    namedHostId("getHeight"),
    namedHostId("getWidth"),
    namedHostId("getWindowHeight"),
    namedHostId("getWindowWidth"),
    namedHostId("isSource"),
    namedHostId("loadFont"),
    namedHostId("log"),
    namedHostId("measureText"),
    namedHostId("measureTextHeight"),
    namedHostId("quit"),
    namedHostId("setClearColor"),
    namedHostId("unloadFont"),
};
// The observer names are also in the notification row. removeAllObservers is (23, 9) here and (26,
// 5) there, while addObserver happens to be fnId 1 in both, so there only the moduleId differs.
inline constexpr std::array<HostIdName, 12> kEntityFunctions = {
    namedHostId("addObserver"),
    namedHostId("create"),
    namedHostId("destroy"),
    namedHostId("exists"),
    namedHostId("getPosStr"),
    namedHostId("getPosX"),
    namedHostId("getPosY"),
    namedHostId("getPosZ"),
    namedHostId("removeAllObservers"),
    namedHostId("setPos"),
    namedHostId("setScriptBehavior"),
    namedHostId("setScriptOverrideEnabled"),
};
inline constexpr std::array<HostIdName, 16> kGameFunctions = {
    namedHostId("crc32Asset"),
    namedHostId("getFps"),
    namedHostId("getSteamId"),
    namedHostId("isSource"),
    namedHostId("loadSpriteRgbaPacked"),
    namedHostId("loadSpriteRgbaPackedDoc"),
    namedHostId("log"),
    namedHostId("mountAssetPack"),
    namedHostId("quit"),
    namedHostId("readAssetBytes"),
    namedHostId("readTextFile"),
    namedHostId("requestNextBytecode"),
    namedHostId("saveSpriteRgba"),
    namedHostId("submitGameSettings"),
    namedHostId("validateBytecode"),
    namedHostId("writeTextFile"),
};
inline constexpr std::array<HostIdName, 2> kImageFunctions = {
    namedHostId("loadPngRgbaPacked"),
    namedHostId("savePngRgba"),
};
inline constexpr std::array<HostIdName, 6> kNotificationFunctions = {
    namedHostId("addObserver"), namedHostId("addObservers"),       namedHostId("post"),
    namedHostId("postDelayed"), namedHostId("removeAllObservers"), namedHostId("removeObserver"),
};
// drawSpriteRotated stands last as 51, out of alphabetical order. Moved up behind drawSprite,
// which is 16, it would take 17 and push the entries now at 17 to 50 up by one.
inline constexpr std::array<HostIdName, 51> kRendererFunctions = {
    namedHostId("bakeTileMap"),
    namedHostId("bakeTileMapTile"),
    namedHostId("clearRGBA"),
    namedHostId("createSprite"),
    namedHostId("createTexture"),
    namedHostId("createTileMap"),
    namedHostId("destroySprite"),
    namedHostId("destroySpriteSheet"),
    namedHostId("destroyTexture"),
    namedHostId("destroyTileMap"),
    namedHostId("drawBackground"),
    namedHostId("drawBoxClamped"),
    namedHostId("drawFilledRectRGBA"),
    namedHostId("drawRect"),
    namedHostId("drawRectRGBA"),
    namedHostId("drawSprite"),
    namedHostId("drawSpriteScaled"),
    namedHostId("drawSpriteWorld"),
    namedHostId("drawText"),
    namedHostId("drawTextRGBA"),
    namedHostId("drawTexture"),
    namedHostId("drawTextureRegion"),
    namedHostId("drawTextureRegionScaled"),
    namedHostId("drawTileMap"),
    namedHostId("drawTileMapBaked"),
    namedHostId("getMaxTextureSize2D"),
    namedHostId("loadFont"),
    namedHostId("loadSpriteSheet"),
    namedHostId("loadSpriteSheetNamed"),
    namedHostId("loadSpriteSheetPacked"),
    namedHostId("loadTileMap"),
    namedHostId("measureText"),
    namedHostId("measureTextHeight"),
    namedHostId("playSpriteAnimation"),
    namedHostId("resetCamera"),
    namedHostId("resetClipRect"),
    namedHostId("setBlendMode"),
    namedHostId("setCameraTopLeft"),
    namedHostId("setCameraTopLeftZoom"),
    namedHostId("setClearColor"),
    namedHostId("setClipRect"),
    namedHostId("setRenderTarget"),
    namedHostId("setTile"),
    namedHostId("setTileOnLayer"),
    namedHostId("setTileRegion"),
    namedHostId("textureCacheStats"),
    namedHostId("unloadFont"),
    namedHostId("updateSprite"),
    namedHostId("updateTextureRgba"),
    namedHostId("updateTextureRgbaFromAtlas"),
    namedHostId("drawSpriteRotated"),
};
// setDebugVisualizeMode is (28, 22) and setDepthTest (28, 23) here; the vhbspfps row has both
// names too, as (19, 14) and (19, 15).
inline constexpr std::array<HostIdName, 35> kRenderer3dFunctions = {
    namedHostId("begin"),
    namedHostId("cacheTexturedWorldQuadsPacked"),
    namedHostId("debugDrawShadowMap"),
    namedHostId("debugGetFogVolumes"),
    namedHostId("drawCachedTexturedWorldQuads"),
    namedHostId("drawIndexedTriangles"),
    namedHostId("drawTexturedQuad"),
    namedHostId("drawTexturedQuadRegionScaled"),
    namedHostId("drawTexturedQuadRegionScaledPacked"),
    namedHostId("drawTexturedWorldQuadsPacked"),
    namedHostId("end"),
    namedHostId("freeCachedTexturedWorldQuads"),
    namedHostId("gpuParticlesRegisterTexture"),
    namedHostId("gpuParticlesReset"),
    namedHostId("gpuParticlesSetCollisionHeightmap"),
    namedHostId("gpuParticlesSpawnBurst"),
    namedHostId("gpuParticlesUpdateAndDrawPacked"),
    namedHostId("isSupported"),
    namedHostId("setAlphaTest"),
    namedHostId("setCameraPos"),
    namedHostId("setDebugShowShadowFactor"),
    namedHostId("setDebugVisualizeMode"),
    namedHostId("setDepthTest"),
    namedHostId("setFog"),
    namedHostId("setFogVolumes"),
    namedHostId("setOrthoTopLeft"),
    namedHostId("setPerspectiveDoomCamera"),
    namedHostId("setShadeParamsPacked"),
    namedHostId("setShadowLightDir"),
    namedHostId("setShadowLightViewProj"),
    namedHostId("setShadowMapEnabled"),
    namedHostId("setShadowParamsPacked"),
    namedHostId("setViewProj"),
    namedHostId("setWorldAlphaBlend"),
    namedHostId("setWorldMode"),
};
// The longest row. Its raw key holds position 85; without it tilePaletteSetTileSize and the four
// entries after it would each drop by one, from 86 to 85 and so on. A static assert below pins
// that key to its place.
inline constexpr std::array<HostIdName, 90> kUiFunctions = {
    namedHostId("addColorItem"),
    namedHostId("addItem"),
    namedHostId("addMenu"),
    namedHostId("addMenuItem"),
    namedHostId("addSubMenu"),
    namedHostId("clear"),
    namedHostId("clearItems"),
    namedHostId("clipboardSetText"),
    namedHostId("colorPickerDialog"),
    namedHostId("comboDialog"),
    namedHostId("confirm"),
    namedHostId("confirm3"),
    namedHostId("consoleAppend"),
    namedHostId("consoleClear"),
    namedHostId("consoleGetText"),
    namedHostId("consoleSetStatus"),
    namedHostId("consumeClicked"),
    namedHostId("consumeDoubleClicked"),
    namedHostId("consumeSelectionChanged"),
    namedHostId("consumeSubmitted"),
    namedHostId("consumeTabCloseRequested"),
    namedHostId("createButton"),
    namedHostId("createConsoleWindow"),
    namedHostId("createDropdown"),
    namedHostId("createGridView"),
    namedHostId("createLabel"),
    namedHostId("createLayerListView"),
    namedHostId("createListBox"),
    namedHostId("createMenuBar"),
    namedHostId("createPropertyGrid"),
    namedHostId("createSlider"),
    namedHostId("createTableView"),
    namedHostId("createTabView"),
    namedHostId("createTextInput"),
    namedHostId("createTilePalette"),
    namedHostId("createToolbar"),
    namedHostId("createWindow"),
    namedHostId("getAbsoluteFrame"),
    namedHostId("getSelectedIndex"),
    namedHostId("getSelectedText"),
    namedHostId("getSliderValue"),
    namedHostId("getText"),
    namedHostId("getUseBitmapWindowFrames"),
    namedHostId("getWindowFrameTexturePath"),
    namedHostId("getWindowFrameUsableU0"),
    namedHostId("getWindowFrameUsableU1"),
    namedHostId("getWindowFrameUsableV0"),
    namedHostId("getWindowFrameUsableV1"),
    namedHostId("isHovered"),
    namedHostId("isVisible"),
    namedHostId("layerListConsumeToggled"),
    namedHostId("layerListSetData"),
    namedHostId("openFileDialog"),
    namedHostId("popModalWindow"),
    namedHostId("promptText"),
    namedHostId("propertyGridClear"),
    namedHostId("propertyGridConsumeChanged"),
    namedHostId("propertyGridSetData"),
    namedHostId("pushModalWindow"),
    namedHostId("requestFocus"),
    namedHostId("saveFileDialog"),
    namedHostId("setFontHeader"),
    namedHostId("setFrame"),
    namedHostId("setGridItemSize"),
    namedHostId("setGridSpacing"),
    namedHostId("setPlaceholder"),
    namedHostId("setSelectedIndex"),
    namedHostId("setSliderRange"),
    namedHostId("setSliderValue"),
    namedHostId("setTableRowHeight"),
    namedHostId("setTableRowText"),
    namedHostId("setText"),
    namedHostId("setTextColor"),
    namedHostId("setTheme"),
    namedHostId("setUseBitmapWindowFrames"),
    namedHostId("setVisible"),
    namedHostId("setWindowFrameTexturePath"),
    namedHostId("setWindowFrameUsableRect"),
    namedHostId("setWindowTitle"),
    namedHostId("tabViewGetHeaderHeight"),
    namedHostId("tabViewSetAutoSize"),
    namedHostId("tabViewSetCloseIcon"),
    namedHostId("tilePaletteGetSelectedTileIndex"),
    namedHostId("tilePaletteSetSelectedTileIndex"),
    unnamedHostId(0xce6e1885),
    namedHostId("tilePaletteSetTileSize"),
    namedHostId("tilePaletteSetUsedTiles"),
    namedHostId("toolbarAddSeparator"),
    namedHostId("toolbarAddSpriteButton"),
    namedHostId("twoInputDialog"),
};
inline constexpr std::array<HostIdName, 3> kWindowFunctions = {
    namedHostId("getHeight"),
    namedHostId("getWidth"),
    namedHostId("setTitle"),
};
inline constexpr std::array<HostIdName, 10> kInputFunctions = {
    namedHostId("registerAction"),   namedHostId("mapKey"),        namedHostId("mapGamepadButton"),
    namedHostId("isHeld"),           namedHostId("isPressed"),     namedHostId("getGamepadJson"),
    namedHostId("addProfile"),       namedHostId("removeProfile"), namedHostId("switchProfile"),
    namedHostId("getActiveProfile"),
};
// These names are spelled with underscores, unlike the other rows. The hash takes the bytes as
// they are, so set_scale and setScale are different keys and only the first one is found.
inline constexpr std::array<HostIdName, 20> kEffectsFunctions = {
    namedHostId("spawn"),
    namedHostId("spawn_at_entity"),
    namedHostId("destroy"),
    namedHostId("exists"),
    namedHostId("is_finished"),
    namedHostId("set_scale"),
    namedHostId("set_rotation"),
    namedHostId("set_layer"),
    namedHostId("set_follow_entity"),
    namedHostId("detach"),
    namedHostId("play"),
    namedHostId("pause"),
    namedHostId("stop"),
    namedHostId("set_value"),
    namedHostId("get_value"),
    namedHostId("shake_camera"),
    namedHostId("flash_screen"),
    namedHostId("set_camera"),
    namedHostId("camera_offset_x"),
    namedHostId("camera_offset_y"),
};
// The last row, so its moduleId, 33, equals kHostModuleCount. The assert on video.stop pins both
// ends at once: the last row and the eighth entry in it.
inline constexpr std::array<HostIdName, 8> kVideoFunctions = {
    namedHostId("open"),  namedHostId("play"),   namedHostId("update"),     namedHostId("textureId"),
    namedHostId("width"), namedHostId("height"), namedHostId("isFinished"), namedHostId("stop"),
};

}  // namespace HostIdTableData

// Sizes the row table and the counts array. One row too many does not compile; one too few leaves
// a default row without functions, which the function total then shows.
inline constexpr std::size_t kHostModuleCount = 33;
// Written out by hand rather than summed, so that totalFunctionCount has something independent to
// be checked against. Adding or dropping a name by mistake stops the build instead of quietly
// renumbering a row.
inline constexpr std::size_t kHostFunctionIdCount = 655;

// Built in a lambda called on the spot, which lets the using directive shorten the rows without
// bringing the array names into the enclosing namespace.
inline constexpr std::array<HostModuleIds, kHostModuleCount> kHostModuleIdTable = [] {
    using namespace HostIdTableData;
    // A row's id is its index plus one: core is element 7 and therefore module 8. The trailing
    // numbers are notes for the reader; no code reads them, so moving a row changes its id
    // whatever the note says.
    return std::array<HostModuleIds, kHostModuleCount>{
        HostModuleIds{namedHostId("math"), kMathFunctions},                  // 1
        HostModuleIds{namedHostId("str"), kStrFunctions},                    // 2
        HostModuleIds{namedHostId("arr"), kArrFunctions},                    // 3
        HostModuleIds{namedHostId("fs"), kFsFunctions},                      // 4
        HostModuleIds{namedHostId("debug"), kDebugFunctions},                // 5
        HostModuleIds{namedHostId("reflect"), kReflectFunctions},            // 6
        HostModuleIds{unnamedHostId(0x83007030), kModuleSevenFunctions},     // 7
        HostModuleIds{namedHostId("core"), kCoreFunctions},                  // 8
        HostModuleIds{namedHostId("dict"), kDictFunctions},                  // 9
        HostModuleIds{namedHostId("list"), kListFunctions},                  // 10
        HostModuleIds{namedHostId("base64"), kBase64Functions},              // 11
        HostModuleIds{namedHostId("hash"), kHashFunctions},                  // 12
        HostModuleIds{namedHostId("json"), kJsonFunctions},                  // 13
        HostModuleIds{namedHostId("sqlite"), kSqliteFunctions},              // 14
        HostModuleIds{namedHostId("task"), kTaskFunctions},                  // 15
        HostModuleIds{namedHostId("time"), kTimeFunctions},                  // 16
        HostModuleIds{namedHostId("thread"), kThreadFunctions},              // 17
        HostModuleIds{namedHostId("animation"), kAnimationFunctions},        // 18
        HostModuleIds{namedHostId("vhbspfps"), kVhbspfpsFunctions},          // 19
        HostModuleIds{namedHostId("audio"), kAudioFunctions},                // 20
        HostModuleIds{namedHostId("bsp"), kBspFunctions},                    // 21
        HostModuleIds{namedHostId("engine"), kEngineFunctions},              // 22
        HostModuleIds{namedHostId("entity"), kEntityFunctions},              // 23
        HostModuleIds{namedHostId("game"), kGameFunctions},                  // 24
        HostModuleIds{namedHostId("image"), kImageFunctions},                // 25
        HostModuleIds{namedHostId("notification"), kNotificationFunctions},  // 26
        HostModuleIds{namedHostId("renderer"), kRendererFunctions},          // 27
        HostModuleIds{namedHostId("renderer3d"), kRenderer3dFunctions},      // 28
        HostModuleIds{namedHostId("ui"), kUiFunctions},                      // 29
        HostModuleIds{namedHostId("window"), kWindowFunctions},              // 30
        HostModuleIds{namedHostId("input"), kInputFunctions},                // 31
        HostModuleIds{namedHostId("effects"), kEffectsFunctions},            // 32
        HostModuleIds{namedHostId("video"), kVideoFunctions},                // 33
    };
}();

// The table as lookups read it: an open-addressed hash table of the key
// pairs, built at compile time. It holds no names and no pointers, so no
// program builds a map at start, and loading a program relocates nothing in
// it; the name rows above are read only by compile-time checks. A slot with
// moduleId 0 is empty.
struct HostIdSlot {
    // Both keys are kept whole because the home slot uses only part of their mix. Different pairs
    // can share a home, and the search has to compare the full keys to tell them apart.
    std::uint32_t moduleKey = 0;
    std::uint32_t functionKey = 0;
    // Sixteen bits are ample, as the largest ids are 33 for modules and 90 for functions, and two
    // such fields keep the slot at 12 bytes. Since real module ids start at 1, a zero here can
    // mark an empty slot without a separate flag.
    std::uint16_t moduleId = 0;
    std::uint16_t fnId = 0;
};

// A power of two, at least twice the number of functions, so that probe
// chains stay short (HostIdTableChecks bounds them).
inline constexpr std::size_t kHostIdSlotCount = 2048;

// The slot where probing for a pair begins. Table construction, search and the probe check all
// call this one function, so a change to the mixing stays consistent among them, but it moves the
// slots and may lengthen the chains past what the asserts allow.
constexpr std::size_t hostIdHome(std::uint32_t moduleKey, std::uint32_t functionKey) noexcept {
    // The module key is multiplied before the xor because a plain xor would send (a, b) and (b, a)
    // to the same value. Within one module, distinct function keys give distinct mixed values: xor
    // with a constant and multiplication by an odd number modulo 2^32 are both reversible. Clashes
    // there come only from dropping bits afterwards.
    const std::uint32_t mixed = (functionKey ^ (moduleKey * 0x9e3779b1u)) * 0x85ebca6bu;
    // Bit n of a product depends only on bits 0 to n of its factors, so the lowest bits are mixed
    // the least. The shift discards 16 of them, and the mask, 2047, keeps bits 16 to 26 as the
    // index. The mask works as a remainder only while the slot count is a power of two.
    return (mixed >> 16) & (kHostIdSlotCount - 1);
}

// Inserts the rows in id order, so where homes clash the lower ids get the nearer slot. A repeated
// key pair is not rejected here: the second copy would land in a later slot, the search would stop
// at the first, and slotsFindEveryPair would fail.
inline constexpr std::array<HostIdSlot, kHostIdSlotCount> kHostIdSlots = [] {
    std::array<HostIdSlot, kHostIdSlotCount> slots{};
    for (std::size_t m = 0; m < kHostModuleIdTable.size(); ++m) {
        const auto& fns = kHostModuleIdTable[m].functions;
        for (std::size_t f = 0; f < fns.size(); ++f) {
            const std::uint32_t moduleKey = kHostModuleIdTable[m].module.key;
            std::size_t at = hostIdHome(moduleKey, fns[f].key);
            // Linear probing: walk on to the first free slot. The loop ends because only 655 of
            // the 2048 slots are ever filled.
            while (slots[at].moduleId != 0) {
                // The mask wraps the walk from slot 2047 to slot 0, so a chain that begins near
                // the end goes on at the front. The search uses the same step.
                at = (at + 1) & (kHostIdSlotCount - 1);
            }
            // The plus one turns zero-based positions into ids and also marks the slot as taken,
            // since a stored moduleId is then never 0. The casts lose nothing at these sizes.
            slots[at] = {moduleKey, fns[f].key, static_cast<std::uint16_t>(m + 1), static_cast<std::uint16_t>(f + 1)};
        }
    }
    return slots;
}();

// Functions per module: element moduleId - 1.
inline constexpr std::array<std::uint16_t, kHostModuleCount> kHostModuleFunctionCounts = [] {
    std::array<std::uint16_t, kHostModuleCount> counts{};
    for (std::size_t m = 0; m < kHostModuleIdTable.size(); ++m) {
        // The array is indexed by moduleId - 1: module 1 reads element 0, which is 45, and module
        // 8 reads element 7, which is 81. A valid fnId of a module runs from 1 up to its count,
        // inclusive. Zero is no module id and must be ruled out before the subtraction, which
        // would wrap for an unsigned value.
        counts[m] = static_cast<std::uint16_t>(kHostModuleIdTable[m].functions.size());
    }
    return counts;
}();

// The id pair of a module and function key pair as the table gives it; empty
// when the pair is not in the table.
constexpr std::optional<HostFunctionId> findHostFunctionIdByKeys(std::uint32_t moduleKey,
                                                                 std::uint32_t functionKey) noexcept {
    // The loop has no end condition of its own; it leaves through one of the two returns. That
    // relies on at least one empty slot, which the assert that the table is at most half full
    // guarantees.
    for (std::size_t at = hostIdHome(moduleKey, functionKey);; at = (at + 1) & (kHostIdSlotCount - 1)) {
        const HostIdSlot& slot = kHostIdSlots[at];
        // An empty slot proves the pair absent: insertion would have used this slot before any
        // later one. This holds because nothing is ever removed from the table, so no chain has a
        // gap.
        if (slot.moduleId == 0) {
            return std::nullopt;
        }
        // A chain may mix pairs of different modules, so both keys must match. Comparing the
        // function key alone could return math's add for a lookup in module 7.
        if (slot.moduleKey == moduleKey && slot.functionKey == functionKey) {
            return HostFunctionId{slot.moduleId, slot.fnId};
        }
    }
}

// The same by names. For compile-time checks; run-time callers use
// lookupHostFunctionId, which hashes nothing and caches.
constexpr std::optional<HostFunctionId> findHostFunctionId(std::string_view module,
                                                           std::string_view function) noexcept {
    // Follows the same path as a run-time search, so an assert on names tests the hash, the slots
    // and the probing together. For "core" and "arrayPush" it yields {8, 32}.
    return findHostFunctionIdByKeys(fnv1a32(module), fnv1a32(function));
}

namespace HostIdTableChecks {

// Adds up the row sizes rather than counting filled slots, so it checks the hand-written lists on
// their own, before any hashing comes into play.
constexpr std::size_t totalFunctionCount() {
    std::size_t n = 0;
    for (const auto& m : kHostModuleIdTable) {
        n += m.functions.size();
    }
    return n;
}

// Keys must be unique where the lookup relies on them: module keys across the
// table, function keys within one module.
constexpr bool keysAreUnique() {
    // Compares each module key with those after it, which covers all pairs once: 528 comparisons
    // for 33 rows. Two modules with one key would let function names they share collide in the
    // slot table.
    for (std::size_t a = 0; a < kHostModuleIdTable.size(); ++a) {
        for (std::size_t b = a + 1; b < kHostModuleIdTable.size(); ++b) {
            if (kHostModuleIdTable[a].module.key == kHostModuleIdTable[b].module.key) {
                return false;
            }
        }
        const auto& fns = kHostModuleIdTable[a].functions;
        // Repeats of a function key are looked for only within a row. Across rows they are
        // expected, since engine and game both list getFps, and the differing module keys keep
        // those pairs distinct.
        for (std::size_t i = 0; i < fns.size(); ++i) {
            for (std::size_t j = i + 1; j < fns.size(); ++j) {
                if (fns[i].key == fns[j].key) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Every pair of the table is found at its own ids, none more than a few
// slots from its home.
constexpr bool slotsFindEveryPair() {
    // Walks the rows, not the slots, so a pair that never reached the slot table is noticed as
    // well. The expected ids are worked out from the positions again instead of being read from a
    // slot.
    for (std::size_t m = 0; m < kHostModuleIdTable.size(); ++m) {
        const auto& fns = kHostModuleIdTable[m].functions;
        for (std::size_t f = 0; f < fns.size(); ++f) {
            const std::uint32_t moduleKey = kHostModuleIdTable[m].module.key;
            const auto found = findHostFunctionIdByKeys(moduleKey, fns[f].key);
            // An empty optional compares unequal to any id pair, so this one test catches both a
            // missing pair and a pair found under the wrong ids.
            if (found != HostFunctionId{static_cast<std::uint32_t>(m + 1), static_cast<std::uint32_t>(f + 1)}) {
                return false;
            }
        }
    }
    return true;
}

// The greatest distance between a stored pair and its home slot. Zero would mean that no pair was
// ever displaced.
constexpr std::size_t longestProbe() {
    std::size_t longest = 0;
    for (std::size_t at = 0; at < kHostIdSlotCount; ++at) {
        const HostIdSlot& slot = kHostIdSlots[at];
        if (slot.moduleId == 0) continue;
        const std::size_t home = hostIdHome(slot.moduleKey, slot.functionKey);
        // The subtraction may wrap below zero when a chain passes the end of the table; the mask
        // brings the distance back. With home 2046 and the pair in slot 1, 1 - 2046 masked with
        // 2047 gives 3, for the steps to 2047, 0 and 1.
        longest = std::max(longest, (at - home) & (kHostIdSlotCount - 1));
    }
    return longest;
}

static_assert(totalFunctionCount() == kHostFunctionIdCount);
// Checks the load bound: 2 * 655 is 1310, well under 2048. Besides keeping chains short, it
// ensures the empty slots without which a search for an unknown pair would never end.
static_assert(kHostIdSlotCount >= 2 * kHostFunctionIdCount);
static_assert(slotsFindEveryPair());
// A distance of at most 8 means that a pair in the table is found within nine slot reads. A search
// for an absent pair runs on to the next empty slot, which this bound does not limit.
static_assert(longestProbe() <= 8);
static_assert(keysAreUnique());
// Spot checks that tie known names to literal ids, near the middle and at the end of core, inside
// a row that is not sorted, and at the end of the last row. The checks above would still pass if
// entries changed places, since they take their expected ids from the positions.
static_assert(findHostFunctionId("core", "arrayPush") == HostFunctionId{8, 32});
static_assert(findHostFunctionId("core", "arrayFill") == HostFunctionId{8, 81});
static_assert(findHostFunctionId("vhbspfps", "load") == HostFunctionId{19, 5});
static_assert(findHostFunctionId("video", "stop") == HostFunctionId{33, 8});
// Indices here are zero-based, so row 28 and entry 84 are module 29 and fnId 85. These two asserts
// go by position and raw key, as there is no name to hash.
static_assert(kHostModuleIdTable[28].functions[84].key == 0xce6e1885u);
static_assert(kHostModuleIdTable[6].module.key == 0x83007030u);

}  // namespace HostIdTableChecks

// Empty when the pair is not in the table. Safe on any thread: each thread has
// its own direct-mapped cache of 8 entries, chosen by the low three bits of the
// function hash; a miss leaves the cache untouched.
std::optional<HostFunctionId> lookupHostFunctionId(std::uint32_t moduleNameHash,
                                                   std::uint32_t functionNameHash) noexcept;

// One remembered answer. Entries are replaced whole, and a later pair whose function hash has the
// same low three bits overwrites the earlier one, so a cached pair may vanish at any successful
// lookup on the same thread.
struct HostFunctionIdCacheEntry {
    // The module hash in the upper 32 bits and the function hash in the lower, the packing
    // lookupHostFunctionId compares against. Since nothing is cut off, equal keys mean equal hash
    // pairs.
    std::uint64_t key = 0;
    HostFunctionId value;
    // Needed because the default key, 0, is also what two zero hashes would pack to. Without the
    // flag an unused entry would answer that lookup with ids {0, 0}.
    bool valid = false;
};
using HostFunctionIdCache = std::array<HostFunctionIdCacheEntry, 8>;

// This thread's cache, for tests and diagnostics.
const HostFunctionIdCache& currentThreadHostFunctionIdCache() noexcept;

}  // namespace BrackwenScript::Script::VM
