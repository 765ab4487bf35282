// ExplosionBarrel (IBlowable): bursts on the first touch of a projectile or beam; its burst
// controller hides it, throws its pieces and throws the enemies and boxes around it.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "gameplay/enemy/blow_up.h"
#include "gameplay/interfaces/hit_interfaces.h"

namespace Props {

class ExplosionBarrel : public anvil::Component, public Interfaces::IBlowable {
    ANVIL_COMPONENT(ExplosionBarrel)
public:
    static void reflect(anvil::TypeBuilder<ExplosionBarrel>& t) {
        t.field("_blowUpPartsController", &ExplosionBarrel::_blowUpPartsController);
    }

    anvil::Ref<Enemy::BlowUpPartsController> _blowUpPartsController;

    void Explode() override;
    bool Exploded() const { return *_exploded; }

private:
    anvil::Transient<bool> _exploded;
};

}  // namespace Props
