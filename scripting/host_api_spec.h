#pragma once
// The script-visible host API: one constexpr table of 471 rows, the only place
// where the names scripts call are written, and its registration into a
// virtual machine.
//
// Sections:
//   signature kinds   the 37 argument lists a row can name (HostSignatureKind)
//   result kinds      what a row's function gives back (HostResultKind)
//   rows              module, function, signature kind, result kind, host index
//   HostApiSpec       registration, argument check, dispatch
//
// A row's host index numbers the dispatcher's entry for it (host_index_map.h),
// which names one member of HostApi. Two modules are aliases: "engine" names
// functions of "game", "window" and "renderer" again, "animation" the sprite
// functions of "renderer"; an alias row carries the same host index, so it
// behaves identically. Script-visible names stay exactly as compiled programs
// call them, odd ones included ("getSteamId", "setPerspectiveDoomCamera").

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/value.h"
#include "scripting/host_api.h"

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace Game::Scripting {

// ---- signature kinds ----------------------------------------------------

// A row's signature kind, 0 to 36: the number and kinds of its arguments.
using HostSignatureKind = std::int32_t;

// Argument kinds a signature names; each accepts only that value kind (an Int
// is no Float, Nil is no String).
enum class HostArgKind : std::uint8_t { Int, Float, String, Dict };

inline constexpr std::size_t kMaxHostArgs = 9;

struct HostSignature {
    HostSignatureKind kind = 0;
    std::uint32_t count = 0;
    std::array<HostArgKind, kMaxHostArgs> args{};
    // Appended to "module.function" in the mismatch error. Kinds 32 to 36 have
    // none: their errors end after the function name.
    std::string_view text;
    // The check and the conversions follow one Ref link to a live target.
    bool followsReference = false;
};

namespace HostSignatureDetail {
inline constexpr HostArgKind I = HostArgKind::Int;
inline constexpr HostArgKind F = HostArgKind::Float;
inline constexpr HostArgKind S = HostArgKind::String;
inline constexpr HostArgKind D = HostArgKind::Dict;
}  // namespace HostSignatureDetail

inline constexpr std::array<HostSignature, 37> kHostSignatures = [] {
    using namespace HostSignatureDetail;
    return std::array<HostSignature, 37>{{
        {0, 0, {}, " expected ()"},
        {1, 1, {S}, " expected (String)"},
        {2, 2, {S, S}, " expected (String, String)"},
        {3, 3, {S, S, S}, " expected (String, String, String)"},
        {4, 5, {S, S, S, S, S}, " expected (String, String, String, String, String)"},
        {5, 7, {S, S, S, S, S, S, S}, " expected (String, String, String, String, String, String, String)"},
        {6, 2, {S, I}, " expected (String, Int)"},
        {7, 2, {I, S}, " expected (Int, String)"},
        {8, 3, {I, S, S}, " expected (Int, String, String)"},
        {9, 1, {I}, " expected (Int)"},
        {10, 2, {I, I}, " expected (Int, Int)"},
        {11, 3, {I, I, S}, " expected (Int, Int, String)"},
        {12, 3, {I, I, I}, " expected (Int, Int, Int)"},
        {13, 4, {I, I, I, S}, " expected (Int, Int, Int, String)"},
        {14, 4, {I, I, I, I}, " expected (Int, Int, Int, Int)"},
        {15, 5, {I, I, I, I, I}, " expected (Int, Int, Int, Int, Int)"},
        {16, 6, {I, I, I, I, I, I}, " expected (Int, Int, Int, Int, Int, Int)"},
        {17, 7, {I, I, I, I, I, I, I}, " expected (Int, Int, Int, Int, Int, Int, Int)"},
        {18, 8, {I, I, I, I, I, I, I, I}, " expected (Int, Int, Int, Int, Int, Int, Int, Int)"},
        {19, 9, {I, I, I, I, I, I, I, I, I}, " expected (Int, Int, Int, Int, Int, Int, Int, Int, Int)"},
        {20, 8, {I, I, I, I, I, I, I, S}, " expected (Int, Int, Int, Int, Int, Int, Int, String)"},
        {21, 4, {S, I, I, S}, " expected (String, Int, Int, String)"},
        {22, 1, {F}, " expected (Float)"},
        {23, 2, {F, F}, " expected (Float, Float)"},
        {24, 3, {F, F, F}, " expected (Float, Float, Float)"},
        {25, 4, {F, F, F, F}, " expected (Float, Float, Float, Float)"},
        {26, 5, {F, F, F, F, I}, " expected (Float, Float, Float, Float, Int)"},
        {27, 4, {F, F, F, I}, " expected (Float, Float, Float, Int)"},
        {28, 6, {F, F, F, F, F, I}, " expected (Float, Float, Float, Float, Float, Int)"},
        {29, 1, {D}, " expected (Dict<String, String>)", true},
        {30, 4, {S, S, S, F}, " expected (String, String, String, Float)", true},
        {31, 4, {I, I, I, F}, " expected (Int, Int, Int, Float)"},
        {32, 2, {F, I}, ""},
        {33, 3, {F, F, I}, ""},
        {34, 4, {F, F, F, S}, ""},
        {35, 3, {S, F, F}, ""},
        {36, 2, {I, F}, ""},
    }};
}();

consteval bool hostSignaturesAreOrdered() {
    for (std::size_t i = 0; i < kHostSignatures.size(); ++i) {
        const HostSignature& s = kHostSignatures[i];
        if (s.kind != static_cast<HostSignatureKind>(i) || s.count > kMaxHostArgs) {
            return false;
        }
        // Only the kinds up to 31 tell the script what they expected.
        if (s.text.empty() != (i >= 32)) {
            return false;
        }
    }
    return true;
}
static_assert(hostSignaturesAreOrdered());

// ---- result kinds -------------------------------------------------------

// What a row's function gives the script. Void members answer Bool.
enum class HostResultKind : std::uint32_t { Bool = 0, Int = 1, Float = 2, String = 3, StringOrNil = 4 };

// ---- rows ---------------------------------------------------------------

struct HostApiSpecRow {
    const char* module;
    const char* function;
    HostSignatureKind signatureKind;
    std::uint32_t resultKind;  // a HostResultKind
    std::uint64_t hostIndex;   // 0 to kHostIndexCount - 1
};

inline constexpr std::size_t kHostIndexCount = 440;

// Registration order; a refusal stops registration at its row.
inline constexpr std::array<HostApiSpecRow, 471> kHostApiSpecRows = {{
    {"renderer", "setClearColor", 14, 0, 17},
    {"renderer", "drawRect", 14, 0, 18},
    {"renderer", "drawRectRGBA", 18, 0, 19},
    {"renderer", "drawFilledRectRGBA", 18, 0, 20},
    {"renderer", "drawFilledCircleRGBA", 17, 0, 21},
    {"renderer", "drawCircleRGBA", 17, 0, 22},
    {"renderer", "drawBoxClamped", 14, 0, 18},
    {"renderer", "drawBackground", 1, 0, 26},
    {"renderer", "textureCacheStats", 0, 3, 27},
    {"renderer", "createTexture", 12, 1, 28},
    {"renderer", "destroyTexture", 9, 0, 29},
    {"renderer", "updateTextureRgba", 7, 0, 30},
    {"renderer", "updateTextureRgbaFromAtlas", 20, 0, 31},
    {"renderer", "setRenderTarget", 9, 0, 32},
    {"renderer", "clearRGBA", 14, 0, 33},
    {"renderer", "setBlendMode", 9, 0, 34},
    {"renderer", "drawTexture", 15, 0, 35},
    {"renderer", "drawTextureRegion", 17, 0, 36},
    {"renderer", "drawTextureRegionScaled", 19, 0, 37},
    {"renderer", "loadFont", 6, 1, 38},
    {"renderer", "unloadFont", 9, 0, 39},
    {"renderer", "drawText", 13, 0, 40},
    {"renderer", "drawTextRGBA", 20, 0, 41},
    {"renderer", "measureText", 7, 1, 42},
    {"renderer", "measureTextHeight", 7, 1, 43},
    {"renderer", "setCameraTopLeft", 10, 0, 44},
    {"renderer", "setCameraTopLeftZoom", 12, 0, 45},
    {"renderer", "setCameraTopLeftZoomXY", 14, 0, 46},
    {"renderer", "resetCamera", 0, 0, 47},
    {"renderer", "setClipRect", 14, 0, 48},
    {"renderer", "resetClipRect", 0, 0, 49},
    {"animation", "loadSpriteSheet", 1, 1, 63},
    {"animation", "loadSpriteSheetNamed", 1, 1, 64},
    {"animation", "loadSpriteSheetPacked", 2, 1, 65},
    {"animation", "destroySpriteSheet", 9, 0, 66},
    {"animation", "createSprite", 9, 1, 67},
    {"animation", "destroySprite", 9, 0, 68},
    {"animation", "play", 7, 0, 69},
    {"animation", "update", 10, 0, 70},
    {"renderer", "loadTileMap", 1, 1, 50},
    {"renderer", "destroyTileMap", 9, 0, 51},
    {"renderer", "bakeTileMap", 9, 0, 52},
    {"renderer", "drawTileMap", 15, 0, 53},
    {"renderer", "createTileMap", 15, 1, 54},
    {"renderer", "setTileRegion", 16, 0, 55},
    {"renderer", "drawTileMapBaked", 9, 0, 56},
    {"renderer", "bakeTileMapTile", 12, 0, 57},
    {"renderer", "setTile", 14, 0, 58},
    {"renderer", "setTileOnLayer", 15, 0, 59},
    {"renderer", "addTileAnimation", 10, 0, 60},
    {"renderer", "addTileAnimationFrame", 31, 0, 61},
    {"renderer", "drawTileMapAnimated", 15, 0, 62},
    {"renderer", "loadSpriteSheet", 1, 1, 63},
    {"renderer", "loadSpriteSheetNamed", 1, 1, 64},
    {"renderer", "loadSpriteSheetPacked", 2, 1, 65},
    {"renderer", "destroySpriteSheet", 9, 0, 66},
    {"renderer", "createSprite", 9, 1, 67},
    {"renderer", "destroySprite", 9, 0, 68},
    {"renderer", "playSpriteAnimation", 7, 0, 69},
    {"renderer", "updateSprite", 10, 0, 70},
    {"renderer", "drawSprite", 12, 0, 71},
    {"renderer", "drawSpriteScaled", 15, 0, 72},
    {"renderer", "drawSpriteWorld", 15, 0, 73},
    {"renderer", "drawSpriteRotated", 31, 0, 74},
    {"window", "getWidth", 0, 1, 7},
    {"window", "getHeight", 0, 1, 8},
    {"window", "setTitle", 1, 0, 9},
    {"window", "setCursorVisible", 9, 0, 10},
    {"window", "getDisplayModeCount", 0, 1, 11},
    {"window", "getDisplayModeWidth", 9, 1, 12},
    {"window", "getDisplayModeHeight", 9, 1, 13},
    {"window", "getDisplayModeHz", 9, 1, 14},
    {"window", "getVideoMode", 0, 1, 15},
    {"window", "applyVideoMode", 12, 0, 16},
    {"game", "log", 1, 0, 0},
    {"game", "quit", 0, 0, 1},
    {"game", "getFps", 0, 1, 2},
    {"game", "platform", 0, 1, 3},
    {"game", "isSource", 0, 0, 4},
    {"game", "readTextFile", 1, 4, 5},
    {"game", "writeTextFile", 2, 0, 6},
    {"game", "mountAssetPack", 1, 0, 275},
    {"game", "readAssetBytes", 1, 4, 276},
    {"game", "crc32Asset", 1, 1, 277},
    {"game", "getSteamId", 0, 3, 278},
    {"game", "requestNextBytecode", 1, 0, 279},
    {"game", "validateBytecode", 1, 1, 280},
    {"game", "loadSpriteRgbaPacked", 1, 4, 23},
    {"game", "loadSpriteRgbaPackedDoc", 2, 4, 24},
    {"game", "saveSpriteRgba", 21, 0, 25},
    {"audio", "loadSound", 1, 1, 75},
    {"audio", "unloadSound", 9, 0, 76},
    {"audio", "playSound", 9, 0, 77},
    {"audio", "playSoundEx", 31, 0, 78},
    {"audio", "stopSound", 9, 0, 79},
    {"audio", "loadMusic", 1, 1, 80},
    {"audio", "unloadMusic", 9, 0, 81},
    {"audio", "playMusic", 10, 0, 82},
    {"audio", "stopMusic", 9, 0, 83},
    {"audio", "setMusicVolume", 9, 0, 84},
    {"audio", "setSoundVolume", 9, 0, 85},
    {"thread", "loadSound", 1, 1, 86},
    {"thread", "unloadSound", 9, 1, 87},
    {"thread", "loadMusic", 1, 1, 88},
    {"thread", "unloadMusic", 9, 1, 89},
    {"thread", "preloadTexture", 1, 1, 90},
    {"thread", "unloadTexture", 1, 1, 91},
    {"thread", "isDone", 9, 0, 92},
    {"thread", "wait", 9, 0, 93},
    {"thread", "result", 9, 1, 94},
    {"thread", "error", 9, 3, 95},
    {"thread", "blob", 9, 3, 96},
    {"thread", "rect", 9, 3, 97},
    {"thread", "progress", 9, 1, 98},
    {"thread", "forget", 9, 0, 99},
    {"thread", "floodFillRgbaPacked", 1, 1, 100},
    {"thread", "gradientFillRgbaPacked", 1, 1, 101},
    {"thread", "polygonFillRgbaPacked", 1, 1, 102},
    {"thread", "polygonOutlineRgbaPacked", 1, 1, 103},
    {"thread", "rectFillRgbaPacked", 1, 1, 104},
    {"thread", "circleFillRgbaPacked", 1, 1, 105},
    {"thread", "roundedRectFillRgbaPacked", 1, 1, 106},
    {"engine", "log", 1, 0, 0},
    {"engine", "quit", 0, 0, 1},
    {"engine", "getFps", 0, 1, 2},
    {"engine", "platform", 0, 1, 3},
    {"engine", "isSource", 0, 0, 4},
    {"engine", "setClearColor", 14, 0, 17},
    {"engine", "drawRectRGBA", 18, 0, 19},
    {"engine", "drawFilledRectRGBA", 18, 0, 20},
    {"engine", "drawFilledCircleRGBA", 17, 0, 21},
    {"engine", "drawCircleRGBA", 17, 0, 22},
    {"engine", "drawBackground", 1, 0, 26},
    {"engine", "loadFont", 6, 1, 38},
    {"engine", "unloadFont", 9, 0, 39},
    {"engine", "drawText", 13, 0, 40},
    {"engine", "drawTextRGBA", 20, 0, 41},
    {"engine", "measureText", 7, 1, 42},
    {"engine", "measureTextHeight", 7, 1, 43},
    {"engine", "getWindowWidth", 0, 1, 7},
    {"engine", "getWindowHeight", 0, 1, 8},
    {"engine", "getWidth", 0, 1, 7},
    {"engine", "getHeight", 0, 1, 8},
    {"engine", "drawBoxClamped", 14, 0, 18},
    {"ui", "createWindow", 1, 1, 107},
    {"ui", "createConsoleWindow", 9, 1, 108},
    {"ui", "consoleAppend", 7, 0, 109},
    {"ui", "consoleClear", 9, 0, 110},
    {"ui", "consoleSetStatus", 7, 0, 111},
    {"ui", "consoleGetText", 9, 3, 112},
    {"ui", "clipboardSetText", 1, 0, 113},
    {"ui", "setWindowTitle", 7, 0, 114},
    {"ui", "colorPickerDialog", 2, 4, 115},
    {"ui", "confirm", 2, 0, 116},
    {"ui", "confirm3", 4, 1, 117},
    {"ui", "comboDialog", 5, 3, 118},
    {"ui", "twoInputDialog", 5, 3, 119},
    {"ui", "promptText", 3, 4, 120},
    {"ui", "setTheme", 1, 0, 121},
    {"ui", "openFileDialog", 2, 4, 122},
    {"ui", "saveFileDialog", 2, 4, 123},
    {"ui", "createButton", 7, 1, 124},
    {"ui", "createToolbar", 9, 1, 125},
    {"ui", "toolbarAddSpriteButton", 8, 1, 126},
    {"ui", "toolbarAddSeparator", 9, 0, 127},
    {"ui", "isHovered", 9, 0, 128},
    {"ui", "createMenuBar", 9, 1, 129},
    {"ui", "addMenu", 7, 1, 130},
    {"ui", "addMenuItem", 7, 1, 131},
    {"ui", "addSubMenu", 7, 1, 132},
    {"ui", "createLabel", 7, 1, 133},
    {"ui", "createTextInput", 7, 1, 134},
    {"ui", "createDropdown", 9, 1, 135},
    {"ui", "createTabView", 9, 1, 136},
    {"ui", "tabViewSetCloseIcon", 8, 0, 137},
    {"ui", "tabViewSetAutoSize", 10, 0, 138},
    {"ui", "tabViewGetHeaderHeight", 9, 1, 139},
    {"ui", "getAbsoluteFrame", 9, 3, 140},
    {"ui", "consumeTabCloseRequested", 9, 1, 141},
    {"ui", "createListBox", 9, 1, 142},
    {"ui", "createGridView", 9, 1, 143},
    {"ui", "addColorItem", 15, 0, 144},
    {"ui", "setGridItemSize", 12, 0, 145},
    {"ui", "setGridSpacing", 10, 0, 146},
    {"ui", "createTableView", 9, 1, 153},
    {"ui", "createPropertyGrid", 9, 1, 156},
    {"ui", "propertyGridClear", 9, 0, 157},
    {"ui", "propertyGridSetData", 7, 0, 158},
    {"ui", "propertyGridConsumeChanged", 9, 3, 159},
    {"ui", "createLayerListView", 9, 1, 160},
    {"ui", "layerListSetData", 7, 0, 161},
    {"ui", "layerListConsumeToggled", 9, 3, 162},
    {"ui", "createSlider", 9, 1, 163},
    {"ui", "setSliderRange", 12, 0, 164},
    {"ui", "setSliderValue", 10, 0, 165},
    {"ui", "getSliderValue", 9, 1, 166},
    {"ui", "clearItems", 9, 0, 167},
    {"ui", "addItem", 7, 0, 168},
    {"ui", "setTableRowHeight", 10, 0, 169},
    {"ui", "setTableRowText", 11, 0, 170},
    {"ui", "setSelectedIndex", 10, 0, 171},
    {"ui", "getSelectedIndex", 9, 1, 172},
    {"ui", "getSelectedText", 9, 3, 173},
    {"ui", "consumeSelectionChanged", 9, 0, 174},
    {"ui", "consumeDoubleClicked", 9, 0, 175},
    {"ui", "setFrame", 15, 0, 176},
    {"ui", "consumeClicked", 9, 0, 177},
    {"ui", "setText", 7, 0, 178},
    {"ui", "setTextColor", 15, 0, 179},
    {"ui", "setFontHeader", 9, 0, 180},
    {"ui", "getText", 9, 3, 181},
    {"ui", "setPlaceholder", 7, 0, 182},
    {"ui", "consumeSubmitted", 9, 0, 183},
    {"ui", "requestFocus", 9, 0, 184},
    {"ui", "clear", 0, 0, 185},
    {"ui", "pushModalWindow", 9, 0, 186},
    {"ui", "popModalWindow", 0, 0, 187},
    {"ui", "setUseBitmapWindowFrames", 9, 0, 188},
    {"ui", "getUseBitmapWindowFrames", 0, 0, 189},
    {"ui", "setWindowFrameTexturePath", 1, 0, 190},
    {"ui", "getWindowFrameTexturePath", 0, 3, 191},
    {"ui", "setWindowFrameUsableRect", 14, 0, 192},
    {"ui", "getWindowFrameUsableU0", 0, 1, 193},
    {"ui", "getWindowFrameUsableV0", 0, 1, 194},
    {"ui", "getWindowFrameUsableU1", 0, 1, 195},
    {"ui", "getWindowFrameUsableV1", 0, 1, 196},
    {"image", "loadPngRgbaPacked", 1, 4, 197},
    {"image", "savePngRgba", 21, 0, 198},
    {"renderer", "getMaxTextureSize2D", 0, 1, 209},
    {"ui", "createTilePalette", 9, 1, 147},
    {"ui", "tilePaletteSetTilesetSpDoc", 8, 0, 148},
    {"ui", "tilePaletteSetTileSize", 12, 0, 149},
    {"ui", "tilePaletteGetSelectedTileIndex", 9, 1, 150},
    {"ui", "tilePaletteSetSelectedTileIndex", 10, 0, 151},
    {"ui", "tilePaletteSetUsedTiles", 7, 0, 152},
    {"ui", "setVisible", 10, 0, 154},
    {"ui", "isVisible", 9, 0, 155},
    {"renderer3d", "isSupported", 0, 0, 210},
    {"renderer3d", "begin", 0, 0, 211},
    {"renderer3d", "end", 0, 0, 212},
    {"renderer3d", "setViewProj", 1, 0, 213},
    {"renderer3d", "drawIndexedTriangles", 8, 0, 214},
    {"renderer3d", "setOrthoTopLeft", 10, 0, 215},
    {"renderer3d", "drawTexturedQuad", 19, 0, 216},
    {"renderer3d", "drawTexturedQuadRegionScaled", 19, 0, 217},
    {"renderer3d", "drawTexturedQuadRegionScaledPacked", 1, 0, 218},
    {"renderer3d", "setPerspectiveDoomCamera", 17, 0, 219},
    {"renderer3d", "drawTexturedWorldQuadsPacked", 1, 0, 220},
    {"renderer3d", "cacheTexturedWorldQuadsPacked", 1, 1, 221},
    {"renderer3d", "drawCachedTexturedWorldQuads", 9, 0, 222},
    {"renderer3d", "freeCachedTexturedWorldQuads", 9, 0, 223},
    {"renderer3d", "setWorldMode", 9, 0, 224},
    {"renderer3d", "setWorldAlphaBlend", 9, 0, 225},
    {"renderer3d", "setAlphaTest", 9, 0, 226},
    {"renderer3d", "setDepthTest", 9, 0, 227},
    {"renderer3d", "setCameraPos", 12, 0, 228},
    {"renderer3d", "setShadowMapEnabled", 9, 0, 229},
    {"renderer3d", "setShadowLightViewProj", 1, 0, 230},
    {"renderer3d", "setShadowLightDir", 12, 0, 231},
    {"renderer3d", "setShadowParamsPacked", 1, 0, 232},
    {"renderer3d", "setShadeParamsPacked", 1, 0, 233},
    {"renderer3d", "setFog", 1, 0, 234},
    {"renderer3d", "setFogVolumes", 1, 0, 235},
    {"renderer3d", "debugGetFogVolumes", 9, 3, 236},
    {"renderer3d", "debugDrawShadowMap", 14, 0, 237},
    {"renderer3d", "setDebugShowShadowFactor", 9, 0, 238},
    {"renderer3d", "setDebugVisualizeMode", 9, 0, 239},
    {"renderer3d", "gpuParticlesSpawnBurst", 1, 0, 240},
    {"renderer3d", "gpuParticlesReset", 0, 0, 241},
    {"renderer3d", "gpuParticlesUpdateAndDrawPacked", 11, 0, 242},
    {"renderer3d", "gpuParticlesRegisterTexture", 9, 1, 243},
    {"renderer3d", "gpuParticlesSetCollisionHeightmap", 7, 0, 244},
    {"bsp", "loadLevel", 1, 1, 245},
    {"bsp", "unloadLevel", 9, 0, 246},
    {"bsp", "buildRaycastAccel", 9, 0, 247},
    {"bsp", "getMetaJson", 9, 4, 248},
    {"bsp", "getPlayerStartPosPacked", 9, 4, 249},
    {"bsp", "getWorldBoundsPacked", 9, 4, 250},
    {"bsp", "raycastWorldPacked", 7, 3, 251},
    {"bsp", "findLeafForPointPacked", 7, 1, 252},
    {"vhbspfps", "load", 1, 0, 253},
    {"vhbspfps", "reload", 0, 0, 254},
    {"vhbspfps", "setNoclip", 9, 0, 255},
    {"vhbspfps", "setDebugGroundProbes", 9, 0, 256},
    {"vhbspfps", "onMouseMotion", 10, 0, 257},
    {"vhbspfps", "onRightMouseDown", 0, 0, 258},
    {"vhbspfps", "onRightMouseUp", 0, 0, 259},
    {"vhbspfps", "setCameraAngles", 23, 0, 260},
    {"vhbspfps", "setCameraHeight", 22, 0, 405},
    {"vhbspfps", "setMaxWalkableSlopeDeg", 22, 0, 406},
    {"vhbspfps", "getMaxWalkableSlopeDeg", 0, 2, 407},
    {"vhbspfps", "setPlayerPos", 27, 0, 261},
    {"vhbspfps", "getPlayerEntityId", 0, 1, 262},
    {"vhbspfps", "getBeeEntityCount", 0, 1, 263},
    {"vhbspfps", "getBeeEntityId", 9, 1, 264},
    {"vhbspfps", "step", 26, 0, 265},
    {"vhbspfps", "render3D", 0, 0, 266},
    {"vhbspfps", "setUseTextures", 9, 0, 267},
    {"vhbspfps", "setDrawBatches", 9, 0, 268},
    {"vhbspfps", "setDepthTest", 9, 0, 269},
    {"vhbspfps", "setDrawSkinnedProps", 9, 0, 270},
    {"vhbspfps", "setFrustumCullWorld", 9, 0, 271},
    {"vhbspfps", "setAllowFog", 9, 0, 272},
    {"vhbspfps", "setDebugVisualizeMode", 9, 0, 273},
    {"vhbspfps", "debugSpawnPfx", 9, 0, 274},
    {"vhbspfps", "setDynamicAbilityForce", 22, 0, 408},
    {"vhbspfps", "getDynamicAbilityForce", 0, 2, 409},
    {"vhbspfps", "setDynamicThrowStrength", 22, 0, 410},
    {"vhbspfps", "getDynamicThrowStrength", 0, 2, 411},
    {"vhbspfps", "createDynamicObject", 25, 1, 412},
    {"vhbspfps", "destroyDynamicObject", 9, 0, 416},
    {"vhbspfps", "setDynamicObjectPos", 27, 0, 417},
    {"vhbspfps", "getDynamicObjectPosStr", 9, 3, 418},
    {"vhbspfps", "setDynamicObjectLinearVelocity", 27, 0, 419},
    {"vhbspfps", "getDynamicObjectLinearVelocityStr", 9, 3, 420},
    {"vhbspfps", "setDynamicObjectAngularVelocity", 27, 0, 421},
    {"vhbspfps", "getDynamicObjectAngularVelocityStr", 9, 3, 422},
    {"vhbspfps", "setDynamicObjectRigidBodyPacked", 7, 0, 423},
    {"vhbspfps", "getDynamicObjectRigidBodyPacked", 9, 3, 424},
    {"vhbspfps", "setDynamicObjectColliderPacked", 7, 0, 425},
    {"vhbspfps", "getDynamicObjectColliderPacked", 9, 3, 426},
    {"vhbspfps", "setDynamicObjectCollisionFilterPacked", 7, 0, 427},
    {"vhbspfps", "getDynamicObjectCollisionFilterPacked", 9, 3, 428},
    {"vhbspfps", "pickupDynamicObject", 9, 0, 429},
    {"vhbspfps", "dropHeldDynamicObject", 0, 0, 430},
    {"vhbspfps", "throwHeldDynamicObject", 22, 0, 431},
    {"vhbspfps", "rotateHeldDynamicObject", 24, 0, 432},
    {"vhbspfps", "setHeldDynamicDistance", 22, 0, 433},
    {"vhbspfps", "getHeldDynamicDistance", 0, 2, 434},
    {"vhbspfps", "getHeldDynamicObjectId", 0, 1, 435},
    {"vhbspfps", "getDynamicObjectMaxThrowSpeed", 9, 2, 413},
    {"vhbspfps", "getDynamicEventCount", 0, 1, 414},
    {"vhbspfps", "popDynamicEventPacked", 0, 3, 415},
    {"vhbspfps", "popDynamicEventJson", 0, 3, 436},
    {"entity", "create", 0, 1, 281},
    {"entity", "destroy", 9, 0, 282},
    {"entity", "exists", 9, 0, 283},
    {"entity", "setPos", 27, 0, 284},
    {"entity", "getPosStr", 9, 3, 285},
    {"entity", "getPosX", 9, 2, 286},
    {"entity", "getPosY", 9, 2, 287},
    {"entity", "getPosZ", 9, 2, 288},
    {"entity", "setScriptOverrideEnabled", 10, 0, 289},
    {"entity", "setScriptBehavior", 7, 0, 290},
    {"entity", "addObserver", 8, 1, 325},
    {"entity", "removeAllObservers", 9, 1, 326},
    {"entity2d", "register_sprite", 2, 0, 327},
    {"entity2d", "create", 1, 1, 328},
    {"entity2d", "destroy", 9, 0, 329},
    {"entity2d", "exists", 9, 0, 330},
    {"entity2d", "set_active", 10, 0, 331},
    {"entity2d", "is_active", 9, 0, 332},
    {"entity2d", "get_type", 9, 3, 333},
    {"entity2d", "clear_all", 0, 0, 334},
    {"entity2d", "count", 0, 1, 335},
    {"entity2d", "set_position", 33, 0, 336},
    {"entity2d", "get_pos_x", 9, 2, 337},
    {"entity2d", "get_pos_y", 9, 2, 338},
    {"entity2d", "set_rotation", 32, 0, 339},
    {"entity2d", "get_rotation", 9, 2, 340},
    {"entity2d", "set_scale", 33, 0, 341},
    {"entity2d", "get_scale_x", 9, 2, 342},
    {"entity2d", "get_scale_y", 9, 2, 343},
    {"entity2d", "set_facing", 7, 0, 344},
    {"entity2d", "get_facing", 9, 3, 345},
    {"entity2d", "set_velocity", 33, 0, 346},
    {"entity2d", "get_vel_x", 9, 2, 347},
    {"entity2d", "get_vel_y", 9, 2, 348},
    {"entity2d", "add_velocity", 33, 0, 349},
    {"entity2d", "stop", 9, 0, 350},
    {"entity2d", "move", 33, 0, 351},
    {"entity2d", "set_bounds", 33, 0, 352},
    {"entity2d", "get_bounds_w", 9, 2, 353},
    {"entity2d", "get_bounds_h", 9, 2, 354},
    {"entity2d", "set_solid", 10, 0, 355},
    {"entity2d", "is_solid", 9, 0, 356},
    {"entity2d", "set_trigger", 10, 0, 357},
    {"entity2d", "is_trigger", 9, 0, 358},
    {"entity2d", "set_sprite", 7, 0, 359},
    {"entity2d", "get_sprite", 9, 3, 360},
    {"entity2d", "set_visible", 10, 0, 361},
    {"entity2d", "is_visible", 9, 0, 362},
    {"entity2d", "set_layer", 10, 0, 363},
    {"entity2d", "get_layer", 9, 1, 364},
    {"entity2d", "play_anim", 7, 0, 365},
    {"entity2d", "stop_anim", 9, 0, 366},
    {"entity2d", "set_anim_speed", 32, 0, 367},
    {"entity2d", "get_anim", 9, 3, 368},
    {"entity2d", "is_anim_finished", 9, 0, 369},
    {"entity2d", "send_event", 8, 0, 370},
    {"entity2d", "broadcast_event", 2, 0, 371},
    {"entity2d", "poll_events", 9, 3, 372},
    {"entity2d", "clear_events", 9, 0, 373},
    {"entity2d", "add_tag", 7, 0, 374},
    {"entity2d", "remove_tag", 7, 0, 375},
    {"entity2d", "has_tag", 7, 0, 376},
    {"entity2d", "get_tags", 9, 3, 377},
    {"entity2d", "set_value", 8, 0, 378},
    {"entity2d", "get_value", 7, 3, 379},
    {"entity2d", "find_near", 24, 3, 380},
    {"entity2d", "find_near_type", 34, 3, 381},
    {"entity2d", "find_by_type", 1, 3, 382},
    {"entity2d", "find_by_tag", 1, 3, 383},
    {"entity2d", "find_in_rect", 25, 3, 384},
    {"entity2d", "update", 22, 0, 385},
    {"entity2d", "render", 0, 0, 386},
    {"entity2d", "set_camera", 24, 0, 387},
    {"entity2d", "set_auto_render", 9, 0, 388},
    {"entity2d", "set_paused", 9, 0, 389},
    {"entity2d", "is_paused", 0, 0, 390},
    {"entity2d", "debug_summary", 0, 3, 391},
    {"notification", "post", 3, 0, 291},
    {"notification", "postDelayed", 30, 0, 292},
    {"notification", "addObserver", 2, 1, 293},
    {"notification", "removeObserver", 9, 0, 294},
    {"notification", "addObservers", 29, 1, 295},
    {"notification", "removeAllObservers", 0, 1, 296},
    {"effects", "spawn", 35, 1, 297},
    {"effects", "spawn_at_entity", 6, 1, 298},
    {"effects", "destroy", 9, 0, 299},
    {"effects", "exists", 9, 0, 300},
    {"effects", "is_finished", 9, 0, 301},
    {"effects", "set_scale", 36, 0, 302},
    {"effects", "set_rotation", 36, 0, 303},
    {"effects", "set_layer", 10, 0, 304},
    {"effects", "set_follow_entity", 10, 0, 305},
    {"effects", "detach", 9, 0, 306},
    {"effects", "play", 9, 0, 307},
    {"effects", "pause", 9, 0, 308},
    {"effects", "stop", 9, 0, 309},
    {"effects", "set_value", 8, 0, 310},
    {"effects", "get_value", 7, 3, 311},
    {"effects", "shake_camera", 35, 0, 312},
    {"effects", "flash_screen", 1, 0, 313},
    {"effects", "set_camera", 24, 0, 314},
    {"effects", "camera_offset_x", 0, 2, 315},
    {"effects", "camera_offset_y", 0, 2, 316},
    {"video", "open", 1, 1, 317},
    {"video", "play", 10, 0, 318},
    {"video", "update", 36, 0, 319},
    {"video", "textureId", 9, 1, 320},
    {"video", "width", 9, 1, 321},
    {"video", "height", 9, 1, 322},
    {"video", "isFinished", 9, 0, 323},
    {"video", "stop", 9, 0, 324},
    {"bsp", "navHasNav", 9, 0, 392},
    {"bsp", "navWaypointCount", 9, 1, 393},
    {"bsp", "navGetWaypointPosStr", 10, 3, 394},
    {"bsp", "navFindNearestWaypointPosStr", 7, 1, 395},
    {"bsp", "navFindNearestWaypointXYZ", 27, 1, 396},
    {"bsp", "navFindNearestReachableWaypointXYZ", 28, 1, 397},
    {"bsp", "navFindPathPosStr", 8, 3, 398},
    {"bsp", "navFindPathWaypointIdx", 12, 3, 399},
    {"bsp", "navFindPathWaypointIdxs", 12, 3, 400},
    {"bsp", "navAgentsStepPacked", 7, 1, 401},
    {"bsp", "navAgentsGetNextTargetsPacked", 7, 3, 402},
    {"bsp", "navAgentsSetHoverHeight", 22, 0, 403},
    {"game", "submitGameSettings", 1, 0, 404},
    {"input", "registerAction", 1, 1, 199},
    {"input", "mapKey", 10, 0, 200},
    {"input", "mapGamepadButton", 10, 0, 201},
    {"input", "isHeld", 9, 0, 202},
    {"input", "isPressed", 9, 0, 203},
    {"input", "getGamepadJson", 9, 3, 204},
    {"input", "addProfile", 1, 0, 205},
    {"input", "removeProfile", 1, 0, 206},
    {"input", "switchProfile", 1, 0, 207},
    {"input", "getActiveProfile", 0, 3, 208},
    {"video", "setPaused", 10, 0, 437},
    {"video", "setLoop", 10, 0, 438},
    {"video", "setVolume", 10, 0, 439},
}};

// ---- HostApiSpec --------------------------------------------------------

class HostApiSpec {
public:
    using Value = BrackwenScript::Script::Runtime::Value;
    using VirtualMachine = BrackwenScript::Script::VM::VirtualMachine;

    // Registers one host function per row, in table order, all sharing one
    // instance of api. False at the first row the machine refuses (a name it
    // already holds); the rows before it stay registered.
    [[nodiscard]] static bool registerForVM(VirtualMachine& vm, HostApi api);

    // One script call of row's function: checks the arguments, converts them,
    // calls the member the host index names and converts its result. An empty
    // member answers its fixed result without a call. A mismatch raises
    // std::runtime_error with signatureText(row); member exceptions pass through.
    static Value dispatch(const HostApi& api, const HostApiSpecRow& row, const std::vector<Value>& args);

    static bool argumentsMatch(const HostApiSpecRow& row, const std::vector<Value>& args);

    // The argument count of a kind, used as the registered arity; 0 for a kind
    // outside 0 to 36.
    static constexpr std::uint32_t argumentCount(HostSignatureKind kind) noexcept {
        return kind < 0 || static_cast<std::size_t>(kind) >= kHostSignatures.size()
                   ? 0
                   : kHostSignatures[static_cast<std::size_t>(kind)].count;
    }

    // "module.function" and the kind's text.
    static std::string signatureText(const HostApiSpecRow& row);
};

// A colour channel from an Int: below 0 gives 0, above 255 gives 255.
constexpr std::int64_t clampToByte(std::int64_t value) noexcept { return value < 0 ? 0 : (value > 255 ? 255 : value); }

}  // namespace Game::Scripting
