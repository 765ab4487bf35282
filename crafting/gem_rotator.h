// GemRotator: a gentle hover for displayed models: the local height bobs and the local yaw swings,
// each on its own phase, so several models on a panel do not move in step.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/transient.h"

namespace Korvel {

class GemRotator : public anvil::Component {
    ANVIL_COMPONENT(GemRotator)
public:
    struct AnimItem {
        float speed = 0;      // radians of phase per second
        float amplitude = 0;  // units (levitation) or degrees (rotation)
        float offset = 1;
        static void reflect(anvil::TypeBuilder<AnimItem>& t) {
            t.field("speed", &AnimItem::speed);
            t.field("amplitude", &AnimItem::amplitude);
            t.field("offset", &AnimItem::offset);
        }
    };

    static void reflect(anvil::TypeBuilder<GemRotator>& t) {
        t.field("levitation", &GemRotator::levitation);
        t.field("rotation", &GemRotator::rotation);
    }

    AnimItem levitation;
    AnimItem rotation;

    float Time() const { return *_time; }

protected:
    void onCreate() override;
    void onUpdate() override;

private:
    anvil::Transient<float> _time;
};

}  // namespace Korvel
