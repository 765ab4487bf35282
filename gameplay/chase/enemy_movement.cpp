// EnemyMovement: a straight, never-overshooting step toward the player each physics step, at the
// enemy's starting height, and a bounded turn toward the player.
#include "gameplay/chase/enemy_movement.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/enemy/scale_up_freeze_objects.h"
#include "gameplay/level_state/game_state_handler.h"

namespace Enemy {

void EnemyMovement::reflect(anvil::TypeBuilder<EnemyMovement>& t) {
    t.field("_speed", &EnemyMovement::_speed);
    t.field("_distanceToStartWalk", &EnemyMovement::_distanceToStartWalk);
    t.field("_gameStateHandler", &EnemyMovement::_gameStateHandler);
    t.field("_enemy", &EnemyMovement::_enemy);
    t.field("_freezer", &EnemyMovement::_freezer);
}

anvil::Vec3 MoveTowards(anvil::Vec3 from, anvil::Vec3 to, float maxDistance) {
    const anvil::Vec3 d = to - from;
    const float len = glm::length(d);
    if (len <= maxDistance || len == 0.0f) return to;
    return from + d / len * maxDistance;
}

anvil::Vec3 RotateTowards(anvil::Vec3 from, anvil::Vec3 to, float maxRadians) {
    const float fromLen = glm::length(from), toLen = glm::length(to);
    if (fromLen == 0.0f || toLen == 0.0f) return from;
    const anvil::Vec3 a = from / fromLen, b = to / toLen;
    const float angle = std::acos(glm::clamp(glm::dot(a, b), -1.0f, 1.0f));
    if (angle <= maxRadians) return b * fromLen;
    anvil::Vec3 axis = glm::cross(a, b);
    if (glm::length(axis) < 1e-6f) {
        // Opposite directions: any perpendicular axis will do; prefer turning about world up.
        axis = std::abs(a.y) < 0.99f ? anvil::Vec3(0, 1, 0) : anvil::Vec3(1, 0, 0);
    }
    axis = glm::normalize(axis);
    return glm::angleAxis(maxRadians, axis) * a * fromLen;
}

void EnemyMovement::onReloaded() {
    if (*_currentSpeed == *_speedApplied) *_currentSpeed = _speed;
    *_speedApplied = _speed;
}

void EnemyMovement::onCreate() {
    *_rigidbody = anvil::Ref(getComponent<anvil::Rigidbody>());
    *_currentSpeed = _speed;
    *_speedApplied = _speed;
    *_canChasePlayer = true;
    if (auto* handler = _gameStateHandler.get()) *_player = anvil::Ref(handler->Player());
}

void EnemyMovement::onStart() {
    *_selfY = transform().position().y;
    *_canChasePlayer = *_canChasePlayer && !(_enemy.get() && _enemy.get()->IsDead());
}

void EnemyMovement::onEnable() {
    if (Enemy* enemy = _enemy.get())
        _subscriptions->push_back(enemy->Died->subscribe(this, &EnemyMovement::DiedHandler));
    if (ScaleUpFreezeObjects* freezer = _freezer.get())
        _subscriptions->push_back(
            freezer->OnFreezeImpact->subscribe(this, &EnemyMovement::FreezeImpactHandler));
}

void EnemyMovement::onDisable() {
    _subscriptions->clear();
}

void EnemyMovement::onFixedUpdate() {
    if (!*_canChasePlayer) return;
    Core::GameStateHandler* handler = _gameStateHandler.get();
    if (!handler || !handler->InProgress()) return;
    anvil::Transform* player = _player->get();
    if (!player) {
        *_player = anvil::Ref(handler->Player());  // the player may have joined after this enemy
        player = _player->get();
    }
    anvil::Rigidbody* body = _rigidbody->get();
    if (!player || !body) {
        if (!*_warned)
            anvil::Log::warning(
                "enemy " + gameObject().path() +
                (body ? ": the level has no player to chase" : ": no rigid body to move; it stands still"));
        *_warned = true;
        return;
    }
    const anvil::Vec3 self = body->position();
    const anvil::Vec3 target = player->position();
    if (!(glm::distance(self, target) < _distanceToStartWalk)) return;

    const float dt = engine().time().fixedDeltaTime();
    const float step = *_currentSpeed * dt;
    const anvil::Vec3 next = MoveTowards(self, anvil::Vec3(target.x, self.y, target.z), step);
    body->movePosition(anvil::Vec3(next.x, *_selfY, next.z));
    StartMove->invoke();

    const anvil::Vec3 toPlayer(target.x - self.x, 0.0f, target.z - self.z);
    const anvil::Vec3 forward = RotateTowards(transform().forward(), toPlayer, step);
    if (glm::length(forward) > 1e-6f)
        body->moveRotation(anvil::math::lookRotation(forward, anvil::Vec3(0, 1, 0)));
}

void EnemyMovement::ForceStop() {
    *_canChasePlayer = false;
    *_currentSpeed = 0;
    StopMove->invoke();
}

void EnemyMovement::DiedHandler(Enemy*) {
    if (!*_canChasePlayer && *_currentSpeed == 0) return;  // a repeated Died
    ForceStop();
}

void EnemyMovement::FreezeImpactHandler() {
    *_currentSpeed = glm::clamp(*_currentSpeed - 0.01f, 0.0f, 1.0f);
    SpeedSlowed->invoke(*_currentSpeed);
}

}  // namespace Enemy
