#pragma once
// The dispatcher's entries: one per host index, each calling one member of
// HostApi. Entries are generated from the member's own signature: the script
// argument kinds it accepts, the conversion of each argument and of the result
// follow from the native types, so no entry is written out by hand except the
// three that do more than convert (host indices 46, 64 and 295).
//
// Argument conversions (after the row's argument check has passed):
//   Int    -> int64        the value
//   Int    -> float        the nearest float
//   Int    -> uint8        clamped to 0..255 (colour channels)
//   Int    -> bool         not 0
//   Float  -> double       the value
//   String -> view/strref  the string's bytes, valid for the call
// Results: void -> Bool true, bool -> Bool, int64 -> Int, double -> Float,
// string -> String, optional string -> String or Nil.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/vm/value.h"
#include "scripting/host_api.h"
#include "scripting/host_api_spec.h"

namespace Game::Scripting {

using HostValue = BrackwenScript::Script::Runtime::Value;
using HostArgs = std::vector<HostValue>;

// What a member returns natively.
enum class HostNativeResult : std::uint8_t { Void, Bool, Int64, Double, String, OptionalString };

constexpr HostResultKind scriptResultKind(HostNativeResult r) noexcept {
    switch (r) {
        case HostNativeResult::Void:
        case HostNativeResult::Bool:
            return HostResultKind::Bool;
        case HostNativeResult::Int64:
            return HostResultKind::Int;
        case HostNativeResult::Double:
            return HostResultKind::Float;
        case HostNativeResult::String:
            return HostResultKind::String;
        case HostNativeResult::OptionalString:
            return HostResultKind::StringOrNil;
    }
    return HostResultKind::Bool;
}

// The fixed answer of an entry whose member is empty.
struct HostFixedResult {
    enum class Kind : std::uint8_t { Nil, Bool, Int, Float, String };
    Kind kind = Kind::Nil;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string_view text{};

    static constexpr HostFixedResult nil() noexcept { return {}; }
    static constexpr HostFixedResult ofBool(bool b) noexcept { return {.kind = Kind::Bool, .boolean = b}; }
    static constexpr HostFixedResult ofInt(std::int64_t i) noexcept { return {.kind = Kind::Int, .integer = i}; }
    static constexpr HostFixedResult ofFloat(double d) noexcept { return {.kind = Kind::Float, .real = d}; }
    static constexpr HostFixedResult ofText(std::string_view t) noexcept { return {.kind = Kind::String, .text = t}; }

    HostValue toValue() const;
};

// The script argument kinds an entry converts and what it returns.
struct HostEntryShape {
    std::uint32_t count = 0;
    std::array<HostArgKind, kMaxHostArgs> args{};
    HostNativeResult result = HostNativeResult::Void;
};

using HostEntryCall = HostValue (*)(const HostApi&, const HostArgs&, const HostFixedResult& emptyResult);
// The address of the member an entry calls, which tells entries apart.
using HostMemberAddress = const void* (*)(const HostApi&) noexcept;

struct HostEntry {
    std::uint64_t hostIndex = 0;
    HostEntryShape shape;
    HostFixedResult emptyResult;
    HostEntryCall call = nullptr;
    HostMemberAddress member = nullptr;
    // "group.member", the text the rows name the member by.
    std::string_view memberName{};
};

// A String's text; a String without text reads as empty rather than raising.
const std::string& hostText(const HostValue& v) noexcept;

namespace HostDispatchDetail {

template <class T>
struct Param;
template <>
struct Param<std::int64_t> {
    static constexpr HostArgKind kind = HostArgKind::Int;
    static std::int64_t from(const HostValue& v) { return v.asInt(); }
};
template <>
struct Param<float> {
    static constexpr HostArgKind kind = HostArgKind::Int;
    static float from(const HostValue& v) { return static_cast<float>(v.asInt()); }
};
template <>
struct Param<std::uint8_t> {
    static constexpr HostArgKind kind = HostArgKind::Int;
    static std::uint8_t from(const HostValue& v) { return static_cast<std::uint8_t>(clampToByte(v.asInt())); }
};
template <>
struct Param<bool> {
    static constexpr HostArgKind kind = HostArgKind::Int;
    static bool from(const HostValue& v) { return v.asInt() != 0; }
};
template <>
struct Param<double> {
    static constexpr HostArgKind kind = HostArgKind::Float;
    static double from(const HostValue& v) { return v.asFloat(); }
};
template <>
struct Param<std::string_view> {
    static constexpr HostArgKind kind = HostArgKind::String;
    static std::string_view from(const HostValue& v) { return hostText(v); }
};
template <>
struct Param<const std::string&> {
    static constexpr HostArgKind kind = HostArgKind::String;
    static const std::string& from(const HostValue& v) { return hostText(v); }
};

template <class R>
struct Result;
template <>
struct Result<void> {
    static constexpr HostNativeResult kind = HostNativeResult::Void;
};
template <>
struct Result<bool> {
    static constexpr HostNativeResult kind = HostNativeResult::Bool;
    static HostValue to(bool b) { return HostValue::fromBool(b); }
};
template <>
struct Result<std::int64_t> {
    static constexpr HostNativeResult kind = HostNativeResult::Int64;
    static HostValue to(std::int64_t i) { return HostValue::fromInt(i); }
};
template <>
struct Result<double> {
    static constexpr HostNativeResult kind = HostNativeResult::Double;
    static HostValue to(double d) { return HostValue::fromFloat(d); }
};
template <>
struct Result<std::string> {
    static constexpr HostNativeResult kind = HostNativeResult::String;
    static HostValue to(std::string s) { return HostValue::fromString(std::move(s)); }
};
template <>
struct Result<std::optional<std::string>> {
    static constexpr HostNativeResult kind = HostNativeResult::OptionalString;
    static HostValue to(std::optional<std::string> s) {
        return s ? HostValue::fromString(std::move(*s)) : HostValue::nil();
    }
};

template <class F>
struct MemberSignature;
template <class R, class... A>
struct MemberSignature<std::function<R(A...)>> {
    using ResultType = R;
    static_assert(sizeof...(A) <= kMaxHostArgs);

