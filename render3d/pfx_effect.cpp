// The reader of particle effect files. Sections of the wrong JSON type and
// unknown keys are ignored; a key present with a type its typed reading cannot
// take fails the load with "PFX type error: " and the library's message.
#include "render3d/pfx_effect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/ascii_text.h"
#include "core/file_io.h"

namespace {

using Json = nlohmann::json;
using vh::core::ToLowerAscii;

// Numbers that do not fit an int32 take its nearest end (NaN gives 0).
int32_t ToInt32(double v) {
    // NaN is the one value unequal to itself. It has to go first, because std::clamp would hand it
    // through and casting it to an integer is undefined.
    if (!(v == v)) return 0;
    constexpr double kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    // Both int32 ends are exact in a double, so the clamp makes the cast defined; 3e9 gives
    // 2147483647 and 2.9 is cut to 2.
    return static_cast<int32_t>(std::clamp(v, kMin, kMax));
}

// The pointer refers into parent, so it is good only while that JSON value lives unchanged. Null
// stands for both a missing key and a value that is no object; callers then skip the block and the
// defaults stay.
const Json* Section(const Json& parent, const char* key) {
    auto it = parent.find(key);
    return it != parent.end() && it->is_object() ? &*it : nullptr;
}

// The type is tested before the read, so text or null leaves out as it was instead of throwing as
// TypedText does.
void OptionalNumber(const Json& o, const char* key, float& out) {
    auto it = o.find(key);
    if (it != o.end() && it->is_number()) out = it->get<float>();
}

// The floor also applies to the value out already held, whether or not the key is there.
void OptionalNonNegative(const Json& o, const char* key, float& out) {
    OptionalNumber(o, key, out);
    out = std::max(out, 0.0f);
}

// Takes only numbers written as integers: 5.0 is a float to the library and leaves out unchanged.
void OptionalInteger(const Json& o, const char* key, int32_t& out) {
    auto it = o.find(key);
    if (it == o.end()) return;
    // The unsigned test comes first because is_number_integer is true for unsigned values too, and
    // one above the int64 range would turn negative if read as int64_t.
    if (it->is_number_unsigned())
        out = ToInt32(static_cast<double>(it->get<uint64_t>()));
    else if (it->is_number_integer())
        out = ToInt32(static_cast<double>(it->get<int64_t>()));
}

void OptionalFlag(const Json& o, const char* key, bool& out) {
    auto it = o.find(key);
    if (it != o.end() && it->is_boolean()) out = it->get<bool>();
}

// value() returns the old text when the key is missing and throws when it holds anything but a
// string; LoadPfxEffect turns that throw into the type error.
void TypedText(const Json& o, const char* key, std::string& out) { out = o.value(key, out); }

// A plain number sets both ends. An object may give just one, the other keeping its default, so lo
// can end up above hi; nothing here sorts them.
void Range(const Json& o, const char* key, float& lo, float& hi) {
    auto it = o.find(key);
    if (it == o.end()) return;
    if (it->is_number()) {
        lo = hi = it->get<float>();
    } else if (it->is_object()) {
        OptionalNumber(*it, "min", lo);
        OptionalNumber(*it, "max", hi);
    }
}

// Committed only when the whole value reads.
void Vector(const Json& o, const char* key, float out[3]) {
    auto it = o.find(key);
    if (it == o.end()) return;
    // Starting from the current values lets a component that is missing or not a number keep what
    // it had: [1, "x", 3] over (0, 0, 0) gives (1, 0, 3).
    float v[3] = {out[0], out[1], out[2]};
    // Elements past the third are ignored; an array shorter than three falls through to the return
    // below and changes nothing.
    if (it->is_array() && it->size() >= 3) {
        for (size_t k = 0; k < 3; ++k)
            if ((*it)[k].is_number()) v[k] = (*it)[k].get<float>();
    } else if (it->is_object()) {
        const char* names[3] = {"x", "y", "z"};
        for (int k = 0; k < 3; ++k) OptionalNumber(*it, names[k], v[k]);
    } else {
        return;
    }
    std::copy(v, v + 3, out);
}

// A bare number replaces the whole curve with a constant. An object sets the type and the fields
// that type uses, leaving the others as they were.
void Curve(const Json& o, const char* key, PfxCurve& curve) {
    auto it = o.find(key);
    if (it == o.end()) return;
    if (it->is_number()) {
        curve = PfxCurve{};
        curve.a = it->get<float>();
        return;
    }
    if (!it->is_object()) return;
    const Json& c = *it;
    // A missing type means constant. The match is case-sensitive, and an unknown name leaves the
    // curve untouched.
    const std::string type = c.value("type", std::string("constant"));
    if (type == "constant") {
        curve.type = 0;
        // "a" wins over "value", but the inner lookup runs first, so a "value" of text fails the
        // load even when "a" is present.
        curve.a = c.value("a", c.value("value", curve.a));
    } else if (type == "lerp") {
        curve.type = 1;
        curve.a = c.value("a", curve.a);
        curve.b = c.value("b", curve.b);
    } else if (type == "bezier") {
        curve.type = 2;
        curve.p0 = c.value("p0", curve.p0);
        curve.p1 = c.value("p1", curve.p1);
        curve.p2 = c.value("p2", curve.p2);
        curve.p3 = c.value("p3", curve.p3);
    }
}

bool FiniteNumber(const Json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// Hands NaN through, which is why the colour readers test for a finite number before they call it.
float Unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

// key comes in holding the fallback; each part the JSON does not give properly keeps it.
PfxColorKey ReadKey(const Json& k, PfxColorKey key) {
    auto t = k.find("t");
    if (t != k.end() && FiniteNumber(*t)) key.t = Unit(t->get<float>());
    auto rgba = k.find("rgba");
    // A list of fewer than four is ignored whole, while a bad entry in a long enough list loses
    // only its own channel.
    if (rgba != k.end() && rgba->is_array() && rgba->size() >= 4) {
        float* parts[4] = {&key.r, &key.g, &key.b, &key.a};
        for (size_t c = 0; c < 4; ++c)
            if (FiniteNumber((*rgba)[c])) *parts[c] = Unit((*rgba)[c].get<float>());
    }
    return key;
}

void Gradient(const Json& value, PfxEmitter& e) {
    // Seeds the other keys from the start colour, so those the list does not reach hold a defined
    // colour and age.
    e.colorEnd = e.colorMid1 = e.colorMid2 = e.colorStart;
    const Json* list = nullptr;
    if (value.is_array()) {
        list = &value;
    } else if (value.is_object()) {
        auto keys = value.find("keys");
        if (keys != value.end() && keys->is_array()) list = &*keys;
    }
    if (!list) return;
    std::vector<std::pair<float, const Json*>> keys;
    for (const Json& k : *list) {
        if (!k.is_object()) continue;
        // A "t" of text throws here and fails the load, although ReadKey by itself would skip it.
        double t = k.value("t", 0.0);
        if (!std::isfinite(t)) t = 0.0;
        keys.emplace_back(Unit(static_cast<float>(t)), &k);
    }
    if (keys.empty()) return;
    // Stable, so keys of equal age, including several without "t" that count as 0, stay in file
    // order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const int n = static_cast<int>(keys.size());
    // The first and last keys by age become the ends. A last key without "rgba" falls back to the
    // seed, not to the first key's colour.
    e.colorStart = ReadKey(*keys[0].second, e.colorStart);
    e.colorEnd = ReadKey(*keys[n - 1].second, e.colorEnd);
    if (n == 1) {
        // A single key gives both ends one colour, and the ages are spread to 0 and 1 whatever its
        // own "t" was.
        e.colorEnd = e.colorStart;
        e.colorEnd.t = 1.0f;
        e.colorStart.t = 0.0f;
    } else if (n == 3) {
        e.colorMid1 = ReadKey(*keys[1].second, e.colorMid1);
    } else if (n >= 4) {
        // Only two inner keys can be kept, so they are taken near one and two thirds of the list,
        // within 1..n - 2. Four keys give 1 and 2, ten keys give 3 and 6; the rest are dropped.
        const int i = std::max(std::min(n / 3, n - 2), 1);
        int j = std::max(std::min(2 * n / 3, n - 2), 1);
        if (j == i) j = std::min(i + 1, n - 2);
        e.colorMid1 = ReadKey(*keys[i].second, e.colorMid1);
        e.colorMid2 = ReadKey(*keys[j].second, e.colorMid2);
    }
}

// Takes references so that the emitter and its sub-emitter share one reading.
void Noise(const Json& motion, std::string& type, float& strength, float& frequency) {
    const Json* noise = Section(motion, "noise");
    if (!noise) return;
    TypedText(*noise, "type", type);
    OptionalNonNegative(*noise, "strength", strength);
    OptionalNonNegative(*noise, "frequency", frequency);
}

// Starts from the defaults in PfxEmitter and overwrites what the sections give, so a missing
// section means default behaviour. Exceptions from the typed reads pass through to LoadPfxEffect.
PfxEmitter ReadEmitter(const Json& o) {
    PfxEmitter e;
    e.enabled = o.value("enabled", e.enabled);
    TypedText(o, "id", e.id);
    // Read as a double so fractions and huge values are accepted: 12.7 gives 12, and a negative
    // number gives 0, which means no cap.
    if (o.contains("maxAlive")) e.maxAlive = std::max(ToInt32(o.value("maxAlive", 0.0)), 0);
    if (const Json* spawn = Section(o, "spawn")) {
        // A spawn section without a mode means "rate"; with no spawn section the mode stays empty.
        e.spawnMode = spawn->value("mode", std::string("rate"));
        OptionalNumber(*spawn, "rate", e.rate);
        OptionalInteger(*spawn, "burstCount", e.burstCount);
        OptionalNonNegative(*spawn, "warmupSeconds", e.warmupSeconds);
        OptionalNonNegative(*spawn, "burstPeriod", e.burstPeriod);
    }
    if (const Json* shape = Section(o, "shape")) {
        TypedText(*shape, "type", e.shapeType);
        OptionalNonNegative(*shape, "radius", e.radius);
        Vector(*shape, "extents", e.extents);
        // Extents are floored at zero after the merge; the normal below is left alone, since a
        // direction may have negative parts.
        for (float& x : e.extents) x = std::max(x, 0.0f);
        Vector(*shape, "normal", e.normal);
    }
    if (const Json* inherit = Section(o, "inherit"))
        OptionalNonNegative(*inherit, "velocityScale", e.inheritVelocityScale);
    if (const Json* lifetime = Section(o, "lifetime")) Range(*lifetime, "seconds", e.lifetimeMin, e.lifetimeMax);
    if (const Json* motion = Section(o, "motion")) {
        OptionalNumber(*motion, "gravity", e.gravity);
        OptionalNumber(*motion, "drag", e.drag);
        Noise(*motion, e.noiseType, e.noiseStrength, e.noiseFrequency);
    }
    if (const Json* render = Section(o, "render")) {
        TypedText(*render, "texture", e.texture);
        TypedText(*render, "blend", e.blend);
        TypedText(*render, "billboard", e.billboard);
    }
    if (const Json* collision = Section(o, "collision")) {
        TypedText(*collision, "type", e.collisionType);
        e.collisionType = ToLowerAscii(e.collisionType);
        // Both spellings are accepted; "groundY" is read second and wins when both are present.
        OptionalNumber(*collision, "y", e.groundY);
        OptionalNumber(*collision, "groundY", e.groundY);
        OptionalNumber(*collision, "bounce", e.bounce);
        OptionalNumber(*collision, "friction", e.friction);
        e.bounce = Unit(e.bounce);
        e.friction = Unit(e.friction);
        OptionalFlag(*collision, "kill", e.killOnCollision);
    }
    if (const Json* sub = Section(o, "subEmitter")) {
        TypedText(*sub, "mode", e.subMode);
        e.subMode = ToLowerAscii(e.subMode);
        OptionalFlag(*sub, "once", e.subOnce);
        if (const Json* lifetime = Section(*sub, "lifetime"))
            Range(*lifetime, "seconds", e.subLifetimeMin, e.subLifetimeMax);
        if (const Json* params = Section(*sub, "params")) {
            OptionalNonNegative(*params, "sizeScale", e.subSizeScale);
            OptionalNonNegative(*params, "alphaScale", e.subAlphaScale);
            Range(*params, "speed", e.subSpeedMin, e.subSpeedMax);
            OptionalNumber(*params, "inheritVelScale", e.subInheritVelocityScale);
        }
        if (const Json* render = Section(*sub, "render")) {
            TypedText(*render, "texture", e.subTexture);
            TypedText(*render, "blend", e.subBlend);
            TypedText(*render, "billboard", e.subBillboard);
        }
        if (const Json* motion = Section(*sub, "motion")) {
            OptionalNumber(*motion, "gravity", e.subGravity);
            OptionalNonNegative(*motion, "drag", e.subDrag);
            Noise(*motion, e.subNoiseType, e.subNoiseStrength, e.subNoiseFrequency);
        }
    }
    if (const Json* params = Section(o, "params")) {
        Range(*params, "speed", e.speedMin, e.speedMax);
        OptionalNumber(*params, "spreadDeg", e.spreadDeg);
        Curve(*params, "size", e.size);
        Curve(*params, "alpha", e.alpha);
        Range(*params, "rotationDeg", e.rotationDegMin, e.rotationDegMax);
        Range(*params, "rotationSpeedDeg", e.rotationSpeedDegMin, e.rotationSpeedDegMax);
        auto color = params->find("color");
        // The second name is tried only when "color" is missing, not when it has an unusable type.
        if (color == params->end()) color = params->find("colorOverLife");
        if (color != params->end()) Gradient(*color, e);
    }
    return e;
}

// Returns a fresh effect, so emitters read before the failure are not handed out.
PfxEffect Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return PfxEffect{};
}

}  // namespace

