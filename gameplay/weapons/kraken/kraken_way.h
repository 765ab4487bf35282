// Kraken Way: the shot lands, and a tentacle rises from the floor right below where it landed.
// The weapon keeps at most `_maxActiveTentacles` tentacles; a newer one makes the oldest sink.
#pragma once

#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "gameplay/player/hand_animation.h"
#include "gameplay/weapons/base_projectile.h"
#include "gameplay/weapons/base_weapon.h"
#include "gameplay/weapons/kraken/kraken_tentacle.h"

namespace Weapons::Kraken_Way {

class KrakenWayProjectile;

class KrakenWayWeapon : public Base::BaseWeapon {
    ANVIL_COMPONENT(KrakenWayWeapon)
public:
    static void reflect(anvil::TypeBuilder<KrakenWayWeapon>& t);

    anvil::Ref<Player::HandAnimation> _handAnimation;
    anvil::Ref<anvil::Transform> _viewProjectile;
    int _maxActiveTentacles = 3;
    // Scale the hand model grows back to after each shot.
    anvil::Vec3 _viewScale{0.15f, 0.15f, 0.15f};

    void StartShooting() override;
    const std::vector<anvil::Ref<KrakenDissapearEffect>>& ActiveTentacles() const { return *_activeTentacles; }

    void TentacleSpawnedHandler(KrakenDissapearEffect* aTentacle);
    void TentacleDestroyedHandler(KrakenDissapearEffect* aTentacle);

protected:
    void onDestroy() override;

private:
    anvil::Routine Shoot();

    anvil::Transient<std::vector<anvil::Ref<KrakenDissapearEffect>>> _activeTentacles;
};

class KrakenWayProjectile : public Base::BaseProjectile {
    ANVIL_COMPONENT(KrakenWayProjectile)
public:
    static void reflect(anvil::TypeBuilder<KrakenWayProjectile>& t);
    static constexpr float kFloorReach = 100;
    static constexpr float kRayLift = 0.5f;

    anvil::AssetRef<anvil::GameObject> _tentacle;

    anvil::Transient<anvil::Event<KrakenDissapearEffect*>> TentacleSpawned;
    bool IsTentacleSpawned() const { return *_isTentacleSpawned; }

protected:
    void OnProjectileTriggerEnter(anvil::Collider& aOther) override;
    void CreateHitVFX() override;
    void ResetForLaunch() override;

private:
    void SpawnTentacle(anvil::Vec3 aPoint);

    anvil::Transient<bool> _isTentacleSpawned;
};

}  // namespace Weapons::Kraken_Way
