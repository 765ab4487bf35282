// The burst: BlowUpPartsController hides a body (an enemy's rig or a barrel), throws its hidden
// pieces and plays its burst effects, then throws the enemies and boxes within 5 units.
// BlowUpPart is one piece.
#pragma once

#include <vector>

#include "engine/anim/particle_system.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/layers.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/rigidbody.h"

namespace Enemy {

class BlowUpPart : public anvil::Component {
    ANVIL_COMPONENT(BlowUpPart)
public:
    static void reflect(anvil::TypeBuilder<BlowUpPart>& t);

    float _delayBeforeScaleDown = 1;
    float _scalingDownDuration = 0.5f;

    void ApplyForceToRandomDirection();

protected:
    void onCreate() override;
    void onDestroy() override;

private:
    anvil::Transient<anvil::Ref<anvil::Rigidbody>> _rigidbody;
};

class BlowUpPartsController : public anvil::Component {
    ANVIL_COMPONENT(BlowUpPartsController)
public:
    static void reflect(anvil::TypeBuilder<BlowUpPartsController>& t);
    static constexpr float kRadius = 5;
    static constexpr int kMaxColliders = 50;

    std::vector<anvil::Ref<BlowUpPart>> _blowUpParts;
    std::vector<anvil::Ref<anvil::ParticleSystem>> _blowUpEffects;
    anvil::Ref<anvil::GameObject> _rig;
    float _delayBeforeDestroy = 1;

    // The body bursts on the first call; every call pushes the surroundings and raises BlewUp.
    void ChainBlowUp();
    bool IsBlewUp() const { return *_isBlewUp; }

    anvil::Transient<anvil::Event<>> BlewUp;

protected:
    void onCreate() override;

private:
    anvil::Transient<anvil::LayerMask> _enemyLayer;
    anvil::Transient<anvil::LayerMask> _boxLayer;
    anvil::Transient<bool> _isBlewUp;
};

}  // namespace Enemy
