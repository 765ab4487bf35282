// BaseWeapon: the weapon component on every crafted weapon's instance in the player's hand. While
// the level is in progress each press of the primary pointer calls StartShooting() and each
// release StopShooting(). The base shot takes `Projectile` from the gameplay pool at the muzzle
// and sends it toward the aim point of the PlayerWeaponLook on the same object.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "gameplay/level_state/game_state_handler.h"

namespace Player {
class PlayerWeaponLook;
}
namespace Korvel {
class CrossChair;
}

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
    // The level is being played (a wind-up that ends after the level ended fires nothing).
    bool LevelInProgress() const;
    anvil::GameObject* LastProjectile() const { return _lastProjectile->get(); }

    virtual void StartShooting();
    virtual void StopShooting() {}

protected:
    void onCreate() override;
    void onUpdate() override;
    // Where the shot aims: the look point of the PlayerWeaponLook on this object (10 units along
    // the camera ray through the pointer); without one, 10 units straight ahead of the muzzle.
    anvil::Vec3 AimPoint() const;
    const anvil::Transform& Muzzle() const {
        return _shootingPivot.get() ? *_shootingPivot.get() : transform();
    }
    // The base shot; returns the new instance (also kept as LastProjectile), or null without a
    // projectile template.
    anvil::GameObject* FireBaseShot();
    // The crosshair kicks out on each press that shoots (found in the level once, again if it goes).
    void KickCrosshair();

    // Run time: set by Init and by each shot, never copied with the template.
    anvil::Transient<anvil::Ref<Core::GameStateHandler>> _gameState;
    anvil::Transient<anvil::Ref<Player::PlayerWeaponLook>> _weaponLook;
    anvil::Transient<anvil::Ref<anvil::GameObject>> _lastProjectile;
    anvil::Transient<anvil::Ref<Korvel::CrossChair>> _crossChair;
    anvil::Transient<bool> _warnedNoProjectile;
    anvil::Transient<bool> _lookedForState;
};

}  // namespace Weapons::Base

namespace Weapons::Firestorm {

// Fires the base shot; the Firestorm projectile sets what it hits on fire.
class FirestormWeapon : public Base::BaseWeapon {
    ANVIL_COMPONENT(FirestormWeapon)
public:
    static void reflect(anvil::TypeBuilder<FirestormWeapon>& t) { t.base<BaseWeapon>(); }
    void StartShooting() override;  // the base shot, with the Firestorm's sound
};

}  // namespace Weapons::Firestorm
