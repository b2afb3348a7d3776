/*
 * Turns a level's sectors JSON into plain records. ReadSectorsSidecar checks the root and the
 * format, then lets ReadArray pass each object element to ParseSector or ParseMapping, which fill
 * a record through the typed field readers. Those readers write only when a key is present with a
 * fitting kind, so the member initialisers of the records supply the rest. Exceptions raised while
 * parsing end in the error text, so no half-filled result gets out.
 */
#include "bspscene/bsp_sectors.h"

#include <exception>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "bspscene/bsp_asset_paths.h"
#include "core/log.h"
#include "platform/assets/disk_files.h"

namespace {

using JsonValue = nlohmann::json;

// The pointer aims into the parsed document, so it must not outlive the root it came from.
const JsonValue* Member(const JsonValue& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An integer literal, cut to 32 bits.
std::optional<int64_t> Integer(const JsonValue& object, const char* key) {
    const JsonValue* v = Member(object, key);
    if (v == nullptr || !v->is_number_integer()) return std::nullopt;
    // The parser stores a literal without a minus sign as unsigned, so 4294967297 is cut to 1
    // here. Negative values pass at full width and are cut by ReadInt.
    if (v->is_number_unsigned()) return static_cast<int64_t>(v->get<uint64_t>() & 0xFFFFFFFFu);
    return v->get<int64_t>();
}

void ReadInt(const JsonValue& o, const char* key, int32_t& out) {
    // The step through uint32_t keeps the low 32 bits, so 4294967295 in the file is read as -1.
    if (auto v = Integer(o, key)) out = static_cast<int32_t>(static_cast<uint32_t>(*v));
}

void ReadUint(const JsonValue& o, const char* key, uint32_t& out) {
    // A negative number is refused, not wrapped, and the default stays.
    if (auto v = Integer(o, key); v && *v >= 0) out = static_cast<uint32_t>(*v);
}

void ReadFloat(const JsonValue& o, const char* key, float& out) {
    if (const JsonValue* v = Member(o, key); v != nullptr && v->is_number()) out = static_cast<float>(v->get<double>());
}

void ReadBool(const JsonValue& o, const char* key, bool& out) {
    if (const JsonValue* v = Member(o, key); v != nullptr && v->is_boolean()) out = v->get<bool>();
}

void ReadString(const JsonValue& o, const char* key, std::string& out) {
    if (const JsonValue* v = Member(o, key); v != nullptr && v->is_string()) out = v->get<std::string>();
}

BspSectorDef ParseSector(const JsonValue& o) {
    BspSectorDef s;
    ReadInt(o, "id", s.id);
    ReadString(o, "name", s.name);
    ReadFloat(o, "floorHeight", s.floorHeight);
    ReadFloat(o, "ceilingHeight", s.ceilingHeight);
    ReadFloat(o, "lightLevel", s.lightLevel);
    ReadInt(o, "tag", s.tag);
    ReadBool(o, "damaging", s.damaging);
    ReadBool(o, "secret", s.secret);
    ReadBool(o, "sky", s.sky);
    return s;
}

BspSectorObjectMapping ParseMapping(const JsonValue& o) {
    BspSectorObjectMapping m;
    ReadInt(o, "objectIndex", m.objectIndex);
    ReadInt(o, "sectorId", m.sectorId);
    ReadUint(o, "firstFace", m.firstFace);
    ReadUint(o, "numFaces", m.numFaces);
    return m;
}

// Elements that are not objects are dropped, so a record's place in the vector can differ from its
// place in the file.
template <typename Record, typename Parse>
void ReadArray(const JsonValue& root, const char* key, std::vector<Record>& out, Parse parse) {
    const JsonValue* array = Member(root, key);
    if (array == nullptr || !array->is_array()) return;
    for (const JsonValue& element : *array)
        if (element.is_object()) out.push_back(parse(element));
}

}  // namespace

std::optional<BspSectorsFile> ReadSectorsSidecar(const std::filesystem::path& candidate, std::string& error) {
    const std::vector<uint8_t> bytes = ReadFileBytesIfExists(candidate);
    if (bytes.empty()) return std::nullopt;
    BspSectorsSidecar sidecar;
    try {
        // The last two arguments make a syntax error throw and keep comments inside the JSON from
        // being accepted.
        const JsonValue root = JsonValue::parse(bytes.begin(), bytes.end(), nullptr, true, false);
        if (!root.is_object()) {
            error = "sectors sidecar root must be object";
            return std::nullopt;
        }
        // A missing format, or one that is no string, passes; only a different string is turned
        // away.
        if (const JsonValue* format = Member(root, "format"); format != nullptr && format->is_string()) {
            const std::string& text = format->get_ref<const std::string&>();
            if (text != "VHS_SECTORS1") {
                error = "unsupported sectors format: " + text;
                return std::nullopt;
            }
        }
        ReadArray(root, "sectors", sidecar.sectors, ParseSector);
        ReadArray(root, "objectMappings", sidecar.objectMappings, ParseMapping);
    } catch (const JsonValue::exception& e) {
        error = e.what();
        return std::nullopt;
    } catch (const std::exception&) {
        error = "unknown sectors parse error";
        return std::nullopt;
    }
    const std::filesystem::path loaded = Assets::FindOnDisk(candidate).value_or(candidate);
    VYR_Log("VHBSP_SECTORS: loaded '%s' (defs=%u mappings=%u)", loaded.string().c_str(),
            static_cast<unsigned>(sidecar.sectors.size()), static_cast<unsigned>(sidecar.objectMappings.size()));
    return BspSectorsFile{std::move(sidecar), loaded};
}
