/*
 * Fixes the native signatures through which script calls reach engine code. It holds no logic of
 * its own: other code assigns callables to the slots, and a script call later ends in one of them,
 * so the working state lives in what the callables capture. Calling a slot that was left empty
 * throws std::bad_function_call, so a caller has to test the slot first. The sizes are pinned by
 * static assertions in host_api.cpp, where the two move operations also live. Adding or removing a
 * slot therefore means changing the count of its group there and the total at the end here.
 */
#pragma once
// The record through which scripts reach the engine: 440 function objects in
// sixteen groups, one group per script module, members in declaration order.
//
// The record knows nothing of scripts: members take and return native values
// (text parameters are views, valid for the call; the entity2d group takes
// them as string references). The attach functions of the bindings fill the
// members; a member nobody fills stays empty. Which script function reaches
// which member is fixed by the host index map (host_index_map.h), not by a
// member's position here: `HostApiWindow::getWidth` is reached by index 7.
//
// Copies share nothing but what the callables themselves capture. A record
// moved from has every member empty.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Game::Scripting {

// Module "game".
struct HostApiGame {
    // A view carries a length but no promise of a terminating zero, so a callable that hands the
    // text to a C function expecting one has to copy it into a string first.
    std::function<void(std::string_view)> log;
    std::function<void()> quit;
    std::function<std::int64_t()> getFps;
    std::function<std::int64_t()> platform;
    std::function<bool()> isSource;
    // The optional keeps "no text" apart from "empty text": a file of zero bytes can come back as
    // a value of size 0. Test has_value() and not emptiness.
    std::function<std::optional<std::string>(std::string_view)> readTextFile;
    // Both arguments have the same type, so a call with the two swapped still compiles.
    std::function<bool(std::string_view, std::string_view)> writeTextFile;
    std::function<bool(std::string_view)> mountAssetPack;
    // The string is a byte container here. Zero bytes may stand anywhere in it, so take its length
    // from size() and not from c_str().
    std::function<std::optional<std::string>(std::string_view)> readAssetBytes;
    std::function<bool(std::string_view)> submitGameSettings;
    // Signed 64 bits hold every 32-bit checksum unchanged: 4294967295 stays positive, while a
    // signed 32-bit integer would turn it into -1.
    std::function<std::int64_t(std::string_view)> crc32Asset;
    std::function<std::string()> getSteamId;
    std::function<bool(std::string_view)> requestNextBytecode;
    // Returns an integer where requestNextBytecode returns bool. The type does not say which
    // values mean success, so read the callable that fills it before testing the result as a truth
    // value.
    std::function<std::int64_t(std::string_view)> validateBytecode;
    std::function<std::optional<std::string>(std::string_view)> loadSpriteRgbaPacked;
    std::function<std::optional<std::string>(std::string_view, std::string_view)> loadSpriteRgbaPackedDoc;
    std::function<bool(std::string_view, std::int64_t, std::int64_t, std::string_view)> saveSpriteRgba;
};

// Module "window".
struct HostApiWindow {
    // Writes width and height through the pointers that are not null. Host
    // code reads it; no script function reaches it.
    std::function<bool(float*, float*)> getSize;
    // An integer, while getSize writes floats. A callable that derives one from the other has to
    // choose what happens to a fraction; a plain cast turns 1279.5 into 1279.
    std::function<std::int64_t()> getWidth;
    std::function<std::int64_t()> getHeight;
    std::function<bool(std::string_view)> setTitle;
    // BytecodeRuntime has a restoreCursor callable that shows the cursor again after a script
    // crash. It stays empty when the host API offers no cursor control.
    std::function<bool(bool)> setCursorVisible;
    std::function<std::int64_t()> getDisplayModeCount;
    // The three getters for one display mode are separate calls with the same signature. Nothing
    // ties their answers together if the list of modes changes between them.
    std::function<std::int64_t(std::int64_t)> getDisplayModeWidth;
    std::function<std::int64_t(std::int64_t)> getDisplayModeHeight;
    std::function<std::int64_t(std::int64_t)> getDisplayModeHz;
    std::function<std::int64_t()> getVideoMode;
    // Three integers of one type, so the compiler cannot notice a wrong order.
    std::function<bool(std::int64_t, std::int64_t, std::int64_t)> applyVideoMode;
};