    static constexpr HostEntryShape shape() noexcept {
        return {.count = sizeof...(A), .args = {Param<A>::kind...}, .result = Result<R>::kind};
    }

    // Arguments are read in order into the call; none can fail once the row's
    // check has passed, so a member never sees a partly converted list.
    static HostValue invoke(const std::function<R(A...)>& member, const HostArgs& args) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            if constexpr (std::is_void_v<R>) {
                member(Param<A>::from(args[I])...);
                return HostValue::fromBool(true);
            } else {
                return Result<R>::to(member(Param<A>::from(args[I])...));
            }
        }
        (std::index_sequence_for<A...>{});
    }
};

template <auto Group, auto Member>
using SignatureOf = MemberSignature<std::remove_cvref_t<decltype(std::declval<const HostApi&>().*Group.*Member)>>;

// Empty members answer the zero value of their result, unless the entry says
// otherwise: false, -1, 0.0, the empty String, Nil.
template <class R>
constexpr HostFixedResult defaultEmptyResult() noexcept {
    if constexpr (std::is_same_v<R, bool>) {
        return HostFixedResult::ofBool(false);
    } else if constexpr (std::is_same_v<R, std::int64_t>) {
        return HostFixedResult::ofInt(-1);
    } else if constexpr (std::is_same_v<R, double>) {
        return HostFixedResult::ofFloat(0.0);
    } else if constexpr (std::is_same_v<R, std::string>) {
        return HostFixedResult::ofText("");
    } else {
        static_assert(std::is_same_v<R, std::optional<std::string>>, "void members state their empty result");
        return HostFixedResult::nil();
    }
}

}  // namespace HostDispatchDetail

template <auto Group, auto Member>
const void* memberAddress(const HostApi& api) noexcept {
    return &(api.*Group.*Member);
}

template <auto Group, auto Member>
HostValue callMember(const HostApi& api, const HostArgs& args, const HostFixedResult& emptyResult) {
    const auto& member = api.*Group.*Member;
    if (!member) {
        return emptyResult.toValue();
    }
    return HostDispatchDetail::SignatureOf<Group, Member>::invoke(member, args);
}

template <auto Group, auto Member>
constexpr HostEntry bindMember(std::uint64_t hostIndex, HostFixedResult emptyResult) noexcept {
    return {.hostIndex = hostIndex,
            .shape = HostDispatchDetail::SignatureOf<Group, Member>::shape(),
            .emptyResult = emptyResult,
            .call = &callMember<Group, Member>,
            .member = &memberAddress<Group, Member>};
}

template <auto Group, auto Member>
constexpr HostEntry bindMember(std::uint64_t hostIndex) noexcept {
    using R = typename HostDispatchDetail::SignatureOf<Group, Member>::ResultType;
    return bindMember<Group, Member>(hostIndex, HostDispatchDetail::defaultEmptyResult<R>());
}

// An entry of member `group.member` of HostApi, with its name as the rows write it.
#define VH_HOST_MEMBER(group, Type, member, ...) \
    withMemberName(bindMember<&HostApi::group, &Type::member>(__VA_ARGS__), #group "." #member)

constexpr HostEntry withMemberName(HostEntry entry, std::string_view name) noexcept {
    entry.memberName = name;
    return entry;
}

// The entries that do more than convert.
//
// Host index 46, setCameraTopLeftZoomXY: scripts pass the two zoom factors as
// Int thousandths (1500 for 1.5).
HostValue callCameraZoomThousandths(const HostApi& api, const HostArgs& args, const HostFixedResult& emptyResult);
inline constexpr HostEntryShape kCameraZoomThousandthsShape{
    .count = 4,
    .args = {HostArgKind::Int, HostArgKind::Int, HostArgKind::Int, HostArgKind::Int},
    .result = HostNativeResult::Bool};

// Host index 64, loadSpriteSheetNamed: falls back to loadSpriteSheet when only
// that member is bound.
HostValue callLoadSpriteSheetNamed(const HostApi& api, const HostArgs& args, const HostFixedResult& emptyResult);
inline constexpr HostEntryShape kSpriteSheetNamedShape{
    .count = 1, .args = {HostArgKind::String}, .result = HostNativeResult::Int64};

// Host index 295, addObservers: addObserver once per text key with a String
// value, in the dictionary's order; the count of calls that answered above 0.
HostValue callAddObservers(const HostApi& api, const HostArgs& args, const HostFixedResult& emptyResult);
inline constexpr HostEntryShape kAddObserversShape{
    .count = 1, .args = {HostArgKind::Dict}, .result = HostNativeResult::Int64};

}  // namespace Game::Scripting
