// Kept apart from the loader because the JSON library is slow to compile.
#include "framework2d/sprite_sheet_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/vyr_platform.h"

namespace {

using Json = nlohmann::json;

// The limits are compared as doubles before the cast, because converting an out-of-range double to
// int32 is undefined. 1e12 gives 2147483647 and -2.9 gives -2.
int32_t Saturate(double value) {
    if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(value);  // truncated toward zero
}

// A number read as an int32: floats truncated, booleans 0 or 1, values beyond
// the range saturated. Any other kind throws the library's type error, which
// fails the load.
int32_t AsInt(const Json& value) {
    // Unsigned comes first because the library also reports unsigned values as integers, and a
    // huge one read as int64 would turn negative and clamp to the wrong end.
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        return v > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        return int32_t(
            std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }
    if (value.is_number_float()) return Saturate(value.get<double>());
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    return int32_t(value.get<double>());  // throws: not a number
}

// The fallback covers only an absent key. A key that is present with null or a string goes to
// AsInt and throws, which fails the whole sheet.
int32_t ReadInt(const Json& object, const char* key, int32_t fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : AsInt(*it);
}

// An absent key reads as an empty string, which ReadSheet rejects for both names it needs; a value
// that is not a string throws.
std::string ReadString(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? std::string() : it->get<std::string>();
}

// Returns a reference into the document or to one shared empty array, so the result must not be
// used after the document is gone.
const Json& ReadValue(const Json& object, const char* key) {
    static const Json kEmptyArray = Json::array();
    const auto it = object.find(key);
    return it == object.end() ? kEmptyArray : *it;
}

// An element used only when it is an integer number; 0 (or the fallback)
// otherwise, floats included.
int32_t IntegerOr(const Json& value, int32_t fallback) { return value.is_number_integer() ? AsInt(value) : fallback; }

// Reads x, y, w, h, then an optional duration in milliseconds, then an optional collision
// rectangle. The caller must have checked that there are at least four elements.
SpriteFrame ArrayFrame(const Json& element, int32_t defaultMs) {
    SpriteFrame frame;
    frame.x = IntegerOr(element[0], 0);
    frame.y = IntegerOr(element[1], 0);
    frame.w = IntegerOr(element[2], 0);
    frame.h = IntegerOr(element[3], 0);
    int32_t durationMs = element.size() >= 5 ? IntegerOr(element[4], defaultMs) : defaultMs;
    // A zero or negative duration takes the default, which ReadSheet keeps at 1 or more, so the
    // frame time stays positive. [0, 0, 16, 16, 0] with a default of 100 lasts 0.1 s.
    if (durationMs <= 0) durationMs = defaultMs;
    frame.duration = float(durationMs) / 1000.0f;
    // The collision rectangle starts as the whole frame and is replaced only when all four of its
    // numbers are integers; a partial one is ignored.
    frame.cw = float(frame.w);
    frame.ch = float(frame.h);
    if (element.size() >= 9 && element[5].is_number_integer() && element[6].is_number_integer() &&
        element[7].is_number_integer() && element[8].is_number_integer()) {
        frame.cx = float(AsInt(element[5]));
        frame.cy = float(AsInt(element[6]));
        frame.cw = float(AsInt(element[7]));
        frame.ch = float(AsInt(element[8]));
    }
    return frame;
}

// Looser on numbers than ArrayFrame but stricter on kinds: a width of 12.7 becomes 12 here and 0
// there, while a string throws here and reads as 0 there.
SpriteFrame ObjectFrame(const Json& element, int32_t defaultMs) {
    SpriteFrame frame;
    frame.x = ReadInt(element, "x", 0);
    frame.y = ReadInt(element, "y", 0);
    frame.w = ReadInt(element, "w", 0);
    frame.h = ReadInt(element, "h", 0);
    // An explicit 0 or negative value is raised to 1 ms instead of taking the default, which
    // applies only when the key is absent.
    frame.duration = float(std::max(ReadInt(element, "durationMs", defaultMs), 1)) / 1000.0f;
    frame.cx = float(ReadInt(element, "cx", 0));
    frame.cy = float(ReadInt(element, "cy", 0));
    // Each collision field falls back on its own, so a file may give cw and leave ch at the frame
    // height.
    frame.cw = float(ReadInt(element, "cw", frame.w));
    frame.ch = float(ReadInt(element, "ch", frame.h));
    return frame;
}

// The sheet; nothing after a logged failure that is not a parse error.
// Parse and type errors throw.
std::optional<SpriteSheetJson> ReadSheet(const std::string& path, const std::string& text) {
    const Json document = Json::parse(text);
    if (!document.is_object()) throw std::runtime_error("top level is not an object");
    const int32_t version = ReadInt(document, "schemaVersion", 0);
    // An absent version was read as 0 and is refused too.
    if (version != 1) {
        VYR_LogError("Unsupported AnimEditor JSON schemaVersion=%d in %s", version, path.c_str());
        return std::nullopt;
    }
    SpriteSheetJson sheet{.spritePath = ReadString(document, "sheetSpritePath"),
                          .docName = ReadString(document, "sheetDocName"),
                          .animations = {}};
    if (sheet.spritePath.empty() || sheet.docName.empty()) {
        VYR_LogError("Anim JSON missing sheetSpritePath/sheetDocName: %s", path.c_str());
        return std::nullopt;
    }
    const int32_t defaultMs = std::max(ReadInt(document, "defaultFrameDurationMs", 100), 1);
    const Json& animations = ReadValue(document, "animations");
    const Json& framesByAnim = ReadValue(document, "framesByAnim");
    const Json& loops = ReadValue(document, "loops");
    // Absent keys have become empty arrays by now, so this stops values of another kind; absent
    // animations are caught by ParseSpriteSheetJson. loops is optional and not checked here.
    if (!animations.is_array() || !framesByAnim.is_array()) {
        VYR_LogError("Anim JSON missing animations/framesByAnim arrays: %s", path.c_str());
        return std::nullopt;
    }
    // Every element counts as an index, so the three arrays stay aligned.
    for (size_t i = 0; i < animations.size(); ++i) {
        const Json& name = animations[i];
        // Skipping does not shift the indexes: for "idle", "", "run" two animations result, and
        // "run" still takes the frames and loop flag at index 2.
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) continue;
        int32_t loop = 1;
        // Anything but an integer leaves the animation looping, even the boolean false.
        if (loops.is_array() && i < loops.size() && loops[i].is_number_integer()) loop = AsInt(loops[i]) != 0 ? 1 : 0;
        SpriteAnimDef def{.name = name.get<std::string>(), .loop = loop, .frames = {}, .textureName = {}};
        // An animation without a frame list is kept with no frames, so it can still be found by
        // name.
        if (i < framesByAnim.size() && framesByAnim[i].is_array()) {
            for (const Json& element : framesByAnim[i]) {
                if (element.is_array()) {
                    // Elements that are too short, or neither array nor object, are dropped
                    // without a message.
                    if (element.size() >= 4) def.frames.push_back(ArrayFrame(element, defaultMs));
                } else if (element.is_object()) {
                    def.frames.push_back(ObjectFrame(element, defaultMs));
                }
            }
        }
        sheet.animations.push_back(std::move(def));
    }
    return sheet;
}

}  // namespace

std::optional<SpriteSheetJson> ParseSpriteSheetJson(const std::string& path, const std::string& text) {
    std::optional<SpriteSheetJson> sheet;
    try {
        // Two handlers follow because the library's exceptions do not derive from
        // std::runtime_error, which ReadSheet throws for a wrong top level.
        sheet = ReadSheet(path, text);
    } catch (const Json::exception& error) {
        VYR_LogError("Failed to parse sprite sheet JSON %s: %s", path.c_str(), error.what());
        return std::nullopt;
    } catch (const std::runtime_error& error) {
        VYR_LogError("Failed to parse sprite sheet JSON %s: %s", path.c_str(), error.what());
        return std::nullopt;
    }
    // An empty optional was already logged by ReadSheet and passes through without a second
    // message.
    if (sheet && sheet->animations.empty()) {
        VYR_LogError("Anim JSON produced no animations: %s", path.c_str());
        return std::nullopt;
    }
    return sheet;
}