// Module "renderer"; its sprite members also serve the module "animation".
struct HostApiRenderer {
    // The channels are bytes, and a wider integer is reduced modulo 256 on the way in: 300 arrives
    // as 44 and -1 as 255. Any clamping has to happen before the call.
    std::function<void(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)> setClearColor;
    // Floats come first and bytes second. Arguments shifted by one place still compile, and
    // converting a float that does not fit a byte is undefined behaviour in C++.
    std::function<void(float, float, float, float, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)>
        drawRectRGBA;
    std::function<void(float, float, float, float, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)>
        drawFilledRectRGBA;
    // One float fewer than the rectangle members take, with the four colour bytes following
    // directly.
    std::function<void(float, float, float, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)>
        drawFilledCircleRGBA;
    std::function<void(float, float, float, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)> drawCircleRGBA;
    // Also "drawBoxClamped".
    std::function<bool(float, float, float, float)> drawRect;
    std::function<bool(std::string_view)> drawBackground;
    std::function<std::string()> textureCacheStats;
    std::function<std::int64_t()> getMaxTextureSize2D;
    // Textures, fonts, tile maps, sheets and sprites are all named by plain int64 numbers. Passing
    // a number from loadFont to destroyTexture compiles, so callers have to keep the kinds apart
    // themselves.
    std::function<std::int64_t(std::int64_t, std::int64_t, std::int64_t)> createTexture;
    std::function<bool(std::int64_t)> destroyTexture;
    // The view holds raw bytes with their count. A length found by searching for a zero byte would
    // be wrong: the four bytes 255, 0, 0, 255 would count as one.
    std::function<bool(std::int64_t, std::string_view)> updateTextureRgba;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                       std::string_view)>
        updateTextureRgbaFromAtlas;
    std::function<bool(std::int64_t)> setRenderTarget;
    std::function<bool(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)> clearRGBA;
    std::function<bool(std::int64_t)> setBlendMode;
    // drawTexture, drawTextureRegion and drawTextureRegionScaled take five, seven and nine int64
    // values. The number of arguments is all the compiler checks; their order is not.
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t)> drawTexture;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                       std::int64_t)>
        drawTextureRegion;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                       std::int64_t, std::int64_t)>
        drawTextureRegionScaled;
    std::function<std::int64_t(std::string_view, std::int64_t)> loadFont;
    std::function<bool(std::int64_t)> unloadFont;
    std::function<bool(std::int64_t, float, float, std::string_view)> drawText;
    std::function<bool(std::int64_t, float, float, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                       std::string_view)>
        drawTextRGBA;
    std::function<std::int64_t(std::int64_t, std::string_view)> measureText;
    std::function<std::int64_t(std::int64_t, std::string_view)> measureTextHeight;
    std::function<bool(std::int64_t, std::int64_t)> setCameraTopLeft;
    // The third argument is an integer, so 1.5 would arrive as 1. The XY form below takes its last
    // two arguments as doubles and keeps the fraction.
    std::function<bool(std::int64_t, std::int64_t, std::int64_t)> setCameraTopLeftZoom;
    std::function<bool(std::int64_t, std::int64_t, double, double)> setCameraTopLeftZoomXY;
    std::function<bool()> resetCamera;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t)> setClipRect;
    std::function<bool()> resetClipRect;
    std::function<std::int64_t(std::string_view)> loadTileMap;
    std::function<bool(std::int64_t)> destroyTileMap;
    std::function<bool(std::int64_t)> bakeTileMap;
    std::function<std::int64_t(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t)> createTileMap;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t)>
        setTileRegion;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t)> drawTileMap;
    // Takes a single number, so none of the four further values that drawTileMap accepts can be
    // given here.
    std::function<bool(std::int64_t)> drawTileMapBaked;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t)> bakeTileMapTile;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t)> setTile;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t)> setTileOnLayer;
    // Reports only success or failure. No number for the new animation comes back, so the frame
    // member below has to be called with integers the caller already knows.
    std::function<bool(std::int64_t, std::int64_t)> addTileAnimation;
    // Only the last argument keeps a fraction. If the arguments slip by one place, a value such as
    // 0.25 lands in an integer and becomes 0 without an error.
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, double)> addTileAnimationFrame;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t)> drawTileMapAnimated;
    // Shares its signature with loadSpriteSheetNamed, so attaching the wrong callable compiles and
    // shows only at run time. The packed form takes a second text.
    std::function<std::int64_t(std::string_view)> loadSpriteSheet;
    std::function<std::int64_t(std::string_view)> loadSpriteSheetNamed;
    std::function<std::int64_t(std::string_view, std::string_view)> loadSpriteSheetPacked;
    std::function<bool(std::int64_t)> destroySpriteSheet;
    std::function<std::int64_t(std::int64_t)> createSprite;
    std::function<bool(std::int64_t)> destroySprite;
    std::function<bool(std::int64_t, std::string_view)> playSpriteAnimation;
    // The second argument is an integer, unlike the double in video.update and entity2d.update. A
    // fractional step such as 0.016 would arrive as 0.
    std::function<bool(std::int64_t, std::int64_t)> updateSprite;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t)> drawSprite;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t)> drawSpriteScaled;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t)> drawSpriteWorld;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, double)> drawSpriteRotated;
};

