/*
 * Checks the lookup that turns a pair of 32-bit name hashes, one for the module and one for the
 * function, into the numeric ids compiled programs use. The expected ids are spelled out here as
 * text: a function's id is its position in its module's word list, counted from 1, so the order of
 * the words is part of what is tested. Two helpers split the lists and turn words into hash keys,
 * and the tests compare the results with the engine's answers. The other tests cover the hash
 * itself, pairs that must not resolve, and the small per-thread cache in front of the lookup,
 * whose entries are read directly to see what hits, misses, collisions and a second thread do to
 * them.
 */
#include "script/vm/host_function_ids.h"

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using BrackwenScript::Script::VM::currentThreadHostFunctionIdCache;
using BrackwenScript::Script::VM::fnv1a32;
using BrackwenScript::Script::VM::HostFunctionId;
using BrackwenScript::Script::VM::lookupHostFunctionId;

// The id table as compiled programs know it, written out independently of the
// engine's own table: module id, module name, then the function names in fnId
// order. "#xxxxxxxx" stands for a raw key where the name is unknown.
struct ExpectedModule {
    // The entries run from 1 to 33 in order, so the entry at index k has id k + 1; the collision
    // test relies on this when it picks a module by index.
    std::uint32_t moduleId;
    std::string_view module;
    // Names separated by blanks, the first having function id 1. Swapping two words or inserting
    // one in the middle changes the expected ids of the words it moves, so a new function belongs
    // at the end of its list.
    std::string_view functions;
};

