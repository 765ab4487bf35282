// CrossChair: kick and settle.
#include "gameplay/player/cross_chair.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/transform.h"

namespace Korvel {

void CrossChair::ShotAnimation() {
    *_time = engine().time().time();
    *_isAnimate = true;
    for (auto& i : items)
        if (anvil::Transform* t = i.transform.get()) t->setLocalPosition(i.outPos);
}

void CrossChair::onUpdate() {
    if (!*_isAnimate) return;
    const float elapsed = float(engine().time().time() - *_time);
    const float k =
        std::clamp(animationCurve.evaluate(animationTime > 0 ? elapsed / animationTime : 1.0f), 0.0f, 1.0f);
    for (auto& i : items)
        if (anvil::Transform* t = i.transform.get())
            t->setLocalPosition(i.outPos + (i.defaultPos - i.outPos) * k);
    if (elapsed > animationTime) *_isAnimate = false;
}

}  // namespace Korvel