// Module "renderer3d".
struct HostApiRenderer3D {
    std::function<bool()> isSupported;
    // begin, end and isSupported share the signature bool(). The types do not tie a begin to its
    // end, so the caller has to pair them.
    std::function<bool()> begin;
    std::function<bool()> end;
    // The data of a view has no promised alignment for float. A callable that reads numbers out of
    // these bytes has to copy them with memcpy and not cast the pointer.
    std::function<bool(std::string_view)> setViewProj;
    // Two views of the same type follow the number, so swapping them compiles.
    std::function<bool(std::int64_t, std::string_view, std::string_view)> drawIndexedTriangles;
    std::function<bool(std::int64_t, std::int64_t)> setOrthoTopLeft;
    // Takes nine arguments, as does drawTexturedQuadRegionScaled below, and the types convert into
    // each other. A callable written for this member can be assigned to that one, where its last
    // four integers would be cut to bytes.
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::uint8_t, std::uint8_t,
                       std::uint8_t, std::uint8_t)>
        drawTexturedQuad;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                       std::int64_t, std::int64_t)>
        drawTexturedQuadRegionScaled;
    std::function<bool(std::string_view)> drawTexturedQuadRegionScaledPacked;
    // All seven arguments are integers, so 89.9 arrives as 89. Finer values need a scaled unit
    // that both sides agree on.
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                       std::int64_t)>
        setPerspectiveDoomCamera;
    std::function<bool(std::string_view)> drawTexturedWorldQuadsPacked;
    // The bytes are valid only during the call, so a callable that caches them has to copy them.
    // The returned number is what the draw and free members below take.
    std::function<std::int64_t(std::string_view)> cacheTexturedWorldQuadsPacked;
    std::function<bool(std::int64_t)> drawCachedTexturedWorldQuads;
    // The record owns none of the cached data. Destroying a HostApi destroys its callables and
    // does not call this member.
    std::function<bool(std::int64_t)> freeCachedTexturedWorldQuads;
    // Switches in this group are int64 and not bool. A 2 reaches the callable as 2, where a bool
    // parameter would have made it true, so the callable decides what values other than 0 and 1
    // mean.
    std::function<bool(std::int64_t)> setWorldMode;
    std::function<bool(std::int64_t)> setWorldAlphaBlend;
    std::function<bool(std::int64_t)> setAlphaTest;
    std::function<bool(std::int64_t)> setDepthTest;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t)> setCameraPos;
    std::function<bool(std::int64_t)> setShadowMapEnabled;
    std::function<bool(std::string_view)> setShadowLightViewProj;
    // Integers cannot carry a unit direction: (0.6, 0.8, 0) would arrive as (0, 0, 0). The caller
    // has to scale the components up first.
    std::function<bool(std::int64_t, std::int64_t, std::int64_t)> setShadowLightDir;
    std::function<bool(std::string_view)> setShadowParamsPacked;
    std::function<bool(std::string_view)> setShadeParamsPacked;
    std::function<bool(std::string_view)> setFog;
    std::function<bool(std::string_view)> setFogVolumes;
    std::function<std::string(std::int64_t)> debugGetFogVolumes;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t)> debugDrawShadowMap;
    std::function<bool(std::int64_t)> setDebugShowShadowFactor;
    std::function<bool(std::int64_t)> setDebugVisualizeMode;
    std::function<bool(std::string_view)> gpuParticlesSpawnBurst;
    std::function<bool()> gpuParticlesReset;
    std::function<bool(std::int64_t, std::int64_t, std::string_view)> gpuParticlesUpdateAndDrawPacked;
    std::function<std::int64_t(std::int64_t)> gpuParticlesRegisterTexture;
    std::function<bool(std::int64_t, std::string_view)> gpuParticlesSetCollisionHeightmap;
};

// Module "bsp".
struct HostApiBsp {
    std::function<std::int64_t(std::string_view)> loadLevel;
    std::function<bool(std::int64_t)> unloadLevel;
    std::function<bool(std::int64_t)> buildRaycastAccel;
    // This getter and the two after it return an optional, so "nothing available" has its own
    // state and needs no special text.
    std::function<std::optional<std::string>(std::int64_t)> getMetaJson;
    std::function<std::optional<std::string>(std::int64_t)> getPlayerStartPosPacked;
    std::function<std::optional<std::string>(std::int64_t)> getWorldBoundsPacked;
    // A plain string, unlike the optionals above. A miss or a failure has to be expressed in the
    // text itself.
    std::function<std::string(std::int64_t, std::string_view)> raycastWorldPacked;
    std::function<std::int64_t(std::int64_t, std::string_view)> findLeafForPointPacked;
    std::function<bool(std::int64_t)> navHasNav;
    std::function<std::int64_t(std::int64_t)> navWaypointCount;
    std::function<std::string(std::int64_t, std::int64_t)> navGetWaypointPosStr;
    std::function<std::int64_t(std::int64_t, std::string_view)> navFindNearestWaypointPosStr;
    // The integer comes last here but first in navFindNearestWaypointPosStr. A call with the
    // number in front still compiles: (3, 1.5, 2.5, 4.9) gives the coordinates 3.0, 1.5 and 2.5
    // and the integer 4.
    std::function<std::int64_t(double, double, double, std::int64_t)> navFindNearestWaypointXYZ;
    std::function<std::int64_t(double, double, double, double, double, std::int64_t)>
        navFindNearestReachableWaypointXYZ;
    std::function<std::string(std::int64_t, std::string_view, std::string_view)> navFindPathPosStr;
    // The next member has the same signature and a name that differs by one letter, so the
    // compiler does not catch a mix-up.
    std::function<std::string(std::int64_t, std::int64_t, std::int64_t)> navFindPathWaypointIdx;
    std::function<std::string(std::int64_t, std::int64_t, std::int64_t)> navFindPathWaypointIdxs;
    std::function<std::int64_t(std::int64_t, std::string_view)> navAgentsStepPacked;
    std::function<std::string(std::int64_t, std::string_view)> navAgentsGetNextTargetsPacked;
    // Takes no number, while the other nav members each take an integer. Nothing in the call says
    // which level the height belongs to.
    std::function<bool(double)> navAgentsSetHoverHeight;
};

// Module "entity".
struct HostApiEntity {
    std::function<std::int64_t()> create;
    std::function<bool(std::int64_t)> destroy;
    std::function<bool(std::int64_t)> exists;
    // The integer follows the three coordinates, whereas setScriptBehavior takes it first. Doubles
    // and integers convert both ways, so a wrong order changes the values without a compile error.
    std::function<bool(double, double, double, std::int64_t)> setPos;
    std::function<std::string(std::int64_t)> getPosStr;
    // A coordinate has no spare value for "no such entity": 0.0 may be a real position. exists is
    // the member with an answer of its own for that.
    std::function<double(std::int64_t)> getPosX;
    std::function<double(std::int64_t)> getPosY;
    std::function<double(std::int64_t)> getPosZ;
    std::function<bool(std::int64_t, std::int64_t)> setScriptOverrideEnabled;
    std::function<bool(std::int64_t, std::string_view)> setScriptBehavior;
    // No member of this group removes a single observer; removeAllObservers is the only removal
    // here. The notification group has both kinds.
    std::function<std::int64_t(std::int64_t, std::string_view, std::string_view)> addObserver;
    std::function<std::int64_t(std::int64_t)> removeAllObservers;
};

