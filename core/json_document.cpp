#include "core/json_document.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/log.h"

namespace Json {

namespace {

using nlohmann::json;

const json* FindMember(const json& doc, std::string_view key) {
    if (!doc.is_object()) return nullptr;
    auto it = doc.find(key);
    return it == doc.end() ? nullptr : &*it;
}

// Integers keep their low 32 bits (two's complement), as the file format has
// always read them. Reals truncate toward zero; those beyond the int range
// saturate and NaN reads as 0, where a plain cast would be undefined.
int RealToInt(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kMin = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max());
    if (v <= kMin) return std::numeric_limits<int32_t>::min();
    if (v >= kMax) return std::numeric_limits<int32_t>::max();
    return static_cast<int>(v);
}

// Beyond the float range the nearest float is an infinity; spelled out because
// the conversion itself is undefined there.
float RealToFloat(double v) {
    constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
    if (v > kMax) return std::numeric_limits<float>::infinity();
    if (v < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

std::string Serialise(const json& doc) {
    // strict: invalid UTF-8 in a string throws rather than writing a file that
    // will not load again.
    return doc.dump(4, ' ', false, json::error_handler_t::strict);
}

std::filesystem::path AbsolutePath(const char* path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    return ec ? std::filesystem::path(path).lexically_normal() : abs.lexically_normal();
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a == b) return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

Object::Object() : documentValue_(std::make_unique<json>()) {}

Object::Object(const Object& other)
    : documentValue_(std::make_unique<json>(*other.documentValue_)), unparsedSourcePath_(other.unparsedSourcePath_) {}

Object& Object::operator=(const Object& other) {
    if (this != &other) {
        *documentValue_ = *other.documentValue_;
        unparsedSourcePath_ = other.unparsedSourcePath_;
    }
    return *this;
}

Object::~Object() = default;

json& Object::document() { return *documentValue_; }
const json& Object::document() const { return *documentValue_; }

bool Object::loadFromFile(const char* path) {
    if (!path) return false;
    std::ifstream in(path);
    if (!in.is_open()) return false;
    try {
        // Stream extraction parses into the document in place, so a parse error
        // leaves the members read before it; callers rely on that.
        in >> *documentValue_;
        if (!unparsedSourcePath_.empty() && SameFile(AbsolutePath(path), unparsedSourcePath_))
            unparsedSourcePath_.clear();  // mended since: ours to save again
        return true;
    } catch (const std::exception& e) {
        VYR_Log("Failed to open %s with error %s\n", path, e.what());
        unparsedSourcePath_ = AbsolutePath(path).string();
        return false;
    }
}

bool Object::loadFromString(const char* text) {
    if (!text) return false;
    json parsed = json::parse(text);
    documentValue_->swap(parsed);
    return true;
}

bool Object::assign(const json& value) {
    *documentValue_ = value;
    return false;
}

bool Object::saveToFile(const char* path) {
    if (!path) return false;
    if (!unparsedSourcePath_.empty() && SameFile(AbsolutePath(path), unparsedSourcePath_)) {
        // The file did not parse, so it is not ours to replace: the user may still
        // mend it by hand.
        VYR_LogError("Not writing %s: it failed to parse when loaded and is left as it was", path);
        return false;
    }
    std::string text;
    try {
        text = Serialise(*documentValue_);
    } catch (const std::exception& e) {
        VYR_Log("Failed to write %s with error %s\n", path, e.what());
        return false;
    }
    const vh::core::FileWriteResult result = vh::core::WriteFileAtomic(path, text);
    // Logged only once the temporary file exists: a read-only target or a
    // missing folder stays silent, as it always has.
    if (result.failure == vh::core::WriteFailure::kCannotComplete)
        VYR_Log("Failed to write %s with error %s\n", path, std::strerror(result.error));
    return result.ok();
}

bool Object::saveToStream(std::ostream& out) {
    try {
        out << Serialise(*documentValue_);
        return out.good();
    } catch (...) {
        return false;
    }
}

int Object::get(std::string_view key, int defaultValue) const {
    const json* v = FindMember(*documentValue_, key);
    if (!v) return defaultValue;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number_unsigned()) return static_cast<int32_t>(static_cast<uint32_t>(v->get<uint64_t>()));
    if (v->is_number_integer()) return static_cast<int32_t>(static_cast<uint32_t>(v->get<int64_t>()));
    if (v->is_number_float()) return RealToInt(v->get<double>());
    return defaultValue;
}

float Object::get(std::string_view key, float defaultValue) const {
    const json* v = FindMember(*documentValue_, key);
    if (!v) return defaultValue;
    if (v->is_boolean()) return v->get<bool>() ? 1.0f : 0.0f;
    if (v->is_number_unsigned()) return static_cast<float>(v->get<uint64_t>());
    if (v->is_number_integer()) return static_cast<float>(v->get<int64_t>());
    if (v->is_number_float()) return RealToFloat(v->get<double>());
    return defaultValue;
}

bool Object::get(std::string_view key, bool defaultValue) const {
    const json* v = FindMember(*documentValue_, key);
    return v && v->is_boolean() ? v->get<bool>() : defaultValue;
}

std::string Object::get(std::string_view key, const std::string& defaultValue) const {
    const json* v = FindMember(*documentValue_, key);
    return v && v->is_string() ? v->get<std::string>() : defaultValue;
}

std::string Object::get(std::string_view key, const char* defaultValue) const {
    return get(key, std::string(defaultValue ? defaultValue : ""));
}

std::vector<std::string> Object::get(std::string_view key, const std::vector<std::string>& defaultValue) const {
    const json* v = FindMember(*documentValue_, key);
    if (!v || !v->is_array()) return defaultValue;
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const json& e : *v) {
        if (!e.is_string()) return defaultValue;  // one stray element fails the whole list
        out.push_back(e.get<std::string>());
    }
    return out;
}

json& Object::ObjectForWrite() {
    json& doc = *documentValue_;
    if (doc.is_null()) {
        doc = json::object();
    } else if (!doc.is_object()) {
        VYR_LogError("JSON document is a %s, not an object; replacing it with an empty object to set keys",
                     doc.type_name());
        doc = json::object();
    }
    return doc;
}

void Object::set(std::string_view key, int value) { ObjectForWrite()[std::string(key)] = static_cast<int64_t>(value); }

void Object::set(std::string_view key, float value) { ObjectForWrite()[std::string(key)] = static_cast<double>(value); }

void Object::set(std::string_view key, bool value) { ObjectForWrite()[std::string(key)] = value; }

void Object::set(std::string_view key, const std::string& value) { ObjectForWrite()[std::string(key)] = value; }

void Object::set(std::string_view key, const char* value) {
    ObjectForWrite()[std::string(key)] = std::string(value ? value : "");
}

void Object::set(std::string_view key, const std::vector<std::string>& value) {
    ObjectForWrite()[std::string(key)] = value;
}

}  // namespace Json
