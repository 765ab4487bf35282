// Kraken Way weapon and shot.
#include "gameplay/weapons/kraken/kraken_way.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/transform.h"
#include "engine/physics/physics_world.h"
#include "engine/tween/transform_tweens.h"
#include "engine/tween/tweens.h"
#include "gameplay/weapons/hand_lookup.h"
#include "ui/sound.h"

namespace Weapons::Kraken_Way {

void KrakenWayWeapon::reflect(anvil::TypeBuilder<KrakenWayWeapon>& t) {
    t.base<BaseWeapon>();
    t.field("_handAnimation", &KrakenWayWeapon::_handAnimation);
    t.field("_viewProjectile", &KrakenWayWeapon::_viewProjectile);
    t.field("_maxActiveTentacles", &KrakenWayWeapon::_maxActiveTentacles);
    t.limit("_maxActiveTentacles", 0, 100);
    t.field("_viewScale", &KrakenWayWeapon::_viewScale);
}

void KrakenWayWeapon::StartShooting() {
    if (Player::HandAnimation* hand = Weapons::HandOf(*this, _handAnimation))
        hand->PlayAttackWithProjectileAnimation();
    startRoutine(Shoot());
}

anvil::Routine KrakenWayWeapon::Shoot() {
    if (anvil::Transform* view = _viewProjectile.get()) anvil::tween::scale(*view, anvil::Vec3(0.0f), 0.5f);
    co_await anvil::Wait::Seconds(0.6f);
    // The level ended during the wind-up (finish reached or player caught): nothing leaves.
    anvil::GameObject* shot = LevelInProgress() ? FireBaseShot() : nullptr;
    if (shot) {
        Korvel::Sound::PlayAt(Korvel::Sfx::KrakenWayShot, transform().position());
        if (auto* p = shot->getComponent<KrakenWayProjectile>()) {
            p->TentacleSpawned->remove(this, &KrakenWayWeapon::TentacleSpawnedHandler);
            p->TentacleSpawned->add(this, &KrakenWayWeapon::TentacleSpawnedHandler);
        }
    }
    if (anvil::Transform* view = _viewProjectile.get()) anvil::tween::scale(*view, _viewScale, 0.5f);
}

void KrakenWayWeapon::TentacleSpawnedHandler(KrakenDissapearEffect* aTentacle) {
    auto& live = *_activeTentacles;
    if (aTentacle) {
        aTentacle->Destroyed->add(this, &KrakenWayWeapon::TentacleDestroyedHandler);
        live.push_back(anvil::Ref(aTentacle));
    }
    if (int(live.size()) > std::max(_maxActiveTentacles, 0)) {
        KrakenDissapearEffect* oldest = live.front().get();
        live.erase(live.begin());
        if (oldest) {
            oldest->Destroyed->remove(this, &KrakenWayWeapon::TentacleDestroyedHandler);
            oldest->ForceDissapear();
        }
    }
    // The weapon stops listening to whichever shot is the latest now: a tentacle raised by an
    // older shot ends the wait on the newest one too.
    if (anvil::GameObject* last = LastProjectile())
        if (auto* p = last->getComponent<KrakenWayProjectile>())
            p->TentacleSpawned->remove(this, &KrakenWayWeapon::TentacleSpawnedHandler);
}

void KrakenWayWeapon::TentacleDestroyedHandler(KrakenDissapearEffect* aTentacle) {
    aTentacle->Destroyed->remove(this, &KrakenWayWeapon::TentacleDestroyedHandler);
    std::erase_if(*_activeTentacles, [aTentacle](const anvil::Ref<KrakenDissapearEffect>& r) {
        return !r.get() || r.get() == aTentacle;
    });
}

void KrakenWayWeapon::onDestroy() {
    for (auto& r : *_activeTentacles)
        if (KrakenDissapearEffect* t = r.get())
            t->Destroyed->remove(this, &KrakenWayWeapon::TentacleDestroyedHandler);
    _activeTentacles->clear();
}

void KrakenWayProjectile::reflect(anvil::TypeBuilder<KrakenWayProjectile>& t) {
    t.base<BaseProjectile>();
    t.field("_tentacle", &KrakenWayProjectile::_tentacle);
}

void KrakenWayProjectile::ResetForLaunch() {
    BaseProjectile::ResetForLaunch();
    *_isTentacleSpawned = false;
}

void KrakenWayProjectile::OnProjectileTriggerEnter(anvil::Collider& aOther) {
    BaseProjectile::OnProjectileTriggerEnter(aOther);
    anvil::RaycastHit hit;
    const anvil::Vec3 down = -transform().up();
    // From a little above the centre: a fast shot may already sit inside the floor it touched,
    // and a ray that starts inside a box does not see it.
    const anvil::Vec3 from = transform().position() - down * kRayLift;
    if (anvil::PhysicsWorld::of(engine()).raycast(from, down, hit, kFloorReach + kRayLift,
                                                  anvil::Layers::mask({"Floor"}),
                                                  anvil::QueryTriggers::Ignore))
        SpawnTentacle(hit.point);
}

void KrakenWayProjectile::SpawnTentacle(anvil::Vec3 aPoint) {
    if (*_isTentacleSpawned) return;
    anvil::GameObject* prefab = _tentacle.get();
    if (!prefab) return;
    *_isTentacleSpawned = true;
    anvil::GameObject& tentacle = engine().instantiate(*prefab, aPoint, anvil::Quat(1, 0, 0, 0));
    TentacleSpawned->invoke(tentacle.getComponent<KrakenDissapearEffect>());
}

void KrakenWayProjectile::CreateHitVFX() {
    anvil::GameObject* prefab = HitVFX.get();
    if (!prefab) return;
    anvil::GameObject& effect =
        engine().instantiate(*prefab, transform().position(), anvil::Quat(1, 0, 0, 0));
    engine().destroy(effect, 1);
}

}  // namespace Weapons::Kraken_Way