// Module "entity2d".
struct HostApiEntity2D {
    // A string_view does not convert to std::string by itself, so a caller holding a view has to
    // build a string first. A literal works through a temporary that lives until the call is over,
    // so a callable that keeps the text has to copy it.
    std::function<bool(const std::string&, const std::string&)> register_sprite;
    std::function<std::int64_t(const std::string&)> create;
    std::function<bool(std::int64_t)> destroy;
    std::function<bool(std::int64_t)> exists;
    // Both arguments are int64, so (7, 1) and (1, 7) both compile while meaning different things.
    std::function<bool(std::int64_t, std::int64_t)> set_active;
    std::function<bool(std::int64_t)> is_active;
    std::function<std::string(std::int64_t)> get_type;
    std::function<bool()> clear_all;
    std::function<std::int64_t()> count;
    // In this group the integer comes last when it is combined with doubles and first when it is
    // combined with text. Given (7, 10.5, 20.5), this member receives the position 7.0, 10.5 and
    // the integer 20.
    std::function<bool(double, double, std::int64_t)> set_position;
    std::function<double(std::int64_t)> get_pos_x;
    std::function<double(std::int64_t)> get_pos_y;
    std::function<bool(double, std::int64_t)> set_rotation;
    std::function<double(std::int64_t)> get_rotation;
    std::function<bool(double, double, std::int64_t)> set_scale;
    std::function<double(std::int64_t)> get_scale_x;
    std::function<double(std::int64_t)> get_scale_y;
    std::function<bool(std::int64_t, const std::string&)> set_facing;
    std::function<std::string(std::int64_t)> get_facing;
    std::function<bool(double, double, std::int64_t)> set_velocity;
    std::function<double(std::int64_t)> get_vel_x;
    std::function<double(std::int64_t)> get_vel_y;
    std::function<bool(double, double, std::int64_t)> add_velocity;
    std::function<bool(std::int64_t)> stop;
    std::function<bool(double, double, std::int64_t)> move;
    std::function<bool(double, double, std::int64_t)> set_bounds;
    std::function<double(std::int64_t)> get_bounds_w;
    std::function<double(std::int64_t)> get_bounds_h;
    std::function<bool(std::int64_t, std::int64_t)> set_solid;
    std::function<bool(std::int64_t)> is_solid;
    std::function<bool(std::int64_t, std::int64_t)> set_trigger;
    std::function<bool(std::int64_t)> is_trigger;
    std::function<bool(std::int64_t, const std::string&)> set_sprite;
    std::function<std::string(std::int64_t)> get_sprite;
    std::function<bool(std::int64_t, std::int64_t)> set_visible;
    std::function<bool(std::int64_t)> is_visible;
    std::function<bool(std::int64_t, std::int64_t)> set_layer;
    std::function<std::int64_t(std::int64_t)> get_layer;
    std::function<bool(std::int64_t, const std::string&)> play_anim;
    std::function<bool(std::int64_t)> stop_anim;
    std::function<bool(double, std::int64_t)> set_anim_speed;
    std::function<std::string(std::int64_t)> get_anim;
    std::function<bool(std::int64_t)> is_anim_finished;
    std::function<bool(std::int64_t, const std::string&, const std::string&)> send_event;
    std::function<bool(const std::string&, const std::string&)> broadcast_event;
    std::function<std::string(std::int64_t)> poll_events;
    std::function<bool(std::int64_t)> clear_events;
    std::function<bool(std::int64_t, const std::string&)> add_tag;
    std::function<bool(std::int64_t, const std::string&)> remove_tag;
    std::function<bool(std::int64_t, const std::string&)> has_tag;
    std::function<std::string(std::int64_t)> get_tags;
    // Values travel as text, so a number has to be formatted here and parsed again after
    // get_value.
    std::function<bool(std::int64_t, const std::string&, const std::string&)> set_value;
    // The return type does not separate a missing key from a key holding an empty text.
    std::function<std::string(std::int64_t, const std::string&)> get_value;
    // The find members return all their matches in one string. How the entries are laid out is an
    // agreement between the callable and its readers, so a change needs both sides.
    std::function<std::string(double, double, double)> find_near;
    std::function<std::string(double, double, double, const std::string&)> find_near_type;
    std::function<std::string(const std::string&)> find_by_type;
    std::function<std::string(const std::string&)> find_by_tag;
    std::function<std::string(double, double, double, double)> find_in_rect;
    std::function<bool(double)> update;
    std::function<bool()> render;
    std::function<bool(double, double, double)> set_camera;
    std::function<bool(std::int64_t)> set_auto_render;
    std::function<bool(std::int64_t)> set_paused;
    std::function<bool()> is_paused;
    std::function<std::string()> debug_summary;
};

