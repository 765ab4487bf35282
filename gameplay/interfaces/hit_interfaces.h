// The hit interfaces through which projectiles, beams and bursts act on what they touch. A weapon
// (or a burst) looks an interface up on the scene object of the collider it hit (that object's own
// components only), so it need not know the type that answers.
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/transform.h"

namespace Interfaces {

class IBlowable {
public:
    virtual ~IBlowable() = default;
    virtual void Explode() = 0;
};

class IFireable {
public:
    virtual ~IFireable() = default;
    virtual void Fire() = 0;
};

class IFreezable {
public:
    virtual ~IFreezable() = default;
    virtual void Freeze() = 0;
};

class IBlendable {
public:
    virtual ~IBlendable() = default;
    virtual void BlendWeight() = 0;
};

class IConsumable {
public:
    virtual ~IConsumable() = default;
    virtual void Consume(anvil::Transform& aConsumingPoint) = 0;
};

// Thrown by a burst nearby (a crate): aPosition is the burst's centre.
class IExplosionPushable {
public:
    virtual ~IExplosionPushable() = default;
    virtual void BlowByExplosionForce(anvil::Vec3 aPosition) = 0;
};

class IHeadChangable {
public:
    virtual ~IHeadChangable() = default;
    virtual void ChangeHead() = 0;
};

// The first component of the object itself (not parents or children) that implements I, or null.
template <class I>
I* FindHitInterface(const anvil::GameObject& aObject) {
    for (const auto& c : aObject.components())
        if (auto* i = dynamic_cast<I*>(c.get())) return i;
    return nullptr;
}

}  // namespace Interfaces