// Adjacent string literals are joined with nothing between them, so a piece that is continued on
// the next line must end in a blank. Without it the last name of one line and the first of the
// next would become one unknown word, and the ids after it would move down by one. A raw key takes
// up a position like a name does, which keeps the ids of the words behind it right.
constexpr ExpectedModule kExpected[] = {
    {1, "math",
     "add sub mul div mod abs min max clamp sqrt pow floor ceil round sin cos tan atan deg2rad "
     "rad2deg pi atan2 asin acos log exp log10 ln1p expm1 sinh cosh tanh atanh absf minf maxf "
     "clampf dot cross length normalize randFloat01 randInt randU32 seed"},
    {2, "str",
     "concat len contains isEmpty hasPrefix hasSuffix indexOf lastIndexOf replaceAll split join "
     "sub padLeft padRight take drop takeLast dropLast repeat startsWithAny endsWithAny countOf "
     "replaceFirst lines codeAt fromCode bytes fromBytes parseInt parseFloat hex unhex trim "
     "upper lower fmt fromInt find substring"},
    {3, "arr",
     "count findIndex find findIndexWhere findWhere findIndexIf findIf sort sortWhere sortIf "
     "sortInPlace sortInPlaceWhere sortInPlaceIf sortBy"},
    {4, "fs",
     "writeText readText readBytes writeBytes appendText exists isFile isDir createDir listDir "
     "remove move copy fileSize"},
    {5, "debug", "print"},
    {6, "reflect",
     "types functions enums enumCases enumCaseInfo fields fieldInfo methods methodInfo "
     "functionInfo metadata typeOf is get set invoke"},
    {7, "#83007030", "make add"},
    {8, "core",
     "newArray newDict arrayGet arraySet dictGet dictSet arrayCount dictCount indexGet indexSet "
     "tryAsArray asArray tryAsDict asDict tryAsFixedArray asFixedArray tryAsFixedDict "
     "asFixedDict arraySnapshot dictKeysSnapshot queueNew queueCount queueEnqueue queueDequeue "
     "queueSnapshot setNew setCount setInsert setContains setRemove setKeysSnapshot arrayPush "
     "arrayPop arrayFirst arrayLast arrayClear arrayInsert arrayRemoveAt arrayRemoveFirst "
     "arrayRemoveLast arrayRemoveFirstN arrayRemoveLastN arrayAppendAll arrayContains tryAsQueue "
     "asQueue tryAsSet asSet arrayFindIndex arrayFind arraySwapAt arrayReverse "
     "arrayFindIndexWhere arrayFindWhere arraySortInPlace arraySortInPlaceWhere arrayReversed "
     "arraySorted arraySortedWhere arrayFindLastIndex arrayMin arrayMax arrayPrefix arraySuffix "
     "arrayDropFirst arrayDropFirstN arrayDropLast arrayDropLastN arrayStartsWith arrayEndsWith "
     "arrayAnySatisfyWhere arrayAllSatisfyWhere arrayFilterWhere dictContains dictRemove "
     "dictClear asEnum tryAsEnum asStruct tryAsStruct arrayFill"},
    {9, "dict",
     "map len isEmpty get getOrDefault getOrSet getOrInit set updateValue contains remove clear "
     "merge merging keys values keysSorted keysSortedBy valuesSorted valuesSortedBy forEach "
     "filter filterKeysWhere countWhere anySatisfyWhere allSatisfyWhere mapValues"},
    {10, "list", "len get set push pop"},
    {11, "base64", "encode decode"},
    {12, "hash", "md5"},
    {13, "json", "error kind parse stringify stringifyAny asBool asInt asFloat asString asArray asObject"},
    {14, "sqlite", "open close exec query error"},
    {15, "task", "error forget isDone pending post postArgs postThen result runAll runOne"},
    {16, "time", "nowMs sleep sleepUntil sleepUntilTaskComplete sleepUntilTaskCompletePoll"},
    {17, "thread",
     "wait isDone forget result error blob circleFillRgbaPacked floodFillRgbaPacked "
     "gradientFillRgbaPacked loadMusic loadSound polygonFillRgbaPacked polygonOutlineRgbaPacked "
     "preloadTexture progress rect rectFillRgbaPacked roundedRectFillRgbaPacked unloadMusic "
     "unloadSound unloadTexture"},
    {18, "animation",
     "createSprite destroySprite destroySpriteSheet loadSpriteSheet loadSpriteSheetNamed "
     "loadSpriteSheetPacked play update"},
    {19, "vhbspfps",
     "debugSpawnPfx getBeeEntityCount getBeeEntityId getPlayerEntityId load onMouseMotion "
     "onRightMouseDown onRightMouseUp reload render3D setAllowFog setCameraAngles "
     "setDebugGroundProbes setDebugVisualizeMode setDepthTest setDrawBatches setDrawSkinnedProps "
     "setFrustumCullWorld setNoclip setPlayerPos setUseTextures step setCameraHeight "
     "getDynamicObjectMaxThrowSpeed createDynamicObject setDynamicAbilityForce "
     "setDynamicThrowStrength getDynamicEventCount popDynamicEventPacked destroyDynamicObject "
     "setDynamicObjectPos getDynamicObjectPosStr setDynamicObjectLinearVelocity "
     "getDynamicObjectLinearVelocityStr getDynamicAbilityForce getDynamicThrowStrength "
     "setDynamicObjectRigidBodyPacked getDynamicObjectRigidBodyPacked "
     "setDynamicObjectColliderPacked getDynamicObjectColliderPacked pickupDynamicObject "
     "dropHeldDynamicObject throwHeldDynamicObject rotateHeldDynamicObject "
     "setHeldDynamicDistance getHeldDynamicDistance getHeldDynamicObjectId popDynamicEventJson"},
    {20, "audio", "loadMusic loadSound playMusic playSound stopMusic stopSound unloadMusic unloadSound"},
    {21, "bsp",
     "buildRaycastAccel findLeafForPointPacked getMetaJson getPlayerStartPosPacked "
     "getWorldBoundsPacked loadLevel navAgentsGetNextTargetsPacked navAgentsSetHoverHeight "
     "navAgentsStepPacked navFindNearestReachableWaypointXYZ navFindNearestWaypointPosStr "
     "navFindNearestWaypointXYZ navFindPathPosStr navFindPathWaypointIdx navFindPathWaypointIdxs "
     "navGetWaypointPosStr navHasNav navWaypointCount raycastWorldPacked unloadLevel"},
    {22, "engine",
     "drawBackground drawBoxClamped drawFilledRectRGBA drawRectRGBA drawText drawTextRGBA getFps "
     "getHeight getWidth getWindowHeight getWindowWidth isSource loadFont log measureText "
     "measureTextHeight quit setClearColor unloadFont"},
    {23, "entity",
     "addObserver create destroy exists getPosStr getPosX getPosY getPosZ removeAllObservers "
     "setPos setScriptBehavior setScriptOverrideEnabled"},
    {24, "game",
     "crc32Asset getFps getSteamId isSource loadSpriteRgbaPacked loadSpriteRgbaPackedDoc log "
     "mountAssetPack quit readAssetBytes readTextFile requestNextBytecode saveSpriteRgba "
     "submitGameSettings validateBytecode writeTextFile"},
    {25, "image", "loadPngRgbaPacked savePngRgba"},
    {26, "notification", "addObserver addObservers post postDelayed removeAllObservers removeObserver"},
    {27, "renderer",
     "bakeTileMap bakeTileMapTile clearRGBA createSprite createTexture createTileMap "
     "destroySprite destroySpriteSheet destroyTexture destroyTileMap drawBackground "
     "drawBoxClamped drawFilledRectRGBA drawRect drawRectRGBA drawSprite drawSpriteScaled "
     "drawSpriteWorld drawText drawTextRGBA drawTexture drawTextureRegion "
     "drawTextureRegionScaled drawTileMap drawTileMapBaked getMaxTextureSize2D loadFont "
     "loadSpriteSheet loadSpriteSheetNamed loadSpriteSheetPacked loadTileMap measureText "
     "measureTextHeight playSpriteAnimation resetCamera resetClipRect setBlendMode "
     "setCameraTopLeft setCameraTopLeftZoom setClearColor setClipRect setRenderTarget setTile "
     "setTileOnLayer setTileRegion textureCacheStats unloadFont updateSprite updateTextureRgba "
     "updateTextureRgbaFromAtlas drawSpriteRotated"},
    {28, "renderer3d",
     "begin cacheTexturedWorldQuadsPacked debugDrawShadowMap debugGetFogVolumes "
     "drawCachedTexturedWorldQuads drawIndexedTriangles drawTexturedQuad "
     "drawTexturedQuadRegionScaled drawTexturedQuadRegionScaledPacked "
     "drawTexturedWorldQuadsPacked end freeCachedTexturedWorldQuads gpuParticlesRegisterTexture "
     "gpuParticlesReset gpuParticlesSetCollisionHeightmap gpuParticlesSpawnBurst "
     "gpuParticlesUpdateAndDrawPacked isSupported setAlphaTest setCameraPos "
     "setDebugShowShadowFactor setDebugVisualizeMode setDepthTest setFog setFogVolumes "
     "setOrthoTopLeft setPerspectiveDoomCamera setShadeParamsPacked setShadowLightDir "
     "setShadowLightViewProj setShadowMapEnabled setShadowParamsPacked setViewProj "
     "setWorldAlphaBlend setWorldMode"},
    {29, "ui",
     "addColorItem addItem addMenu addMenuItem addSubMenu clear clearItems clipboardSetText "
     "colorPickerDialog comboDialog confirm confirm3 consoleAppend consoleClear consoleGetText "
     "consoleSetStatus consumeClicked consumeDoubleClicked consumeSelectionChanged "
     "consumeSubmitted consumeTabCloseRequested createButton createConsoleWindow createDropdown "
     "createGridView createLabel createLayerListView createListBox createMenuBar "
     "createPropertyGrid createSlider createTableView createTabView createTextInput "
     "createTilePalette createToolbar createWindow getAbsoluteFrame getSelectedIndex "
     "getSelectedText getSliderValue getText getUseBitmapWindowFrames getWindowFrameTexturePath "
     "getWindowFrameUsableU0 getWindowFrameUsableU1 getWindowFrameUsableV0 "
     "getWindowFrameUsableV1 isHovered isVisible layerListConsumeToggled layerListSetData "
     "openFileDialog popModalWindow promptText propertyGridClear propertyGridConsumeChanged "
     "propertyGridSetData pushModalWindow requestFocus saveFileDialog setFontHeader setFrame "
     "setGridItemSize setGridSpacing setPlaceholder setSelectedIndex setSliderRange "
     "setSliderValue setTableRowHeight setTableRowText setText setTextColor setTheme "
     "setUseBitmapWindowFrames setVisible setWindowFrameTexturePath setWindowFrameUsableRect "
     "setWindowTitle tabViewGetHeaderHeight tabViewSetAutoSize tabViewSetCloseIcon "
     "tilePaletteGetSelectedTileIndex tilePaletteSetSelectedTileIndex #ce6e1885 "
     "tilePaletteSetTileSize tilePaletteSetUsedTiles toolbarAddSeparator toolbarAddSpriteButton "
     "twoInputDialog"},
    {30, "window", "getHeight getWidth setTitle"},
    {31, "input",
     "registerAction mapKey mapGamepadButton isHeld isPressed getGamepadJson addProfile "
     "removeProfile switchProfile getActiveProfile"},
    {32, "effects",
     "spawn spawn_at_entity destroy exists is_finished set_scale set_rotation set_layer "
     "set_follow_entity detach play pause stop set_value get_value shake_camera flash_screen "
     "set_camera camera_offset_x camera_offset_y"},
    {33, "video", "open play update textureId width height isFinished stop"},
};

