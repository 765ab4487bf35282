// BaseWeapon: the weapon component on every crafted weapon's instance in the player's hand. Each
// press of the primary pointer during play starts a shot; the release stops it. The base shot
// creates `Projectile` at the muzzle and aims it at the look point.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "gameplay/core/game_state_handler.h"

namespace Weapons::Base {

// Abstract: each weapon template carries a subclass (FirestormWeapon fires the base shot).
class BaseWeapon : public anvil::Component {
public:
    static void reflect(anvil::TypeBuilder<BaseWeapon>& t) {
        t.field("Projectile", &BaseWeapon::Projectile);
        t.field("_shootingPivot", &BaseWeapon::_shootingPivot);
    }

    // Configured.
    anvil::AssetRef<anvil::GameObject> Projectile;
    anvil::Ref<anvil::Transform> _shootingPivot;

    // The weapon receiver hands over the level's state right after creating the weapon.
    void Init(Core::GameStateHandler* aGameStateHandler);
    Core::GameStateHandler* GameStateHandlerForWeapon() const { return _gameState->get(); }
    anvil::GameObject* LastProjectile() const { return _lastProjectile->get(); }

    virtual void StartShooting();
    virtual void StopShooting() {}

protected:
    void onUpdate() override;
    // Where the shot aims: the point the aim component looks at (10 units along the camera ray
    // through the pointer); without one, straight ahead of the muzzle.
    anvil::Vec3 AimPoint() const;

    // Run time: set by Init and by each shot, never copied with the template.
    anvil::Transient<anvil::Ref<Core::GameStateHandler>> _gameState;
    anvil::Transient<anvil::Ref<anvil::GameObject>> _lastProjectile;
};

}  // namespace Weapons::Base

namespace Weapons::Firestorm {

// Fires the base shot; the Firestorm projectile sets what it hits on fire.
class FirestormWeapon : public Base::BaseWeapon {
    ANVIL_COMPONENT(FirestormWeapon)
public:
    static void reflect(anvil::TypeBuilder<FirestormWeapon>& t) { t.base<BaseWeapon>(); }
};

}  // namespace Weapons::Firestorm