// Module "effects".
struct HostApiEffects {
    std::function<std::int64_t(std::string_view, double, double)> spawn;
    std::function<std::int64_t(std::string_view, std::int64_t)> spawn_at_entity;
    std::function<bool(std::int64_t)> destroy;
    std::function<bool(std::int64_t)> exists;
    std::function<bool(std::int64_t)> is_finished;
    // The integer comes first, the reverse of entity2d.set_scale and set_rotation. Code copied
    // from that group still compiles here with the number and the factor exchanged.
    std::function<bool(std::int64_t, double)> set_scale;
    std::function<bool(std::int64_t, double)> set_rotation;
    std::function<bool(std::int64_t, std::int64_t)> set_layer;
    std::function<bool(std::int64_t, std::int64_t)> set_follow_entity;
    std::function<bool(std::int64_t)> detach;
    std::function<bool(std::int64_t)> play;
    std::function<bool(std::int64_t)> pause;
    std::function<bool(std::int64_t)> stop;
    std::function<bool(std::int64_t, std::string_view, std::string_view)> set_value;
    std::function<std::string(std::int64_t, std::string_view)> get_value;
    std::function<bool(std::string_view, double, double)> shake_camera;
    std::function<bool(std::string_view)> flash_screen;
    std::function<bool(double, double, double)> set_camera;
    // The two halves are read by separate calls. If the offset changes in between, an old x is
    // combined with a new y.
    std::function<double()> camera_offset_x;
    std::function<double()> camera_offset_y;
};

// Module "video".
struct HostApiVideo {
    std::function<std::int64_t(std::string_view)> open;
    std::function<bool(std::int64_t, std::int64_t)> play;
    // The double is supplied by the caller, so fractional steps arrive intact.
    std::function<bool(std::int64_t, double)> update;
    std::function<std::int64_t(std::int64_t)> textureId;
    std::function<std::int64_t(std::int64_t)> width;
    std::function<std::int64_t(std::int64_t)> height;
    std::function<bool(std::int64_t)> isFinished;
    std::function<bool(std::int64_t)> stop;
    std::function<bool(std::int64_t, std::int64_t)> setPaused;
    std::function<bool(std::int64_t, std::int64_t)> setLoop;
    // The integer cannot hold a fraction: a volume of 0.5 would arrive as 0.
    std::function<bool(std::int64_t, std::int64_t)> setVolume;
};

// Module "notification".
struct HostApiNotification {
    // BytecodeRuntime::tick delivers pending notifications before it calls the script's tick, so
    // the texts are needed after this call has returned. The callable has to copy all three views.
    std::function<bool(std::string_view, std::string_view, std::string_view)> post;
    std::function<bool(std::string_view, std::string_view, std::string_view, double)> postDelayed;
    // Also called once per entry by "addObservers".
    std::function<std::int64_t(std::string_view, std::string_view)> addObserver;
    // Needs the number that addObserver returned, so a caller that drops that number is left with
    // removing all observers at once.
    std::function<bool(std::int64_t)> removeObserver;
    // Takes no argument, unlike the entity member of the same name. BytecodeRuntime::shutdown also
    // removes every script observer, before the script's own shutdown() runs.
    std::function<std::int64_t()> removeAllObservers;
};

// Module "vhbspfps".
struct HostApiBspFps {
    // Returns bool and no number, unlike bsp.loadLevel, so the caller has nothing with which to
    // name the level afterwards.
    std::function<bool(std::string_view)> load;
    // Takes no arguments, so the callable has to remember by itself what was loaded last.
    std::function<bool()> reload;
    std::function<bool(std::int64_t)> setNoclip;
    std::function<bool(std::int64_t)> setDebugGroundProbes;
    std::function<bool(double)> setMaxWalkableSlopeDeg;
    std::function<double()> getMaxWalkableSlopeDeg;
    std::function<bool(std::int64_t, std::int64_t)> onMouseMotion;
    std::function<bool()> onRightMouseDown;
    std::function<bool()> onRightMouseUp;
    std::function<bool(double, double)> setCameraAngles;
    std::function<bool(double)> setCameraHeight;
    // The integer stands last, as in entity.setPos, which has the same signature.
    std::function<bool(double, double, double, std::int64_t)> setPlayerPos;
    std::function<std::int64_t()> getPlayerEntityId;
    std::function<std::int64_t()> getBeeEntityCount;
    std::function<std::int64_t(std::int64_t)> getBeeEntityId;
    std::function<bool(double, double, double, double, std::int64_t)> step;
    std::function<bool()> render3D;
    std::function<bool(std::int64_t)> setUseTextures;
    std::function<bool(std::int64_t)> setDrawBatches;
    // A separate slot from renderer3d.setDepthTest, though name and signature match. Filling or
    // calling one does not touch the other.
    std::function<bool(std::int64_t)> setDepthTest;
    std::function<bool(std::int64_t)> setDrawSkinnedProps;
    std::function<bool(std::int64_t)> setFrustumCullWorld;
    std::function<bool(std::int64_t)> setAllowFog;
    std::function<bool(std::int64_t)> setDebugVisualizeMode;
    std::function<bool(std::int64_t)> debugSpawnPfx;
    std::function<bool(double)> setDynamicAbilityForce;
    std::function<double()> getDynamicAbilityForce;
    std::function<bool(double)> setDynamicThrowStrength;
    std::function<double()> getDynamicThrowStrength;
    std::function<std::int64_t(double, double, double, double)> createDynamicObject;
    std::function<bool(std::int64_t)> destroyDynamicObject;
    std::function<bool(double, double, double, std::int64_t)> setDynamicObjectPos;
    std::function<std::string(std::int64_t)> getDynamicObjectPosStr;
    std::function<bool(double, double, double, std::int64_t)> setDynamicObjectLinearVelocity;
    std::function<std::string(std::int64_t)> getDynamicObjectLinearVelocityStr;
    std::function<bool(double, double, double, std::int64_t)> setDynamicObjectAngularVelocity;
    std::function<std::string(std::int64_t)> getDynamicObjectAngularVelocityStr;
    // The packed setters take the integer first, while the position and velocity setters above
    // take it last.
    std::function<bool(std::int64_t, std::string_view)> setDynamicObjectRigidBodyPacked;
    std::function<std::string(std::int64_t)> getDynamicObjectRigidBodyPacked;
    std::function<bool(std::int64_t, std::string_view)> setDynamicObjectColliderPacked;
    std::function<std::string(std::int64_t)> getDynamicObjectColliderPacked;
    std::function<bool(std::int64_t, std::string_view)> setDynamicObjectCollisionFilterPacked;
    std::function<std::string(std::int64_t)> getDynamicObjectCollisionFilterPacked;
    std::function<bool(std::int64_t)> pickupDynamicObject;
    // The members for a held object take no number, except pickupDynamicObject, so they can only
    // mean whichever object the callable regards as held.
    std::function<bool()> dropHeldDynamicObject;
    std::function<bool(double)> throwHeldDynamicObject;
    std::function<bool(double, double, double)> rotateHeldDynamicObject;
    std::function<bool(double)> setHeldDynamicDistance;
    std::function<double()> getHeldDynamicDistance;
    // A plain integer has no state of its own for "nothing held", so the callable has to reserve a
    // value for it.
    std::function<std::int64_t()> getHeldDynamicObjectId;
    std::function<double(std::int64_t)> getDynamicObjectMaxThrowSpeed;
    std::function<std::int64_t()> getDynamicEventCount;
    // A plain string cannot tell an empty queue from an empty event, so a reading loop should be
    // ended by getDynamicEventCount and not by an empty text.
    std::function<std::string()> popDynamicEventPacked;
    std::function<std::string()> popDynamicEventJson;
};