// Gives the lookup key for a word of the table: a raw key is read as hexadecimal and used as it
// is, while a name is hashed. So "#83007030" becomes 0x83007030, and "add" becomes fnv1a32("add").
// Hashing the text of a raw key instead would give an unrelated number that the lookup does not
// know.
std::uint32_t keyOf(std::string_view token) {
    // The test for empty comes first because token[0] may not be read on an empty view; an empty
    // word falls through to the hash.
    if (!token.empty() && token[0] == '#') {
        // std::stoul takes a std::string, hence the copy of the part after the '#'. Eight
        // hexadecimal digits fit in 32 bits, so the cast loses nothing for the keys in the table;
        // text that does not start with a hexadecimal number would make stoul throw.
        return static_cast<std::uint32_t>(std::stoul(std::string(token.substr(1)), nullptr, 16));
    }
    return fnv1a32(token);
}

// Stream extraction skips runs of whitespace, so a doubled or trailing blank in a list yields no
// empty word and does not shift the ids behind it.
std::vector<std::string> splitWords(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// Pins the hash to fixed values, since the other tests build their keys with the same function and
// would not notice if it changed along with them. The empty input shows the starting value
// untouched by any round. The byte 0xff shows that characters are widened as unsigned: sign
// extension would mix in 0xffffffff instead of 0xff and give another result.
TEST(HostFunctionIdsTest, Fnv1aMatchesThePublishedHash) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::uint32_t hash;
    };
    const Case cases[] = {
        {"empty input is the offset basis", "", 0x811c9dc5u},
        {"one byte", "a", 0xe40c292cu},
        {"several bytes", "foobar", 0xbf9cf968u},
        {"bytes above 0x7f count unsigned", "\xff", 0x7a0b824eu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fnv1a32(c.input), c.hash);
    }
    // Case is not folded before hashing, so names that differ in one capital letter are different
    // keys.
    EXPECT_NE(fnv1a32("arrayPush"), fnv1a32("arraypush"));
}

