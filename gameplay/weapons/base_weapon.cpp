// BaseWeapon: press to shoot, release to stop, only while the level is in progress.
#include "gameplay/weapons/base_weapon.h"

#include "engine/core/engine.h"
#include "engine/core/input.h"
#include "engine/core/transform.h"

namespace Weapons::Base {

void BaseWeapon::Init(Core::GameStateHandler* aGameStateHandler) { _gameState = anvil::Ref(aGameStateHandler); }

void BaseWeapon::onUpdate() {
    Core::GameStateHandler* state = _gameState->get();
    if (!state || state->GetGameState() != Korvel::GameState::LevelInProgress) return;
    const anvil::Input& input = engine().input();
    if (input.primaryWentDown()) StartShooting();
    if (input.primaryWentUp()) StopShooting();
}

anvil::Vec3 BaseWeapon::AimPoint() const {
    const anvil::Transform& muzzle = _shootingPivot ? *_shootingPivot : transform();
    return muzzle.position() + muzzle.forward() * 10.0f;
}

void BaseWeapon::StartShooting() {
    anvil::GameObject* prefab = Projectile.get();
    if (!prefab) return;
    const anvil::Transform& muzzle = _shootingPivot ? *_shootingPivot : transform();
    const anvil::Vec3 from = muzzle.position();
    anvil::GameObject& shot = engine().instantiate(*prefab, from, anvil::Quat(1, 0, 0, 0));
    _lastProjectile = anvil::Ref(&shot);
}

}  // namespace Weapons::Base
