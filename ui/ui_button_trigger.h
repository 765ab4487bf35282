// UIButtonTrigger: the game's button behaviour on a UI widget that takes pointer input. It turns
// the toolkit's pointer notifications into five plain events, gives a press feedback (shrinks
// while held, springs back on release) and offers alpha, uniform scale and visibility as simple
// properties for the screens and the tween helpers.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"
#include "engine/tween/tween.h"
#include "engine/ui/pointer.h"

namespace anvil {
class UIWidget;
}

namespace Korvel {

using TriggerDelegate = anvil::Event<>;

class UIButtonTrigger : public anvil::Component, public anvil::UIPointerHandler {
    ANVIL_COMPONENT(UIButtonTrigger)
public:
    UIButtonTrigger() = default;
    // Configuration only: subscribers and the running tween stay with the original.
    UIButtonTrigger(const UIButtonTrigger&) = default;

    static void reflect(anvil::TypeBuilder<UIButtonTrigger>& t) {
        t.field("isAnimate", &UIButtonTrigger::isAnimate);
    }

    TriggerDelegate EventOver, EventOut, EventDown, EventUp, EventClick;

    bool isAnimate = true;

    // Called by the UI toolkit.
    void OnHover(bool aIsOver);
    void OnPress(bool aIsDown);
    void OnClick();

    float Alpha();
    void Alpha(float aValue);
    float Scale();
    void Scale(float aValue);
    bool Active() const { return _isActive; }
    void Active(bool aValue);

    // The toolkit's pointer notifications.
    void onPointerHover(bool over) override { OnHover(over); }
    void onPointerPress(bool down) override { OnPress(down); }
    void onPointerClick() override { OnClick(); }

protected:
    void onCreate() override;
    virtual void Initialize();

    anvil::Transient<anvil::Tween> _tween;
    anvil::Transient<bool, true> _isActive;
    anvil::Transient<anvil::Transform*> _t;
    anvil::Transient<anvil::UIWidget*> _widget;  // on the same object
    anvil::Transient<bool> _isInitialized;

private:
    void AnimateScale(float aTarget, float aDuration);
};

}  // namespace Korvel
