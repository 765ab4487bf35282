// BaseWeapon: press to shoot, release to stop, only while the level is in progress.
#include "gameplay/weapons/base_weapon.h"

#include "engine/core/engine.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "gameplay/player/cross_chair.h"
#include "gameplay/player/player_weapon_look.h"
#include "gameplay/weapons/base_projectile.h"
#include "gameplay/weapons/hand_lookup.h"
#include "gameplay/weapons/object_pool.h"
#include "ui/sound.h"

namespace Weapons::Base {

void BaseWeapon::Init(Core::GameStateHandler* aGameStateHandler) {
    *_gameState = anvil::Ref(aGameStateHandler);
}

void BaseWeapon::onCreate() {
    *_weaponLook = anvil::Ref(getComponent<Player::PlayerWeaponLook>());
}

void BaseWeapon::onUpdate() {
    Core::GameStateHandler* state = _gameState->get();
    if (!state && !*_lookedForState) {
        // A weapon placed straight into a level (no weapon receiver handed it the state) finds it.
        *_lookedForState = true;
        state = engine().findObjectOfType<Core::GameStateHandler>();
        *_gameState = anvil::Ref(state);
    }
    if (!state || !state->InProgress()) return;
    const anvil::Input& input = engine().input();
    // The press that starts the level only starts it.
    if (state->StartFrame() == engine().time().frameCount()) return;
    if (input.primaryWentDown()) {
        StartShooting();
        KickCrosshair();
    }
    if (input.primaryWentUp()) StopShooting();
}

bool BaseWeapon::LevelInProgress() const {
    const Core::GameStateHandler* state = _gameState->get();
    return state && state->InProgress();
}

void BaseWeapon::KickCrosshair() {
    Korvel::CrossChair* chair = _crossChair->get();
    if (!chair) {
        chair = engine().findObjectOfType<Korvel::CrossChair>();
        *_crossChair = anvil::Ref(chair);
    }
    if (chair) chair->ShotAnimation();
}

anvil::Vec3 BaseWeapon::AimPoint() const {
    if (Player::PlayerWeaponLook* look = _weaponLook->get()) return look->GetLookPosition();
    const anvil::Transform& muzzle = Muzzle();
    return muzzle.position() + muzzle.forward() * 10.0f;
}

void BaseWeapon::StartShooting() {
    FireBaseShot();
}

anvil::GameObject* BaseWeapon::FireBaseShot() {
    anvil::GameObject* prefab = Projectile.get();
    if (!prefab) {
        if (!*_warnedNoProjectile)
            anvil::Log::warning("weapon " + gameObject().path() +
                                ": no Projectile template; it fires nothing");
        *_warnedNoProjectile = true;
        return nullptr;
    }
    const anvil::Vec3 from = Muzzle().position();
    auto& pool = Core::GameplayPool::of(engine());
    anvil::GameObject& shot = pool.Take(*prefab, from, anvil::Quat(1, 0, 0, 0));
    if (auto* projectile = shot.getComponent<BaseProjectile>()) {
        anvil::Vec3 direction = AimPoint() - from;
        direction = glm::length(direction) > 1e-6f ? glm::normalize(direction) : Muzzle().forward();
        projectile->Init(direction);
    }
    pool.Activate(shot);
    *_lastProjectile = anvil::Ref(&shot);
    return &shot;
}

}  // namespace Weapons::Base

namespace Weapons::Firestorm {

void FirestormWeapon::StartShooting() {
    if (!FireBaseShot()) return;
    Korvel::Sound::PlayAt(Korvel::Sfx::FirestormShot, transform().position());
    // The fireball leaves at once, so the hand kicks rather than throws.
    if (Player::HandAnimation* hand = Weapons::HandOf(*this, {})) hand->PlayShotRecoilAnimation();
}

}  // namespace Weapons::Firestorm
