#include "scripting/host_api.h"

#include <tuple>
#include <utility>

namespace Game::Scripting {
namespace {

// Every member is a std::function of the same size whatever its signature, so
// the sizes pin the member count of each group and of the whole record.
constexpr std::size_t kMemberSize = sizeof(std::function<void()>);
static_assert(sizeof(HostApiGame) == 17 * kMemberSize);
static_assert(sizeof(HostApiWindow) == 11 * kMemberSize);
static_assert(sizeof(HostApiRenderer) == 56 * kMemberSize);
static_assert(sizeof(HostApiRenderer3D) == 35 * kMemberSize);
static_assert(sizeof(HostApiBsp) == 20 * kMemberSize);
static_assert(sizeof(HostApiEntity) == 12 * kMemberSize);
static_assert(sizeof(HostApiEntity2D) == 65 * kMemberSize);
static_assert(sizeof(HostApiEffects) == 20 * kMemberSize);
static_assert(sizeof(HostApiVideo) == 11 * kMemberSize);
static_assert(sizeof(HostApiNotification) == 5 * kMemberSize);
static_assert(sizeof(HostApiBspFps) == 54 * kMemberSize);
static_assert(sizeof(HostApiAudio) == 11 * kMemberSize);
static_assert(sizeof(HostApiThreading) == 21 * kMemberSize);
static_assert(sizeof(HostApiUi) == 90 * kMemberSize);
static_assert(sizeof(HostApiImage) == 2 * kMemberSize);
static_assert(sizeof(HostApiInput) == 10 * kMemberSize);
static_assert(sizeof(HostApi) == kHostApiMemberCount * kMemberSize);

constexpr auto kGroups =
    std::tuple{&HostApi::game,      &HostApi::window,       &HostApi::renderer, &HostApi::renderer3d,
               &HostApi::bsp,       &HostApi::entity,       &HostApi::entity2d, &HostApi::effects,
               &HostApi::video,     &HostApi::notification, &HostApi::bspFps,   &HostApi::audio,
               &HostApi::threading, &HostApi::ui,           &HostApi::image,    &HostApi::input};
static_assert(std::tuple_size_v<decltype(kGroups)> == 16);

// std::function leaves its source in an unspecified state after a move; the
// record promises empty members, so each group is exchanged for a fresh one.
void takeGroups(HostApi& to, HostApi& from) noexcept {
    std::apply([&](auto... group) { ((to.*group = std::exchange(from.*group, {})), ...); }, kGroups);
}

}  // namespace

HostApi::HostApi(HostApi&& other) noexcept { takeGroups(*this, other); }

HostApi& HostApi::operator=(HostApi&& other) noexcept {
    if (this != &other) {
        takeGroups(*this, other);
    }
    return *this;
}

}  // namespace Game::Scripting