// Walks the expected table and looks up each pair. For example "sub", the second word of "math",
// must give module 1 and function 2.
TEST(HostFunctionIdsTest, EveryEntryResolvesToItsIds) {
    std::size_t total = 0;
    for (const ExpectedModule& m : kExpected) {
        SCOPED_TRACE(std::string(m.module));
        const std::uint32_t moduleKey = keyOf(m.module);
        const std::vector<std::string> names = splitWords(m.functions);
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const auto ids = lookupHostFunctionId(moduleKey, keyOf(names[i]));
            // An assertion that ends the test, because the next line dereferences the optional,
            // which must not be done when it is empty.
            ASSERT_TRUE(ids.has_value());
            EXPECT_EQ(*ids, (HostFunctionId{m.moduleId, static_cast<std::uint32_t>(i + 1)}));
        }
        total += names.size();
    }
    // The totals guard the expected table itself: a dropped module, or two names run together by a
    // missing blank, changes a count. Adding a function or a module means raising these numbers
    // too.
    EXPECT_EQ(std::size(kExpected), 33u);
    EXPECT_EQ(total, 655u);
}

// A hit needs both hashes to match within one module. "len" exists in other modules but not in
// "math", and "arrayPush" exists in "core" but not under the hash of "Core", so a lookup that
// ignored the module key would wrongly find an id for them.
TEST(HostFunctionIdsTest, PairsOutsideTheTableResolveToNothing) {
    struct Case {
        std::string_view name;
        std::uint32_t module;
        std::uint32_t function;
    };
    const Case cases[] = {
        {"name of another module's function", fnv1a32("math"), fnv1a32("len")},
        {"unknown function of a known module", fnv1a32("core"), fnv1a32("noSuchFunction")},
        {"unknown module", fnv1a32("nosuchmodule"), fnv1a32("add")},
        {"name in another letter case", fnv1a32("Core"), fnv1a32("arrayPush")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(lookupHostFunctionId(c.module, c.function).has_value());
    }
}

// A failed lookup must not store anything. If it did, a miss could push out a good entry or leave
// behind one that looks filled.
TEST(HostFunctionIdsTest, MissLeavesTheCacheAsItWas) {
    const std::uint32_t core = fnv1a32("core");
    ASSERT_TRUE(lookupHostFunctionId(core, fnv1a32("arrayPush")).has_value());
    // Taken as a copy on purpose: a reference to the live cache would be compared with itself
    // below and could show no change.
    const auto before = currentThreadHostFunctionIdCache();
    // Any miss, whichever entry its function hash selects.
    for (std::uint32_t f = 0; f < 8; ++f) {
        // The last three bits of 0xdead0000 are zero, so adding 0 to 7 runs through all eight
        // values of the bits that select an entry. One of these misses therefore lands on the
        // entry just filled by "arrayPush".
        EXPECT_FALSE(lookupHostFunctionId(core, 0xdead0000u + f).has_value());
    }
    const auto& after = currentThreadHostFunctionIdCache();
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Key and value are compared even where the entry is not valid, so a miss that writes them
        // without setting the flag is noticed as well.
        EXPECT_EQ(after[i].valid, before[i].valid);
        EXPECT_EQ(after[i].key, before[i].key);
        EXPECT_EQ(after[i].value, before[i].value);
    }
}

