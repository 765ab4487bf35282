// The in-level state that the player's movement, the weapon and the enemies consult every frame.
#pragma once

#include <cstdint>

#include "engine/content/reflect.h"

namespace Korvel {

enum class GameState : std::int32_t {
    LevelStarted = 0,     // loaded, waiting for the first press
    LevelInProgress = 1,  // moving and shooting; enemies chase
    LevelCompleted = 2,   // finish reached
    PlayerDied = 3,       // an enemy reached the player
};

inline const anvil::EnumInfo& reflectEnum(GameState) {
    return anvil::enumNames<GameState>("GameState", {{"LevelStarted", GameState::LevelStarted},
                                                     {"LevelInProgress", GameState::LevelInProgress},
                                                     {"LevelCompleted", GameState::LevelCompleted},
                                                     {"PlayerDied", GameState::PlayerDied}});
}

}  // namespace Korvel
