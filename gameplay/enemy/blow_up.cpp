// The burst of a body into pieces, and the push it gives to the enemies and boxes around it.
#include "gameplay/enemy/blow_up.h"

#include <array>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/tween/transform_tweens.h"
#include "engine/tween/tweens.h"
#include "gameplay/enemy/chain_blow_up.h"
#include "gameplay/interfaces/hit_interfaces.h"
#include "ui/sound.h"

namespace Enemy {

void BlowUpPart::reflect(anvil::TypeBuilder<BlowUpPart>& t) {
    t.field("_delayBeforeScaleDown", &BlowUpPart::_delayBeforeScaleDown);
    t.field("_scalingDownDuration", &BlowUpPart::_scalingDownDuration);
}

void BlowUpPart::onCreate() {
    *_rigidbody = anvil::Ref(getComponent<anvil::Rigidbody>());
}

void BlowUpPart::ApplyForceToRandomDirection() {
    if (!_rigidbody->get()) *_rigidbody = anvil::Ref(getComponent<anvil::Rigidbody>());
    if (anvil::Rigidbody* body = _rigidbody->get()) {
        body->setUseGravity(true);
        body->addForce(anvil::Vec3(anvil::Random::range(-3.0f, 3.0f), anvil::Random::range(1.0f, 5.0f),
                                   anvil::Random::range(-3.0f, 3.0f)),
                       anvil::ForceMode::Impulse);
    }
    anvil::tween::scale(transform(), anvil::Vec3(0.0f), _scalingDownDuration).setDelay(_delayBeforeScaleDown);
}

void BlowUpPart::onDestroy() {
    anvil::tween::killAll(transform());
}

void BlowUpPartsController::reflect(anvil::TypeBuilder<BlowUpPartsController>& t) {
    t.field("_blowUpParts", &BlowUpPartsController::_blowUpParts);
    t.field("_blowUpEffects", &BlowUpPartsController::_blowUpEffects);
    t.field("_rig", &BlowUpPartsController::_rig);
    t.field("_delayBeforeDestroy", &BlowUpPartsController::_delayBeforeDestroy);
}

void BlowUpPartsController::onCreate() {
    *_enemyLayer = anvil::Layers::mask({"CharCollider"});
    *_boxLayer = anvil::Layers::mask({"Box"});
}

void BlowUpPartsController::ChainBlowUp() {
    anvil::Engine& e = engine();
    const anvil::Vec3 position = transform().position();
    if (!*_isBlewUp) {
        *_isBlewUp = true;
        Korvel::Sound::PlayAt(Korvel::Sfx::Burst, position);
        if (anvil::GameObject* rig = _rig.get()) rig->setActive(false);
        for (auto& ref : _blowUpEffects) {
            anvil::ParticleSystem* effect = ref.get();
            if (!effect) continue;
            effect->gameObject().setActive(true);
            effect->play();
            effect->transform().setParent(nullptr, true);
            e.destroy(effect->gameObject(), _delayBeforeDestroy);
        }
        for (auto& ref : _blowUpParts) {
            BlowUpPart* part = ref.get();
            if (!part) continue;
            part->gameObject().setActive(true);
            part->transform().setParent(nullptr, true);
            part->ApplyForceToRandomDirection();
            e.destroy(part->gameObject(), 3);
        }
        e.destroy(gameObject(), _delayBeforeDestroy);
    }

    std::array<anvil::Collider*, kMaxColliders> found{};
    const int n =
        anvil::PhysicsWorld::of(e).overlapSphere(position, kRadius, found, *_enemyLayer | *_boxLayer);
    for (int i = 0; i < n; ++i) {
        anvil::GameObject& other = found[std::size_t(i)]->gameObject();
        if (&other == &gameObject()) continue;
        if (auto* chain = other.getComponent<::Enemy::ChainBlowUp>()) chain->BlowUpByChain(position);
        if (auto* box = Interfaces::FindHitInterface<Interfaces::IExplosionPushable>(other))
            box->BlowByExplosionForce(position);
    }
    BlewUp->invoke();
}

}  // namespace Enemy