// Module "audio".
struct HostApiAudio {
    std::function<std::int64_t(std::string_view)> loadSound;
    std::function<bool(std::int64_t)> unloadSound;
    std::function<std::int64_t(std::string_view)> loadMusic;
    std::function<bool(std::int64_t)> unloadMusic;
    std::function<bool(std::int64_t)> playSound;
    std::function<bool(std::int64_t)> stopSound;
    // The last argument is a double, whereas setMusicVolume and setSoundVolume take one integer
    // and would turn 0.5 into 0.
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, double)> playSoundEx;
    std::function<bool(std::int64_t, std::int64_t)> playMusic;
    std::function<bool(std::int64_t)> stopMusic;
    std::function<bool(std::int64_t)> setMusicVolume;
    std::function<bool(std::int64_t)> setSoundVolume;
};

// Module "thread".
struct HostApiThreading {
    // Has the same signature as audio.loadSound, so a callable meant for one group fits the other
    // unnoticed.
    std::function<std::int64_t(std::string_view)> loadSound;
    // An integer, where audio.unloadSound returns bool. Assigning this callable there would
    // compile and reduce every number other than 0 to true.
    std::function<std::int64_t(std::int64_t)> unloadSound;
    std::function<std::int64_t(std::string_view)> loadMusic;
    std::function<std::int64_t(std::int64_t)> unloadMusic;
    std::function<std::int64_t(std::string_view)> preloadTexture;
    std::function<std::int64_t(std::string_view)> unloadTexture;
    std::function<bool(std::int64_t)> isDone;
    std::function<bool(std::int64_t)> wait;
    std::function<std::int64_t(std::int64_t)> result;
    // Failure text has its own member because the int64 from result has no value that the type
    // marks as an error.
    std::function<std::string(std::int64_t)> error;
    std::function<std::string(std::int64_t)> blob;
    std::function<std::string(std::int64_t)> rect;
    std::function<std::int64_t(std::int64_t)> progress;
    // The seven fill and outline members share one signature. Their input view ends with the call,
    // so work that continues after the return has to run on its own copy of the bytes.
    std::function<std::int64_t(std::string_view)> floodFillRgbaPacked;
    std::function<std::int64_t(std::string_view)> gradientFillRgbaPacked;
    std::function<std::int64_t(std::string_view)> polygonFillRgbaPacked;
    std::function<std::int64_t(std::string_view)> polygonOutlineRgbaPacked;
    std::function<std::int64_t(std::string_view)> rectFillRgbaPacked;
    std::function<std::int64_t(std::string_view)> circleFillRgbaPacked;
    std::function<std::int64_t(std::string_view)> roundedRectFillRgbaPacked;
    std::function<bool(std::int64_t)> forget;
};

