// CrossChair: a crosshair of UI pieces that kick outward on a shot and settle back along a curve.
#pragma once

#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/curve.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "shell/ui_element.h"

namespace Korvel {

class CrossChair : public UIElement {
    ANVIL_COMPONENT(CrossChair)
public:
    struct Item {
        anvil::Ref<anvil::Transform> transform;
        anvil::Vec3 defaultPos{0.0f};
        anvil::Vec3 outPos{0.0f};
        static void reflect(anvil::TypeBuilder<Item>& t) {
            t.field("transform", &Item::transform);
            t.field("defaultPos", &Item::defaultPos);
            t.field("outPos", &Item::outPos);
        }
    };

    static void reflect(anvil::TypeBuilder<CrossChair>& t) {
        t.field("animationCurve", &CrossChair::animationCurve);
        t.field("animationTime", &CrossChair::animationTime);
        t.field("items", &CrossChair::items);
    }
    void remapReferences(const anvil::RefRemap& map) override {
        for (auto& i : items) i.transform.remap(map);
    }

    anvil::AnimationCurve animationCurve;
    float animationTime = 0.2f;
    std::vector<Item> items;

    // Kicks every piece out; a running animation restarts from there. The weapon in hand calls it
    // on each press that shoots.
    void ShotAnimation();
    bool Animating() const { return *_isAnimate; }

protected:
    void onUpdate() override;

private:
    anvil::Transient<bool> _isAnimate;
    anvil::Transient<double> _time;
};

}  // namespace Korvel
