// Level scene rules: a level state with a player on a route, stay points that own enemies,
// enemies with a ragdoll and a level state, a finish that reports to the level state.
#include "gameplay/content_rules.h"

#include "engine/content/validator.h"
#include "gameplay/chase/enemy_movement.h"
#include "gameplay/chase/player_killer.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/level_state/game_state_handler.h"
#include "gameplay/level_state/triggers.h"
#include "gameplay/player/movement.h"
#include "gameplay/waypoints/point.h"

namespace Korvel {

namespace {

template <class T>
std::vector<T*> all(const std::vector<std::unique_ptr<anvil::GameObject>>& roots) {
    std::vector<T*> out;
    for (auto& r : roots)
        for (T* t : r->getComponentsInChildren<T>(true)) out.push_back(t);
    return out;
}

}  // namespace

void CheckLevelScene(const std::string& aFile, const std::vector<std::unique_ptr<anvil::GameObject>>& aRoots,
                     anvil::ContentErrors& aErrors) {
    auto handlers = all<Core::GameStateHandler>(aRoots);
    auto points = all<Waypoints::Point>(aRoots);
    auto enemies = all<Enemy::Enemy>(aRoots);
    auto finishes = all<Core::Finish>(aRoots);
    auto movements = all<Player::Movement>(aRoots);
    if (handlers.empty() && points.empty() && enemies.empty() && finishes.empty() && movements.empty())
        return;

    auto report = [&](const anvil::Component* c, std::string field, std::string message) {
        aErrors.push_back({aFile, c ? c->gameObject().path() : "", std::move(field), std::move(message)});
    };
    if (handlers.empty()) report(nullptr, "", "the level has gameplay but no GameStateHandler");
    if (handlers.size() > 1)
        for (std::size_t i = 1; i < handlers.size(); ++i)
            report(handlers[i], "", "a second GameStateHandler; a level has exactly one");
    for (auto* h : handlers)
        if (!h->_playerMovement.get())
            report(h, "GameStateHandler._playerMovement",
                   "no player: the level state names no player Movement");
    if (movements.empty())
        report(nullptr, "", "the level has gameplay but no player (no Movement component)");
    for (auto* m : movements) {
        if (m->_waypoints.empty()) report(m, "Movement._waypoints", "the player's route has no waypoints");
        for (std::size_t i = 0; i < m->_waypoints.size(); ++i)
            if (!m->_waypoints[i].get())
                report(m, "Movement._waypoints[" + std::to_string(i) + "]",
                       "the route names no waypoint here");
    }
    for (auto* p : points) {
        if (!p->ShouldStayOnPoint || p->_isTransitionPoint) continue;
        std::size_t alive = 0;
        for (auto& e : p->_enemiesRelatedToPoint) alive += e.get() ? 1 : 0;
        if (alive == 0)
            report(
                p, "Point._enemiesRelatedToPoint",
                "a stay point without enemies that is not a transition point would hold the player for good");
    }
    for (auto* e : enemies) {
        if (!e->_puppet.get()) report(e, "Enemy._puppet", "an enemy without a ragdoll controller");
        auto* move = e->gameObject().getComponent<Enemy::EnemyMovement>();
        if (move && !move->_gameStateHandler.get())
            report(move, "EnemyMovement._gameStateHandler", "the enemy's movement names no level state");
        auto* killer = e->gameObject().getComponent<Enemy::PlayerKiller>();
        if (killer && !killer->_gameStateHandler.get())
            report(killer, "PlayerKiller._gameStateHandler",
                   "the enemy's player killer names no level state");
    }
    if (finishes.empty()) report(nullptr, "", "the level has gameplay but no Finish trigger");
    for (auto* f : finishes)
        if (!f->_gameStateHandler.get())
            report(f, "Finish._gameStateHandler", "the finish names no level state");
}

void RegisterLevelContentRules() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    anvil::ContentChecks::global().addSceneCheck(CheckLevelScene);
}

}  // namespace Korvel