// Module "ui".
struct HostApiUi {
    std::function<std::int64_t(std::string_view)> createWindow;
    std::function<std::int64_t(std::int64_t)> createConsoleWindow;
    std::function<bool(std::int64_t, std::string_view)> consoleAppend;
    std::function<bool(std::int64_t)> consoleClear;
    std::function<bool(std::int64_t, std::string_view)> consoleSetStatus;
    std::function<std::string(std::int64_t)> consoleGetText;
    std::function<bool(std::string_view)> clipboardSetText;
    std::function<bool(std::int64_t, std::string_view)> setWindowTitle;
    std::function<bool(std::string_view, std::string_view)> confirm;
    // The optional lets a dialog closed without a choice be told from one that gave an empty text.
    // The same holds for promptText and the two file dialogs.
    std::function<std::optional<std::string>(std::string_view, std::string_view)> colorPickerDialog;
    // Returns an integer because bool has room for only two answers. Compare it with the
    // callable's values and do not test it as true or false.
    std::function<std::int64_t(std::string_view, std::string_view, std::string_view, std::string_view,
                               std::string_view)>
        confirm3;
    // Seven views, exactly as in twoInputDialog, so both the order of the texts and the choice
    // between the two members go unchecked. The plain string result has no separate state for a
    // cancelled dialog.
    std::function<std::string(std::string_view, std::string_view, std::string_view, std::string_view, std::string_view,
                              std::string_view, std::string_view)>
        comboDialog;
    std::function<std::string(std::string_view, std::string_view, std::string_view, std::string_view, std::string_view,
                              std::string_view, std::string_view)>
        twoInputDialog;
    std::function<std::optional<std::string>(std::string_view, std::string_view, std::string_view)> promptText;
    std::function<std::optional<std::string>(std::string_view, std::string_view)> openFileDialog;
    std::function<std::optional<std::string>(std::string_view, std::string_view)> saveFileDialog;
    std::function<bool(std::string_view)> setTheme;
    std::function<std::int64_t(std::int64_t, std::string_view)> createButton;
    std::function<std::int64_t(std::int64_t)> createToolbar;
    std::function<std::int64_t(std::int64_t, std::string_view, std::string_view)> toolbarAddSpriteButton;
    std::function<bool(std::int64_t)> toolbarAddSeparator;
    std::function<bool(std::int64_t)> isHovered;
    std::function<std::int64_t(std::int64_t)> createMenuBar;
    std::function<std::int64_t(std::int64_t, std::string_view)> addMenu;
    std::function<std::int64_t(std::int64_t, std::string_view)> addMenuItem;
    std::function<std::int64_t(std::int64_t, std::string_view)> addSubMenu;
    std::function<std::int64_t(std::int64_t, std::string_view)> createLabel;
    std::function<std::int64_t(std::int64_t, std::string_view)> createTextInput;
    std::function<std::int64_t(std::int64_t)> createDropdown;
    std::function<std::int64_t(std::int64_t)> createTabView;
    std::function<bool(std::int64_t, std::string_view, std::string_view)> tabViewSetCloseIcon;
    std::function<bool(std::int64_t, std::int64_t)> tabViewSetAutoSize;
    std::function<std::int64_t(std::int64_t)> tabViewGetHeaderHeight;
    // The frame comes back as one string while setFrame takes integers, so moving a control
    // relative to its place needs a parsing step.
    std::function<std::string(std::int64_t)> getAbsoluteFrame;
    // An integer, not a bool like consumeClicked. If tabs are counted from 0, testing it as a
    // truth value would miss the first tab.
    std::function<std::int64_t(std::int64_t)> consumeTabCloseRequested;
    std::function<std::int64_t(std::int64_t)> createListBox;
    std::function<std::int64_t(std::int64_t)> createGridView;
    // These are int64 values and not bytes as in the renderer group: 300 reaches the callable as
    // 300, so limiting the range is the callable's work. setTextColor takes the same five types.
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t)> addColorItem;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t)> setGridItemSize;
    std::function<bool(std::int64_t, std::int64_t)> setGridSpacing;
    std::function<std::int64_t(std::int64_t)> createTilePalette;
    std::function<bool(std::int64_t, std::string_view, std::string_view)> tilePaletteSetTilesetSpDoc;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t)> tilePaletteSetTileSize;
    std::function<std::int64_t(std::int64_t)> tilePaletteGetSelectedTileIndex;
    std::function<bool(std::int64_t, std::int64_t)> tilePaletteSetSelectedTileIndex;
    std::function<bool(std::int64_t, std::string_view)> tilePaletteSetUsedTiles;
    std::function<std::int64_t(std::int64_t)> createTableView;
    std::function<std::int64_t(std::int64_t)> createPropertyGrid;
    std::function<bool(std::int64_t)> propertyGridClear;
    std::function<bool(std::int64_t, std::string_view)> propertyGridSetData;
    std::function<std::string(std::int64_t)> propertyGridConsumeChanged;
    std::function<bool(std::int64_t)> clearItems;
    std::function<bool(std::int64_t, std::string_view)> addItem;
    std::function<bool(std::int64_t, std::int64_t)> setTableRowHeight;
    std::function<bool(std::int64_t, std::int64_t, std::string_view)> setTableRowText;
    std::function<bool(std::int64_t, std::int64_t)> setSelectedIndex;
    std::function<std::int64_t(std::int64_t)> getSelectedIndex;
    std::function<std::string(std::int64_t)> getSelectedText;
    // If the callable clears the flag when it reports it, only the first of two callers sees true,
    // so one place should read it and pass the answer on.
    std::function<bool(std::int64_t)> consumeSelectionChanged;
    std::function<bool(std::int64_t)> consumeDoubleClicked;
    std::function<std::int64_t(std::int64_t)> createLayerListView;
    std::function<bool(std::int64_t, std::string_view)> layerListSetData;
    std::function<std::string(std::int64_t)> layerListConsumeToggled;
    std::function<std::int64_t(std::int64_t)> createSlider;
    // Range and value are integers. A fraction needs scaling by the caller: with a range of 0 to
    // 100, 0.25 is set as 25 and divided by 100 after reading.
    std::function<bool(std::int64_t, std::int64_t, std::int64_t)> setSliderRange;
    std::function<bool(std::int64_t, std::int64_t)> setSliderValue;
    std::function<std::int64_t(std::int64_t)> getSliderValue;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t)> setFrame;
    std::function<bool(std::int64_t, std::int64_t)> setVisible;
    std::function<bool(std::int64_t)> isVisible;
    std::function<bool(std::int64_t)> consumeClicked;
    std::function<bool(std::int64_t, std::string_view)> setText;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t)> setTextColor;
    std::function<bool(std::int64_t)> setFontHeader;
    std::function<std::string(std::int64_t)> getText;
    std::function<bool(std::int64_t, std::string_view)> setPlaceholder;
    std::function<bool(std::int64_t)> consumeSubmitted;
    std::function<bool(std::int64_t)> requestFocus;
    std::function<bool()> clear;
    std::function<bool(std::int64_t)> pushModalWindow;
    // Takes no number, unlike pushModalWindow, so the caller cannot say which window is meant.
    // Nested modal windows therefore have to be closed in the reverse order of opening.
    std::function<bool()> popModalWindow;
    std::function<bool(std::int64_t)> setUseBitmapWindowFrames;
    std::function<bool()> getUseBitmapWindowFrames;
    std::function<bool(std::string_view)> setWindowFrameTexturePath;
    std::function<std::string()> getWindowFrameTexturePath;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t)> setWindowFrameUsableRect;
    // The rectangle is set in one call but read back in four, so saving it for a later restore
    // takes all four getters.
    std::function<std::int64_t()> getWindowFrameUsableU0;
    std::function<std::int64_t()> getWindowFrameUsableV0;
    std::function<std::int64_t()> getWindowFrameUsableU1;
    std::function<std::int64_t()> getWindowFrameUsableV1;
};

