/*
 * Reads a scene's JSON metadata into optional render sections and lists of lights, materials,
 * movement controllers and entities. ReadBspMetaFile loads the bytes and passes them to
 * ParseBspMeta, where ParseRoot runs the section parsers and then a record parser over each array.
 * Lenient readers ignore a wrongly typed value and leave the default, while strict ones throw.
 * Such a throw is caught in ParseBspMeta and drops the whole document, so a half-filled result is
 * not returned. Failures are described through an error string that the caller may leave null.
 */
#include "bspscene/bsp_meta.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/assets/disk_files.h"

namespace {

using JsonValue = nlohmann::json;

// ---- Value rules -----------------------------------------------------------
// Each reader returns nothing unless the key is present with a value of the
// accepted kind. Only the strict readers and a vec3 with a bad element throw
// (the library's type error), which fails the whole document.

const JsonValue* Member(const JsonValue& object, const char* key) {
    // The result points into the parsed document and is valid only while that document lives. A
    // non-object parent gives null, the same as a missing key.
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<bool> GetOptBool(const JsonValue& object, const char* key) {
    const JsonValue* v = Member(object, key);
    // Only JSON true and false are accepted; 1, 0 and "true" give nothing.
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// A literal with a fraction or exponent, such as 2.0, is a float to the library and gives nothing.
// Integers beyond 32 bits are not refused but wrapped: 4294967295 comes out as -1 and 4294967296
// as 0.
std::optional<int32_t> GetOptInt(const JsonValue& object, const char* key) {
    const JsonValue* v = Member(object, key);
    if (v == nullptr || !v->is_number_integer()) return std::nullopt;
    // Cut to 32 bits as the integer conversion does (two's complement).
    if (v->is_number_unsigned()) return static_cast<int32_t>(static_cast<uint32_t>(v->get<uint64_t>()));
    return static_cast<int32_t>(static_cast<uint32_t>(v->get<int64_t>()));
}

std::optional<float> GetOptFloat(const JsonValue& object, const char* key) {
    const JsonValue* v = Member(object, key);
    // Booleans are not numbers here, unlike in StrictFloat, which takes true as 1.
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return static_cast<float>(v->get<double>());
}

std::optional<std::string> GetOptString(const JsonValue& object, const char* key) {
    const JsonValue* v = Member(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// An array of at least three elements; each of the three must be a number or
// a boolean, else the library's type error fails the document.
bool ReadVec3(const JsonValue& value, Vec3& out) {
    // [1, 2] is merely unusable, [1, 2, 3, 4] gives 1, 2, 3 with the rest ignored, and [1, 2, "x"]
    // throws.
    if (!value.is_array() || value.size() < 3) return false;
    // All three elements are converted before out is written, so a throw leaves out unchanged.
    const Vec3 v{value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
    out = v;
    return true;
}

// Takes a pointer so that the result of Member or FirstPresent can be passed straight in, null
// included.
std::optional<Vec3> GetOptVec3(const JsonValue* value) {
    Vec3 v;
    if (value == nullptr || !ReadVec3(*value, v)) return std::nullopt;
    return v;
}

float GetFloatOr(const JsonValue& object, const char* key, float fallback) {
    return GetOptFloat(object, key).value_or(fallback);
}

// A float converted to an unsigned 32-bit value, cut toward zero; out of range
// saturates and NaN gives 0, where a plain conversion would be undefined.
uint32_t SaturatingU32(double v) {
    if (std::isnan(v) || v <= 0.0) return 0;
    // This limit is exact in a double, so every value that reaches the cast fits: 4294967294.9 is
    // cut to 4294967294.
    if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

// Strict rules: a number or a boolean, anything else throws.
float StrictFloat(const JsonValue& v) { return v.get<float>(); }

uint32_t StrictUint(const JsonValue& v) {
    if (v.is_number_float()) return SaturatingU32(v.get<double>());
    return v.get<uint32_t>();
}

// "Present" aliases: the first key present is the only one read.
const JsonValue* FirstPresent(const JsonValue& object, std::initializer_list<const char*> keys) {
    // A key whose value is JSON null counts as present. With "range": null and "radius": 5 the
    // null is returned, and a strict reader then throws on it.
    for (const char* key : keys)
        if (const JsonValue* v = Member(object, key)) return v;
    return nullptr;
}

// "Usable" aliases: the next key is read while the previous gave nothing.
template <typename Reader>
auto FirstUsable(const JsonValue& object, std::initializer_list<const char*> keys, Reader read)
    -> decltype(read(object, "")) {
    // With "enabled": 1 and "shadowMapEnabled": true, the boolean reader rejects the first and the
    // second supplies the value. A reader that throws still ends the search and the document.
    for (const char* key : keys)
        if (auto v = read(object, key)) return v;
    return std::nullopt;
}

// Gives the vec3 reader the object-and-key form that FirstUsable calls.
std::optional<Vec3> GetOptVec3Key(const JsonValue& object, const char* key) { return GetOptVec3(Member(object, key)); }

// Keeps the field's default when the reader gave nothing. T is deduced from both arguments, so a
// field whose type differs from the reader's result does not compile.
template <typename T>
void Take(T& field, std::optional<T> value) {
    if (value) field = std::move(*value);
}

// ---- Sections --------------------------------------------------------------

std::optional<BspMetaShadows> ParseMetaShadows(const JsonValue& section) {
    // An empty object still yields a section, with all fields unset; only a non-object yields
    // none. The fields stay optional, so a caller can tell an absent value from a written zero or
    // false.
    if (!section.is_object()) return std::nullopt;
    BspMetaShadows s;
    s.enabled = FirstUsable(section, {"enabled", "shadowMapEnabled"}, GetOptBool);
    s.mapSize = FirstUsable(section, {"mapSize", "shadowMapSize"}, GetOptInt);
    s.strength = FirstUsable(section, {"strength", "shadowStrength"}, GetOptFloat);
    s.depthBias = FirstUsable(section, {"depthBias", "shadowDepthBias"}, GetOptFloat);
    s.shadeAmbient = GetOptFloat(section, "shadeAmbient");
    s.shadeDiffuse = GetOptFloat(section, "shadeDiffuse");
    s.lightDir = FirstUsable(section, {"lightDirWorld", "lightDir"}, GetOptVec3Key);
    s.orthoHalfSize = FirstUsable(section, {"orthoHalfSize", "shadowOrthoHalfSize"}, GetOptFloat);
    s.distance = FirstUsable(section, {"distance", "shadowDistance"}, GetOptFloat);
    s.focusAhead = FirstUsable(section, {"focusAhead", "shadowFocusAhead"}, GetOptFloat);
    s.centerOffsetRight = FirstUsable(section, {"centerOffsetRight", "shadowCenterOffsetRight"}, GetOptFloat);
    s.centerOffsetUp = FirstUsable(section, {"centerOffsetUp", "shadowCenterOffsetUp"}, GetOptFloat);
    return s;
}

std::optional<BspMetaFog> ParseMetaFog(const JsonValue& section) {
    if (!section.is_object()) return std::nullopt;
    BspMetaFog f;
    f.enabled = FirstUsable(section, {"enabled", "fogEnabled"}, GetOptBool);
    f.mode = GetOptString(section, "mode");
    f.color = GetOptVec3Key(section, "color");
    f.start = GetOptFloat(section, "start");
    f.end = GetOptFloat(section, "end");
    f.density = GetOptFloat(section, "density");
    f.heightStart = GetOptFloat(section, "heightStart");
    f.heightEnd = GetOptFloat(section, "heightEnd");
    f.heightFalloff = GetOptFloat(section, "heightFalloff");
    f.inscatter = FirstUsable(section, {"inscatter", "inScattering"}, GetOptFloat);
    return f;
}

std::optional<BspMetaSkydome> ParseMetaSkydome(const JsonValue& section) {
    if (!section.is_object()) return std::nullopt;
    BspMetaSkydome s;
    s.enabled = FirstUsable(section, {"enabled", "skydomeEnabled"}, GetOptBool);
    s.texturePath = FirstUsable(section, {"texturePath", "texture", "skydomeTexture"}, GetOptString);
    s.slices = FirstUsable(section, {"slices", "segments", "skydomeSlices"}, GetOptInt);
    s.rings = FirstUsable(section, {"rings", "skydomeRings"}, GetOptInt);
    s.phiMaxDeg = FirstUsable(section, {"phiMaxDeg", "domePhiMaxDeg"}, GetOptFloat);
    s.vMax = FirstUsable(section, {"vMax", "skydomeVMax"}, GetOptFloat);
    s.centerOffsetUp = FirstUsable(section, {"centerOffsetUp", "heightOffset", "skydomeCenterOffsetUp"}, GetOptFloat);
    return s;
}

// The section under "render" (when it is an object holding one of the keys),
// else under the root, the first key found in that order whatever its value.
const JsonValue* FindSection(const JsonValue& root, std::initializer_list<const char*> keys) {
    // A match under "render" is final: if its value is not an object, the section parser returns
    // nothing and the root is not consulted. Any alias there also beats the root, so "shadow"
    // under "render" wins over a root "shadows".
    if (const JsonValue* render = Member(root, "render"); render != nullptr && render->is_object())
        if (const JsonValue* v = FirstPresent(*render, keys)) return v;
    return FirstPresent(root, keys);
}

// ---- Records ---------------------------------------------------------------

BspMetaLight ParseLight(const JsonValue& o) {
    BspMetaLight l;
    Take(l.source, GetOptString(o, "source"));
    // The type and the plain numbers of a light are strict: a string here fails the whole
    // document, whereas a mistyped "kind" is just ignored.
    if (const JsonValue* v = Member(o, "type")) l.type = StrictUint(*v);
    Take(l.kind, GetOptString(o, "kind"));
    Take(l.pos, GetOptVec3Key(o, "pos"));
    if (const JsonValue* v = Member(o, "yawDeg")) l.yawDeg = StrictFloat(*v);
    // hasDir separates a written direction from the default in dir. Only the first alias present
    // is looked at, so an unusable "dir" hides a good "direction".
    if (auto dir = GetOptVec3(FirstPresent(o, {"dir", "direction"}))) {
        l.dir = *dir;
        l.hasDir = true;
    }
    Take(l.colorDiffuse, GetOptVec3(FirstPresent(o, {"colorDiffuse", "color"})));
    Take(l.colorEmissive, GetOptVec3Key(o, "colorEmissive"));
    if (const JsonValue* v = Member(o, "intensity")) l.intensity = StrictFloat(*v);
    if (const JsonValue* v = FirstPresent(o, {"range", "radius"})) l.range = StrictFloat(*v);
    if (const JsonValue* v = Member(o, "innerAngleDeg")) l.innerAngleDeg = StrictFloat(*v);
    if (const JsonValue* v = Member(o, "outerAngleDeg")) l.outerAngleDeg = StrictFloat(*v);
    return l;
}

BspMetaMaterial ParseMaterial(const JsonValue& o) {
    BspMetaMaterial m;
    // Member is dereferenced without a test, so the caller must guarantee that "id" is present.
    // ParseRoot does this by naming it as the required key in ReadArray.
    m.id = StrictUint(*Member(o, "id"));
    Take(m.name, GetOptString(o, "name"));
    Take(m.albedoPath, GetOptString(o, "albedoPath"));
    Take(m.normalPath, GetOptString(o, "normalPath"));
    Take(m.metaPath, GetOptString(o, "metaPath"));
    Take(m.colorDiffuse, GetOptVec3(FirstPresent(o, {"colorDiffuse", "diffuse"})));
    Take(m.colorEmissive, GetOptVec3(FirstPresent(o, {"colorEmissive", "emissive"})));
    if (const JsonValue* v = Member(o, "roughness")) m.roughness = StrictFloat(*v);
    if (const JsonValue* v = Member(o, "metallic")) m.metallic = StrictFloat(*v);
    if (const JsonValue* v = Member(o, "emissiveIntensity")) m.emissiveIntensity = StrictFloat(*v);
    if (const JsonValue* v = Member(o, "opacity")) m.opacity = StrictFloat(*v);
    return m;
}

BspMetaMovementController ParseController(const JsonValue& o) {
    BspMetaMovementController c;
    Take(c.id, GetOptInt(o, "id"));
    Take(c.name, GetOptString(o, "name"));
    Take(c.mode, GetOptString(o, "mode"));
    Take(c.startPos, GetOptVec3Key(o, "startPos"));
    Take(c.endPos, GetOptVec3Key(o, "endPos"));
    Take(c.startRot, GetOptVec3Key(o, "startRot"));
    Take(c.endRot, GetOptVec3Key(o, "endRot"));
    // Passing the field's current value as the fallback keeps its default when the key is missing
    // or not a number.
    c.startScale = GetFloatOr(o, "startScale", c.startScale);
    c.endScale = GetFloatOr(o, "endScale", c.endScale);
    Take(c.controlA, GetOptVec3Key(o, "controlA"));
    Take(c.controlB, GetOptVec3Key(o, "controlB"));
    // Both keys are read: "duration" replaces what "durationSeconds" gave.
    c.durationSeconds = GetFloatOr(o, "durationSeconds", c.durationSeconds);
    // The fallback is the value just read, so a missing or non-numeric "duration" keeps the 2
    // given by "durationSeconds": 2.
    c.durationSeconds = GetFloatOr(o, "duration", c.durationSeconds);
    c.speed = GetFloatOr(o, "speed", c.speed);
    Take(c.loop, GetOptBool(o, "loop"));
    return c;
}

BspMetaEntity ParseEntity(const JsonValue& o) {
    BspMetaEntity e;
    Take(e.source, GetOptString(o, "source"));
    // Of the scalar fields of an entity, only "type" and "paramA" are strict; a mistyped value in
    // the others leaves the default.
    if (const JsonValue* v = Member(o, "type")) e.type = StrictUint(*v);
    Take(e.kind, GetOptString(o, "kind"));
    Take(e.assetKind, GetOptString(o, "assetKind"));
    Take(e.pos, GetOptVec3Key(o, "pos"));
    if (const JsonValue* v = Member(o, "paramA")) e.paramA = StrictUint(*v);
    Take(e.assetPath, GetOptString(o, "assetPath"));
    Take(e.albedoPath, GetOptString(o, "albedoPath"));
    Take(e.visible, GetOptBool(o, "visible"));
    Take(e.flipV, GetOptBool(o, "flipV"));
    Take(e.collidable, GetOptBool(o, "collidable"));
    e.collisionHalfExtents = GetOptVec3Key(o, "collisionHalfExtents");
    Take(e.collisionUseOverride, GetOptBool(o, "collisionUseOverride"));
    // Both spellings are read, so "castsShadow" wins when both are booleans.
    Take(e.castShadow, GetOptBool(o, "castShadow"));
    Take(e.castShadow, GetOptBool(o, "castsShadow"));
    e.scale = GetFloatOr(o, "scale", e.scale);
    e.yOffset = GetFloatOr(o, "yOffset", e.yOffset);
    Take(e.offset, GetOptVec3Key(o, "offset"));
    e.yawDeg = GetFloatOr(o, "yawDeg", e.yawDeg);
    Take(e.doorTag, GetOptInt(o, "doorTag"));
    Take(e.requiredKeyTag, GetOptInt(o, "requiredKeyTag"));
    Take(e.keyTag, GetOptInt(o, "keyTag"));
    Take(e.triggerName, GetOptString(o, "triggerName"));
    Take(e.triggerSender, GetOptString(o, "triggerSender"));
    Take(e.triggerPayload, GetOptString(o, "triggerPayload"));
    Take(e.beforeTrigger, GetOptString(o, "beforeTrigger"));
    Take(e.afterTrigger, GetOptString(o, "afterTrigger"));
    Take(e.soundAsset, GetOptString(o, "soundAsset"));
    // Negative cooldowns become 0. So does 3000000000, because GetOptInt wraps it to a negative
    // number first.
    if (auto ms = GetOptInt(o, "soundCooldownMs")) e.soundCooldownMs = *ms < 1 ? 0 : *ms;
    Take(e.triggerOnce, GetOptBool(o, "triggerOnce"));
    Take(e.triggerOnExit, GetOptBool(o, "triggerOnExit"));
    e.halfExtents = FirstUsable(o, {"halfExtents", "halfSize"}, GetOptVec3Key);
    e.feather = GetOptFloat(o, "feather");
    if (const JsonValue* fog = Member(o, "fog")) e.fogOverride = ParseMetaFog(*fog);
    // The second spelling is tried when "fog" is missing or not an object. An empty "fog" object
    // already counts as an override and stops the search.
    if (!e.fogOverride)
        if (const JsonValue* fog = Member(o, "fogOverride")) e.fogOverride = ParseMetaFog(*fog);

    Take(e.movementControllerId, GetOptInt(o, "movementControllerId"));
    // A negative id counts as unset, so the second spelling is read only when the first gave no
    // usable id.
    if (e.movementControllerId < 0) Take(e.movementControllerId, GetOptInt(o, "movementController"));
    if (const JsonValue* ids = Member(o, "movementControllerIds"); ids != nullptr && ids->is_array()) {
        for (const JsonValue& id : *ids) {
            if (!id.is_number_integer()) continue;
            const int32_t value = id.is_number_unsigned()
                                      ? static_cast<int32_t>(static_cast<uint32_t>(id.get<uint64_t>()))
                                      : static_cast<int32_t>(static_cast<uint32_t>(id.get<int64_t>()));
            // The test follows the cut to 32 bits, so 4294967295 turns into -1 and is dropped like
            // any negative id.
            if (value >= 0) e.movementControllerIds.push_back(value);
        }
        // std::unique removes only adjacent repeats, so the sort has to come first: [7, 3, 7] ends
        // as [3, 7]. The order written in the document is lost.
        std::sort(e.movementControllerIds.begin(), e.movementControllerIds.end());
        e.movementControllerIds.erase(std::unique(e.movementControllerIds.begin(), e.movementControllerIds.end()),
                                      e.movementControllerIds.end());
    }
    // The single id falls back to the lowest of the list, not the first written: [7, 3] gives 3.
    // The reverse is not done, so a lone single id leaves the list empty.
    if (!e.movementControllerIds.empty() && e.movementControllerId < 0)
        e.movementControllerId = e.movementControllerIds.front();
    return e;
}

// Appends one record per accepted element. Non-objects and elements lacking requiredKey are
// skipped, so positions in out may differ from those in the document. The key only has to be
// present; a bad value still throws from parse, and the exception passes through.
template <typename Record, typename Parse>
void ReadArray(const JsonValue& root, const char* key, std::vector<Record>& out, Parse parse,
               const char* requiredKey = nullptr) {
    const JsonValue* array = Member(root, key);
    if (array == nullptr || !array->is_array()) return;
    for (const JsonValue& element : *array) {
        if (!element.is_object()) continue;
        if (requiredKey != nullptr && Member(element, requiredKey) == nullptr) continue;
        out.push_back(parse(element));
    }
}

BspSceneMeta ParseRoot(const JsonValue& root) {
    BspSceneMeta meta;
    Take(meta.format, GetOptString(root, "format"));
    if (const JsonValue* s = FindSection(root, {"shadows", "shadow"})) meta.shadows = ParseMetaShadows(*s);
    if (const JsonValue* s = FindSection(root, {"fog"})) meta.fog = ParseMetaFog(*s);
    if (const JsonValue* s = FindSection(root, {"skydome", "sky"})) meta.skydome = ParseMetaSkydome(*s);
    ReadArray(root, "lights", meta.lights, ParseLight);
    ReadArray(root, "materials", meta.materials, ParseMaterial, "id");
    ReadArray(root, "movementControllers", meta.movementControllers, ParseController);
    ReadArray(root, "entities", meta.entities, ParseEntity);
    return meta;
}

}  // namespace

std::optional<BspSceneMeta> ParseBspMeta(std::span<const uint8_t> bytes, std::string* error) {
    if (error != nullptr) error->clear();
    auto fail = [&](std::string text) -> std::optional<BspSceneMeta> {
        if (error != nullptr) *error = std::move(text);
        return std::nullopt;
    };
    // The try block covers ParseRoot as well as the parse, because strict readers throw while
    // records are being built.
    try {
        // The last two arguments turn exceptions on and comment skipping off, so malformed text,
        // empty input and // comments all end in the catch below.
        const JsonValue root = JsonValue::parse(bytes.begin(), bytes.end(), nullptr, true, false);
        if (!root.is_object()) return fail("Meta JSON is not an object");
        return ParseRoot(root);
    } catch (const std::exception& e) {
        return fail(std::string("Failed to parse meta JSON: ") + e.what());
    }
}

// Returns 0 when the bytes were read, 1 when no file could be found or opened, and 2 when the
// buffer could not be allocated or the read failed. On 1 and 2 bytes is left empty.
int ReadFileWithStatus(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* detail) {
    bytes.clear();
    if (detail != nullptr) detail->clear();
    std::optional<Assets::OpenedFile> file;
    if (const auto found = Assets::FindOnDisk(Assets::ContentPathToFsPath(path.string())))
        file = Assets::OpenRegularFile(*found);
    if (!file) {
        if (detail != nullptr) *detail = "Missing";
        return 1;
    }
    try {
        // The buffer is sized from the opened file, and a size that cannot be allocated throws
        // here; it is turned into status 2 instead of leaving the function.
        bytes.resize(static_cast<std::size_t>(file->size));
    } catch (const std::exception&) {
        bytes.clear();
        return 2;
    }
    // A file of zero bytes skips the read and counts as success, so ReadBspMetaFile reports it as
    // a JSON parse failure, not as missing.
    if (file->size > 0 && !Assets::ReadAt(file->file.get(), 0, bytes.data(), file->size)) {
        bytes.clear();
        return 2;
    }
    return 0;
}

std::optional<BspSceneMeta> ReadBspMetaFile(const std::filesystem::path& path, std::string* error) {
    if (error != nullptr) error->clear();
    std::vector<uint8_t> bytes;
    std::string detail;
    switch (ReadFileWithStatus(path, bytes, &detail)) {
        case 0:
            return ParseBspMeta(bytes, error);
        case 1:
            // The text is just "Missing", without the path, which keeps an absent file
            // distinguishable from the read and parse failures.
            if (error != nullptr) *error = detail;
            return std::nullopt;
        default:
            if (error != nullptr) {
                *error = "Failed to read meta file: " + path.string();
                if (!detail.empty()) *error += " (" + detail + ")";
            }
            return std::nullopt;
    }
}