TEST(HostFunctionIdsTest, CollidingPairsEvictEachOtherAndStayCorrect) {
    // Two core functions whose hashes share the low three bits share a cache
    // entry.
    const std::uint32_t core = fnv1a32("core");
    // Index 7 is the entry with module id 8, "core". If the table is reordered, this index and the
    // id 8 expected below must follow.
    const std::vector<std::string> names = splitWords(kExpected[7].functions);
    std::size_t first = 0;
    std::size_t second = 0;
    // Finds the first later name that falls on the same entry as name 0. The search starts at 1,
    // so 0 can mean "none found yet", which both stops the loop after a hit and lets the assertion
    // below detect a failed search.
    for (std::size_t j = 1; j < names.size() && second == 0; ++j) {
        if ((fnv1a32(names[j]) & 7u) == (fnv1a32(names[0]) & 7u)) {
            second = j;
        }
    }
    ASSERT_NE(second, 0u);
    const std::uint32_t slot = fnv1a32(names[first]) & 7u;
    // Even rounds look up the first name and odd rounds the second, so from round 1 on the entry
    // holds the other name's pair when the lookup starts. The cache must compare the whole key,
    // not just the entry's position, or it would answer with the other function's id.
    for (int round = 0; round < 6; ++round) {
        const std::size_t i = round % 2 == 0 ? first : second;
        SCOPED_TRACE(names[i]);
        const auto ids = lookupHostFunctionId(core, fnv1a32(names[i]));
        ASSERT_TRUE(ids.has_value());
        EXPECT_EQ(*ids, (HostFunctionId{8, static_cast<std::uint32_t>(i + 1)}));
        // Read after the lookup: the entry must now belong to the name just resolved, which shows
        // that the newcomer replaced the earlier pair.
        const auto& entry = currentThreadHostFunctionIdCache()[slot];
        EXPECT_TRUE(entry.valid);
        // The module hash fills the upper 32 bits and the function hash the lower 32. Widening to
        // 64 bits has to come before the shift, since shifting a 32-bit value by 32 is undefined.
        EXPECT_EQ(entry.key, (std::uint64_t{core} << 32) | fnv1a32(names[i]));
    }
}