// Module "image".
struct HostApiImage {
    std::function<std::optional<std::string>(std::string_view)> loadPngRgbaPacked;
    // Has the same signature as game.saveSpriteRgba, with two integers side by side whose order
    // the compiler does not check.
    std::function<bool(std::string_view, std::int64_t, std::int64_t, std::string_view)> savePngRgba;
};

// Module "input".
struct HostApiInput {
    std::function<std::int64_t(std::string_view)> registerAction;
    // Shares its signature with mapGamepadButton, and both arguments are int64, so neither a
    // swapped pair nor the wrong member is caught at compile time.
    std::function<bool(std::int64_t, std::int64_t)> mapKey;
    std::function<bool(std::int64_t, std::int64_t)> mapGamepadButton;
    std::function<bool(std::int64_t)> isHeld;
    std::function<bool(std::int64_t)> isPressed;
    std::function<std::string(std::int64_t)> getGamepadJson;
    std::function<bool(std::string_view)> addProfile;
    std::function<bool(std::string_view)> removeProfile;
    // To switch for a while, read getActiveProfile first and pass that text back here afterwards;
    // this member returns only a bool and not the previous name.
    std::function<bool(std::string_view)> switchProfile;
    std::function<std::string()> getActiveProfile;
};
// The move operations walk the kGroups tuple in host_api.cpp and nothing else, so a new group has
// to be listed there as well or it is left behind in a move. The size checks also rely on every
// member being a std::function; a plain integer field would break them. Calling a member works
// through a const HostApi, because the call operator of std::function is const, and that const
// does not protect captured state.
struct HostApi {
    // Members are destroyed in reverse order, so the callables of input go first and those of game
    // last, together with whatever they own.
    HostApiGame game;
    HostApiWindow window;
    HostApiRenderer renderer;
    HostApiRenderer3D renderer3d;
    HostApiBsp bsp;
    HostApiEntity entity;
    HostApiEntity2D entity2d;
    HostApiEffects effects;
    HostApiVideo video;
    HostApiNotification notification;
    // Serves the script module "vhbspfps"; the member name and the module name differ.
    HostApiBspFps bspFps;
    HostApiAudio audio;
    // Serves the script module "thread", not "threading".
    HostApiThreading threading;
    HostApiUi ui;
    HostApiImage image;
    HostApiInput input;

    // Has to be declared because the other constructors suppress the implicit one. Every slot
    // starts empty. The user-provided move constructor also rules out aggregate initialisation, so
    // the groups are filled by assignment.
    HostApi() = default;
    // Copies all 440 function objects, which may allocate and throw. Pass the record by reference
    // where no second one is needed.
    HostApi(const HostApi&) = default;
    // Assigns group by group. If copying a callable throws halfway, the earlier groups are already
    // new and the later ones still old; copying into a temporary and moving that in avoids the
    // mixture.
    HostApi& operator=(const HostApi&) = default;
    // Leaves other with every member empty.
    HostApi(HostApi&& other) noexcept;
    // Replaces the old callables of this record and leaves other empty. Assigning a record to
    // itself changes nothing. Being noexcept, it ends the program if an exception escapes while
    // the groups are exchanged.
    HostApi& operator=(HostApi&& other) noexcept;
    ~HostApi() = default;
};

// The sum over the groups in declaration order: 17 + 11 + 56 + 35 + 20 + 12 + 65 + 20 + 11 + 5 +
// 54 + 11 + 21 + 90 + 2 + 10 = 440. host_api.cpp checks it against the size of HostApi at compile
// time, so a changed group count has to be carried over here.
inline constexpr std::size_t kHostApiMemberCount = 440;

}  // namespace Game::Scripting
