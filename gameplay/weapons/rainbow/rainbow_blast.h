// Rainbow Blast: a beam held while the finger is down. The press creates the beam template
// (`Projectile`) on the hand; the release stops it (the line goes off, the particle beam
// dissolves) and removes it a second later. One beam lives at a time.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "gameplay/player/hand_animation.h"
#include "gameplay/weapons/base_weapon.h"
#include "gameplay/weapons/rainbow/laser_beam.h"
#include "ui/sound.h"

namespace Weapons::Rainbow_Blast {

class RainbowBlastWeapon : public Base::BaseWeapon {
    ANVIL_COMPONENT(RainbowBlastWeapon)
public:
    static void reflect(anvil::TypeBuilder<RainbowBlastWeapon>& t);

    anvil::Ref<Player::HandAnimation> _rightHandAnimation;
    anvil::Ref<anvil::Transform> _hand;

    void StartShooting() override;
    void StopShooting() override;
    anvil::GameObject* Instance() const { return _instance->get(); }
    LaserBeam* LaserScript() const { return _laserScript->get(); }
    ParticleLaserBeam* LaserScript2() const { return _laserScript2->get(); }
    bool HumPlaying() const { return _hum.Playing(); }

protected:
    void onUpdate() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Ref<anvil::GameObject>> _instance;
    anvil::Transient<anvil::Ref<LaserBeam>> _laserScript;
    anvil::Transient<anvil::Ref<ParticleLaserBeam>> _laserScript2;
    anvil::Transient<bool> _held;
    Korvel::SoundLoop _hum;
};

}  // namespace Weapons::Rainbow_Blast
