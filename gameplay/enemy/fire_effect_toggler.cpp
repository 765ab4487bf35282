// FireEffectToggler: burning. The shake moves the component's own object around its rest position
// for the shake budget (shakeDuration / decreaseFactor seconds).
#include "gameplay/enemy/fire_effect_toggler.h"

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"
#include "gameplay/enemy/enemy.h"
#include "ui/sound.h"

namespace Enemy {

void FireEffectToggler::reflect(anvil::TypeBuilder<FireEffectToggler>& t) {
    t.field("_pm", &FireEffectToggler::_pm);
    t.field("_enemy", &FireEffectToggler::_enemy);
    t.field("_fireEffect", &FireEffectToggler::_fireEffect);
    t.field("_spriteRenderer", &FireEffectToggler::_spriteRenderer);
    t.field("_cryFace", &FireEffectToggler::_cryFace);
    t.field("shakeDuration", &FireEffectToggler::shakeDuration);
    t.field("shakeAmount", &FireEffectToggler::shakeAmount);
    t.field("decreaseFactor", &FireEffectToggler::decreaseFactor);
}

void FireEffectToggler::Fire() {
    if (*_isOriginalPosTook) return;
    if (anvil::RagdollController* pm = _pm.get()) pm->setPinWeight(0);
    if (Enemy* enemy = _enemy.get()) enemy->CallEnemyDie();
    *_isOriginalPosTook = true;
    Korvel::Sound::PlayAt(Korvel::Sfx::Ignite, transform().position());
    *_canShake = true;
    *_shakeLeft = shakeDuration;
    *_originalPosition = transform().localPosition();
    if (anvil::SpriteRenderer* face = _spriteRenderer.get()) face->setSprite(_cryFace);
    for (auto& e : _fireEffect)
        if (anvil::ParticleSystem* fire = e.get()) {
            fire->gameObject().setActive(true);
            fire->play();
        }
}

void FireEffectToggler::onUpdate() {
    if (!*_canShake) return;
    if (*_shakeLeft > 0) {
        transform().setLocalPosition(*_originalPosition + anvil::Random::insideUnitSphere() * shakeAmount);
        *_shakeLeft -= engine().time().deltaTime() * decreaseFactor;
    } else {
        *_shakeLeft = 0;
        *_canShake = false;
        transform().setLocalPosition(*_originalPosition);
    }
}

}  // namespace Enemy
