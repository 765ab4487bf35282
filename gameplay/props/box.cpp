// Box: pushes, explosion throws and the knock from an enemy walking into it.
#include "gameplay/props/box.h"

#include "engine/core/game_object.h"
#include "engine/core/layers.h"
#include "engine/core/random.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_types.h"
#include "gameplay/enemy/enemy.h"

namespace Props {

void Box::onCreate() {
    *_rigidbody = anvil::Ref(getComponent<anvil::Rigidbody>());
}

void Box::SwitchPhysics() {
    anvil::Rigidbody* body = _rigidbody->get();
    if (!body) return;
    if (!body->useGravity()) body->setUseGravity(true);
    if (body->isKinematic()) body->setIsKinematic(false);
}

void Box::Push() {
    SwitchPhysics();
    anvil::Rigidbody* body = _rigidbody->get();
    if (!body) return;
    body->addForce((anvil::Vec3(0, 1, 0) + anvil::Vec3(0, 0, 1)) * 5.0f, anvil::ForceMode::Impulse);
    body->addTorque(anvil::Vec3(float(anvil::Random::range(0, 360)), float(anvil::Random::range(0, 360)),
                                float(anvil::Random::range(0, 360))),
                    anvil::ForceMode::Force);
}

void Box::BlowByExplosionForce(anvil::Vec3 aPosition) {
    SwitchPhysics();
    if (anvil::Rigidbody* body = _rigidbody->get())
        body->addExplosionForce(anvil::Random::range(10.0f, 20.0f), aPosition, 5, 10,
                                anvil::ForceMode::VelocityChange);
}

void Box::onCollisionEnter(const anvil::Collision& aCollision) {
    if (!aCollision.collider) return;
    anvil::GameObject& other = aCollision.collider->gameObject();
    static const int ragdollLayer = anvil::Layers::nameToLayer("Ragdoll");
    if (_disableOnEnemyCollision && other.layer() == ragdollLayer) gameObject().setActive(false);
    anvil::Rigidbody* body = _rigidbody->get();
    if (!body || !_canIntaractWithEnemy || !body->useGravity()) return;
    if (!other.getComponent<Enemy::Enemy>()) return;
    body->addForce((anvil::Vec3(0, 1, 0) + anvil::Vec3(0, 0, -1)) * _power, anvil::ForceMode::Force);
}

}  // namespace Props
