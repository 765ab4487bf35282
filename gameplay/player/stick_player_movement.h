// PlayerMovement: the template's stick-driven player. Walks freely under the on-screen touch stick
// (relative to the main camera, never vertically), reports its progress toward `target` to the
// in-game screen and carries a health value with a floating bar. Not part of the waypoint flow.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/rigidbody.h"

namespace Korvel {

class PlayerMovement : public anvil::Component {
    ANVIL_COMPONENT(PlayerMovement)
public:
    static void reflect(anvil::TypeBuilder<PlayerMovement>& t) {
        t.field("movementSpeed", &PlayerMovement::movementSpeed);
        t.field("healthBarOffset", &PlayerMovement::healthBarOffset);
        t.field("target", &PlayerMovement::target);
    }

    float movementSpeed = 2.8f;
    anvil::Vec3 healthBarOffset{0, 0.75f, 0};
    anvil::Ref<anvil::Transform> target;

    float Health() const { return *_health; }
    void Health(float aValue) { *_health = aValue; }

protected:
    void onCreate() override;
    void onStart() override;
    void onUpdate() override;
    void onDestroy() override;

private:
    anvil::Transient<anvil::Ref<anvil::Rigidbody>> _body;
    anvil::Transient<float> _totalDist;
    anvil::Transient<int> _healthBarIndex;
    anvil::Transient<float> _health;
};

}  // namespace Korvel
