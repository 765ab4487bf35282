// EnemyMovement: chases the player on the ground plane, on physics steps, while the level is in
// progress and the player is within reach; turns toward the player as it goes.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/rigidbody.h"

namespace Core {
class GameStateHandler;
}

namespace Enemy {

class Enemy;
class ScaleUpFreezeObjects;

class EnemyMovement : public anvil::Component {
    ANVIL_COMPONENT(EnemyMovement)
public:
    static void reflect(anvil::TypeBuilder<EnemyMovement>& t);

    // Configured.
    float _speed = 1;  // units per second, and radians per second of turn
    float _distanceToStartWalk = 1;
    anvil::Ref<Core::GameStateHandler> _gameStateHandler;
    anvil::Ref<Enemy> _enemy;
    anvil::Ref<ScaleUpFreezeObjects> _freezer;

    // Stops chasing for good.
    void ForceStop();
    float Speed() const { return *_currentSpeed; }
    bool CanChasePlayer() const { return *_canChasePlayer; }

    anvil::Transient<anvil::Event<>> StartMove;
    anvil::Transient<anvil::Event<>> StopMove;
    anvil::Transient<anvil::Event<float>> SpeedSlowed;

    void DiedHandler(Enemy* aEnemy);
    // A new configured speed (live content reload) applies at once unless a slowdown holds.
    void onReloaded() override;
    void FreezeImpactHandler();

protected:
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onStart() override;
    void onFixedUpdate() override;

private:
    anvil::Transient<anvil::Ref<anvil::Transform>> _player;
    anvil::Transient<anvil::Ref<anvil::Rigidbody>> _rigidbody;
    anvil::Transient<float> _selfY;
    anvil::Transient<float> _currentSpeed;
    anvil::Transient<float> _speedApplied;  // the configured speed _currentSpeed last started from
    anvil::Transient<bool> _canChasePlayer;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
    anvil::Transient<bool> _warned;
};

// Turns `from` toward `to` by at most `maxRadians`, keeping the length of `from`.
anvil::Vec3 RotateTowards(anvil::Vec3 from, anvil::Vec3 to, float maxRadians);
// Steps `from` toward `to` by at most `maxDistance`, never past it.
anvil::Vec3 MoveTowards(anvil::Vec3 from, anvil::Vec3 to, float maxDistance);

}  // namespace Enemy