PfxEffect LoadPfxEffect(const std::string& path, std::string* error) {
    // Cleared first, so a string the caller reuses does not keep an old reason after a success.
    if (error) error->clear();
    const auto text = vh::core::ReadFileText(path, {.regularFileOnly = true});
    if (!text || text->empty()) return Fail(error, "Failed to read file: " + path);
    Json root;
    try {
        // The arguments are no callback, exceptions on, comments not skipped: a file containing //
        // comments fails to parse.
        root = Json::parse(*text, nullptr, true, false);
    } catch (const Json::exception& e) {
        // A number too large for a double throws out_of_range, not parse_error.
        return Fail(error, std::string("JSON parse error: ") + e.what());
    }
    if (!root.is_object()) return Fail(error, "PFX root is not an object");
    PfxEffect effect;
    try {
        TypedText(root, "name", effect.name);
        if (const Json* sound = Section(root, "sound")) {
            TypedText(*sound, "path", effect.soundPath);
            std::string mode = ToLowerAscii(sound->value("mode", std::string("once")));
            if (mode == "repeat" || mode == "repeating") mode = "loop";
            // Any other mode, known or not, becomes "once" if there is a sound to play and empty
            // if not. "loop" is kept even without a path; the runtime checks the path itself.
            if (mode != "loop") mode = effect.soundPath.empty() ? "" : "once";
            effect.soundMode = mode;
        }
        auto emitters = root.find("emitters");
        // A missing list fails the load, but an empty one gives a loaded effect with no emitters.
        if (emitters == root.end() || !emitters->is_array()) return Fail(error, "PFX missing 'emitters' array");
        // Entries that are not objects are skipped, so an emitter's index here can be lower than
        // its place in the file.
        for (const Json& e : *emitters)
            if (e.is_object()) effect.emitters.push_back(ReadEmitter(e));
    } catch (const Json::exception& e) {
        return Fail(error, std::string("PFX type error: ") + e.what());
    }
    // Set last, once nothing that can throw is left.
    effect.loaded = true;
    return effect;
}
