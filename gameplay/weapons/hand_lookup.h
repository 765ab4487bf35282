// The right hand's animation for a weapon: the one configured on the weapon, else the one on the
// player rig the weapon was put into (a weapon template cannot reference the rig it lands in).
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "gameplay/player/hand_animation.h"

namespace Weapons {

// Looked up on each press (rare), so the configured field stays as the template gave it.
inline Player::HandAnimation* HandOf(const anvil::Component& aWeapon, const anvil::Ref<Player::HandAnimation>& aConfigured) {
    if (Player::HandAnimation* h = aConfigured.get()) return h;
    return aWeapon.gameObject().getComponentInParent<Player::HandAnimation>();
}

}  // namespace Weapons
