// The dispatcher: HostApiSpec::dispatch and the three entries that do more
// than convert. This is the one translation unit that expands the host index
// map, so the 440 generated entries are compiled once.

#include "scripting/host_api_dispatch.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "script/vm/heap_objects.h"
#include "scripting/host_index_map.h"

namespace Game::Scripting {
namespace {

using BrackwenScript::Script::Runtime::DictKeyKind;
using BrackwenScript::Script::Runtime::ValueKind;

// The value behind one Ref link to a live target; anything else is itself.
const HostValue& followOneLink(const HostValue& v) {
    if (v.is(ValueKind::Ref)) {
        if (const HostValue* target = v.asRef()) {
            return *target;
        }
    }
    return v;
}

}  // namespace

HostValue HostFixedResult::toValue() const {
    switch (kind) {
        case Kind::Nil:
            return HostValue::nil();
        case Kind::Bool:
            return HostValue::fromBool(boolean);
        case Kind::Int:
            return HostValue::fromInt(integer);
        case Kind::Float:
            return HostValue::fromFloat(real);
        case Kind::String:
            return HostValue::fromString(std::string(text));
    }
    return HostValue::nil();
}

const std::string& hostText(const HostValue& v) noexcept {
    static const std::string kEmpty;
    return v.is(ValueKind::String) && !v.hasNullReference() ? v.asString() : kEmpty;
}

HostValue HostApiSpec::dispatch(const HostApi& api, const HostApiSpecRow& row, const std::vector<Value>& args) {
    if (!argumentsMatch(row, args)) {
        throw std::runtime_error(signatureText(row));
    }
    if (row.hostIndex >= kHostIndexMap.size()) {
        return Value::fromBool(false);
    }
    const HostEntry& entry = kHostIndexMap[row.hostIndex];
    // The check looked through one Ref link for these kinds, so the
    // conversions must read the same values it accepted.
    if (kHostSignatures[static_cast<std::size_t>(row.signatureKind)].followsReference) {
        std::vector<Value> resolved;
        resolved.reserve(args.size());
        for (const Value& arg : args) {
            resolved.push_back(followOneLink(arg));
        }
        return entry.call(api, resolved, entry.emptyResult);
    }
    return entry.call(api, args, entry.emptyResult);
}

HostValue callCameraZoomThousandths(const HostApi& api, const HostArgs& args, const HostFixedResult& emptyResult) {
    const auto& member = api.renderer.setCameraTopLeftZoomXY;
    if (!member) {
        return emptyResult.toValue();
    }
    const double zoomX = static_cast<double>(args[2].asInt()) / 1000.0;
    const double zoomY = static_cast<double>(args[3].asInt()) / 1000.0;
    return HostValue::fromBool(member(args[0].asInt(), args[1].asInt(), zoomX, zoomY));
}

HostValue callLoadSpriteSheetNamed(const HostApi& api, const HostArgs& args, const HostFixedResult& emptyResult) {
    const HostApiRenderer& renderer = api.renderer;
    const std::string& path = hostText(args[0]);
    if (renderer.loadSpriteSheetNamed) {
        return HostValue::fromInt(renderer.loadSpriteSheetNamed(path));
    }
    if (renderer.loadSpriteSheet) {
        return HostValue::fromInt(renderer.loadSpriteSheet(path));
    }
    return emptyResult.toValue();
}

HostValue callAddObservers(const HostApi& api, const HostArgs& args, const HostFixedResult& emptyResult) {
    const auto& addObserver = api.notification.addObserver;
    if (!addObserver) {
        return emptyResult.toValue();
    }
    const auto& dict = args[0].asDict();
    if (!dict) {
        return HostValue::fromInt(0);
    }
    // The pairs are taken first: an observer callable may reach back into the
    // script's dictionary, and the walk must not hold iterators across it.
    std::vector<std::pair<std::string, std::string>> observers;
    for (const auto& [key, value] : dict->map) {
        if (key.kind() == DictKeyKind::String && value.is(ValueKind::String)) {
            observers.emplace_back(key.asString(), hostText(value));
        }
    }
    std::int64_t added = 0;
    for (const auto& [name, handler] : observers) {
        if (addObserver(name, handler) > 0) {
            ++added;
        }
    }
    return HostValue::fromInt(added);
}

}  // namespace Game::Scripting
