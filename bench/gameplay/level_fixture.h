// Pieces the gameplay benchmarks share: the content registry with every type, enemies placed
// with the level's state, and a chase slow enough to last the whole run.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/engine.h"
#include "gameplay/chase/enemy_movement.h"
#include "gameplay/chase/player_killer.h"
#include "gameplay/level_state/game_state_handler.h"
#include "tools/register_all_types.h"

namespace bench_gameplay {

inline anvil::TypeRegistry& registry() {
    static anvil::TypeRegistry r = [] {
        anvil::TypeRegistry reg;
        tools::registerAllContentTypes(reg);
        return reg;
    }();
    return r;
}

// An enemy template at `aAt`, chasing for the level's state (as a level placement sets it).
inline anvil::GameObject& placeEnemy(anvil::Engine& aEngine, const anvil::GameObject& aTemplate,
                                     anvil::Vec3 aAt, Core::GameStateHandler* aState) {
    anvil::GameObject& g = aEngine.instantiate(aTemplate, aAt, anvil::Quat(1, 0, 0, 0));
    g.getComponent<Enemy::EnemyMovement>()->_gameStateHandler = anvil::Ref(aState);
    g.getComponent<Enemy::PlayerKiller>()->_gameStateHandler = anvil::Ref(aState);
    return g;
}

// Every enemy walks slowly (0.05 units a second) toward the player from any distance, so with the
// player far off they chase for the whole run without arriving.
inline void chaseSlowly(anvil::Engine& aEngine) {
    for (auto* m : aEngine.findObjectsOfType<Enemy::EnemyMovement>()) {
        m->_speed = 0.05f;
        m->_distanceToStartWalk = 10000;
        anvil::HookCaller::create(*m);  // the speed is taken when it is created
    }
}

}  // namespace bench_gameplay
