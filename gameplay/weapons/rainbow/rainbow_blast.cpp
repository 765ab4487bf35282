// Rainbow Blast: the press, hold and release of the beam.
#include "gameplay/weapons/rainbow/rainbow_blast.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "gameplay/weapons/hand_lookup.h"

namespace Weapons::Rainbow_Blast {

void RainbowBlastWeapon::reflect(anvil::TypeBuilder<RainbowBlastWeapon>& t) {
    t.base<BaseWeapon>();
    t.field("_rightHandAnimation", &RainbowBlastWeapon::_rightHandAnimation);
    t.field("_hand", &RainbowBlastWeapon::_hand);
}

void RainbowBlastWeapon::StartShooting() {
    if (anvil::GameObject* previous = _instance->get()) engine().destroy(*previous);
    *_instance = nullptr;
    *_laserScript = nullptr;
    *_laserScript2 = nullptr;
    if (Player::HandAnimation* hand = Weapons::HandOf(*this, _rightHandAnimation))
        hand->PlayAttackWithBeamAnimation();
    anvil::GameObject* prefab = Projectile.get();
    if (!prefab) {
        anvil::Log::warning("weapon " + gameObject().path() +
                            ": no beam template (Projectile); it fires nothing");
        return;
    }
    const anvil::Transform& pivot = Muzzle();
    anvil::Transform* hand = _hand.get() ? _hand.get() : &transform();
    anvil::GameObject& beam = engine().instantiate(*prefab, pivot.position(), pivot.rotation());
    beam.transform().setParent(hand, true);
    *_instance = anvil::Ref(&beam);
    *_laserScript = anvil::Ref(beam.getComponentInChildren<LaserBeam>(true));
    *_laserScript2 = anvil::Ref(beam.getComponentInChildren<ParticleLaserBeam>(true));
    *_held = true;
    Korvel::Sfx hum = Korvel::Sfx::RainbowBeam;
    if (ParticleLaserBeam* p = _laserScript2->get())
        hum = p->_ice ? Korvel::Sfx::IceBeam : Korvel::Sfx::FireBeam;
    _hum.StartAt(hum, pivot.position());
}

void RainbowBlastWeapon::StopShooting() {
    if (!*_held) return;
    *_held = false;
    if (LaserBeam* l = _laserScript->get()) l->DisablePrepare();
    if (ParticleLaserBeam* p = _laserScript2->get()) p->DisablePrepare();
    if (Player::HandAnimation* hand = Weapons::HandOf(*this, _rightHandAnimation))
        hand->StopAttackWithBeamAnimation();
    if (anvil::GameObject* beam = _instance->get()) engine().destroy(*beam, 1);
    _hum.Stop();
}

void RainbowBlastWeapon::onUpdate() {
    BaseWeapon::onUpdate();
    // A beam held when the level stops (finish, game over) is let go: no release would reach it.
    if (*_held) {
        Core::GameStateHandler* state = GameStateHandlerForWeapon();
        if (state && !state->InProgress()) StopShooting();
    }
}

void RainbowBlastWeapon::onDisable() {
    if (*_held) StopShooting();
}

}  // namespace Weapons::Rainbow_Blast
