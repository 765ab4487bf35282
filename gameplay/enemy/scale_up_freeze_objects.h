// ScaleUpFreezeObjects (IFreezable): ice grows over the body with every call and shatters once
// the first piece has grown past _maxScale; each call slows the enemy (OnFreezeImpact).
#pragma once

#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "gameplay/interfaces/hit_interfaces.h"

namespace Enemy {

class ScaleUpFreezeObjects : public anvil::Component, public Interfaces::IFreezable {
    ANVIL_COMPONENT(ScaleUpFreezeObjects)
public:
    static void reflect(anvil::TypeBuilder<ScaleUpFreezeObjects>& t);

    std::vector<anvil::Ref<anvil::Transform>> _ices;
    anvil::Ref<anvil::GameObject> _parent;
    float _scaleBy = 0.01f;
    float _maxScale = 1;

    void Freeze() override;
    bool IceShown() const { return *_isActive; }
    bool Shattered() const { return *_freezeEnd; }

    anvil::Transient<anvil::Event<>> OnFreezeImpact;

private:
    anvil::Transient<bool> _isActive;
    anvil::Transient<bool> _freezeEnd;
};

}  // namespace Enemy
