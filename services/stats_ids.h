// The analytics event ids: the game's own events (TrackId) and the advertising events (AdId).
// The name sent to the services is the member's name, read from the reflected enum names, so any
// reflected enum can be tracked the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/content/reflect.h"

namespace Korvel {

enum class TrackId : std::int32_t {
    GameStarted = 0,
    LevelStart = 1,
    LevelCompleted = 2,
    LevelFailed = 3,
};

enum class AdId : std::int32_t {
    AdBannerClick = 0,
    AdBannerError = 1,
    AdRewardShow = 2,
    AdRewardClick = 3,
    AdRewardError = 4,
    AdInterError = 5,
    AdInterShow = 6,
    AdInterClick = 7,
};

inline const anvil::EnumInfo& reflectEnum(TrackId) {
    return anvil::enumNames<TrackId>("TrackId", {{"GameStarted", TrackId::GameStarted},
                                                 {"LevelStart", TrackId::LevelStart},
                                                 {"LevelCompleted", TrackId::LevelCompleted},
                                                 {"LevelFailed", TrackId::LevelFailed}});
}

inline const anvil::EnumInfo& reflectEnum(AdId) {
    return anvil::enumNames<AdId>("AdId", {{"AdBannerClick", AdId::AdBannerClick},
                                           {"AdBannerError", AdId::AdBannerError},
                                           {"AdRewardShow", AdId::AdRewardShow},
                                           {"AdRewardClick", AdId::AdRewardClick},
                                           {"AdRewardError", AdId::AdRewardError},
                                           {"AdInterError", AdId::AdInterError},
                                           {"AdInterShow", AdId::AdInterShow},
                                           {"AdInterClick", AdId::AdInterClick}});
}

// The member name of a reflected enum value ("LevelStart"); a value without a name gives its
// number, so an unnamed value is still sent as something a person can trace.
template <class E>
requires std::is_enum_v<E> std::string EnumMemberName(E aValue) {
    const anvil::EnumInfo& info = reflectEnum(E{});
    if (const std::string* name = info.nameOf(static_cast<std::int64_t>(aValue))) return *name;
    return std::to_string(static_cast<std::int64_t>(aValue));
}

}  // namespace Korvel