// The main thread fills an entry first, so its cache is known not to be empty. If the worker
// shared that cache, it would find a valid entry at its start.
TEST(HostFunctionIdsTest, EachThreadHasItsOwnCache) {
    const std::uint32_t core = fnv1a32("core");
    ASSERT_TRUE(lookupHostFunctionId(core, fnv1a32("arrayFill")).has_value());
    const auto mainBefore = currentThreadHostFunctionIdCache();

    // Both flags start as false, so the test fails unless the worker really ran and set them. They
    // are read after the join, which orders the worker's writes before the reads.
    bool startedEmpty = false;
    bool resolved = false;
    std::thread worker([&] {
        // The scan has to come before the worker's own lookup, as a successful lookup fills an
        // entry.
        startedEmpty = true;
        for (const auto& e : currentThreadHostFunctionIdCache()) {
            startedEmpty = startedEmpty && !e.valid;
        }
        // Comparing an optional with a plain value is false when the optional is empty, so a miss
        // needs no separate check here. "load" is the fifth word of module 19.
        resolved = lookupHostFunctionId(fnv1a32("vhbspfps"), fnv1a32("load")) == HostFunctionId{19, 5};
    });
    worker.join();
    EXPECT_TRUE(startedEmpty);
    EXPECT_TRUE(resolved);
    // The worker's successful lookup must not have touched the main thread's entries, so they are
    // compared with the copy taken before it started.
    const auto& mainAfter = currentThreadHostFunctionIdCache();
    for (std::size_t i = 0; i < mainAfter.size(); ++i) {
        EXPECT_EQ(mainAfter[i].key, mainBefore[i].key);
        EXPECT_EQ(mainAfter[i].valid, mainBefore[i].valid);
    }
}

TEST(HostFunctionIdsTest, ConcurrentLookupsAgree) {
    // Both threads walk the whole table at once; each must see every id.
    const auto walk = [] {
        // Mismatches are counted and handed back instead of being asserted inside the threads, so
        // the checks are made on the main thread once both walks are over. One walk makes 20
        // passes over 655 pairs, 13,100 lookups in all.
        int wrong = 0;
        for (int pass = 0; pass < 20; ++pass) {
            for (const ExpectedModule& m : kExpected) {
                const std::vector<std::string> names = splitWords(m.functions);
                for (std::size_t i = 0; i < names.size(); ++i) {
                    const auto ids = lookupHostFunctionId(keyOf(m.module), keyOf(names[i]));
                    // The test for an empty optional comes first and short-circuits, so the
                    // dereference happens only when there is a value.
                    if (!ids || *ids != HostFunctionId{m.moduleId, static_cast<std::uint32_t>(i + 1)}) {
                        ++wrong;
                    }
                }
            }
        }
        return wrong;
    };
    // Starting at -1 keeps a walk that never stored its result from passing as one with no
    // mismatches.
    int wrongA = -1;
    int wrongB = -1;
    std::thread a([&] { wrongA = walk(); });
    std::thread b([&] { wrongB = walk(); });
    // Both joins must come before the counts are read, or the reads would race with the threads'
    // writes. A std::thread destroyed while still joinable would also end the program.
    a.join();
    b.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}

}  // namespace
