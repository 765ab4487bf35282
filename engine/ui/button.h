// UIButton: the toolkit's button. It raises `clicked` on a click and gives press feedback by
// tinting its tween target's widget (its own object unless configured) towards the hover, pressed
// or disabled colour. A game component that animates the button itself clears the tween target,
// and the button then leaves every widget alone.
#pragma once

#include "engine/core/event.h"
#include "engine/core/transient.h"
#include "engine/tween/tween.h"
#include "engine/ui/pointer.h"
#include "engine/ui/widget.h"

namespace anvil {

class UIButton : public Component, public UIPointerHandler {
    ANVIL_COMPONENT(UIButton)
public:
    UIButton() = default;
    UIButton(const UIButton&) = default;  // configuration only: no subscribers, no feedback in flight
    static void reflect(TypeBuilder<UIButton>& t);

    // The object whose widget is tinted: its own object unless set; null after clearTweenTarget().
    GameObject* tweenTarget() const;
    void setTweenTarget(GameObject* target);
    void clearTweenTarget() { setTweenTarget(nullptr); }

    Color hoverColor() const { return hoverColor_; }
    void setHoverColor(Color c) { hoverColor_ = c; }
    Color pressedColor() const { return pressedColor_; }
    void setPressedColor(Color c) { pressedColor_ = c; }
    Color disabledColor() const { return disabledColor_; }
    void setDisabledColor(Color c) { disabledColor_ = c; }
    float duration() const { return duration_; }
    void setDuration(float d) { duration_ = d; }
    // A disabled button shows the disabled colour and does not click.
    bool isEnabled() const { return isEnabled_; }
    void setIsEnabled(bool e);

    Event<> clicked;

    void onPointerHover(bool over) override;
    void onPointerPress(bool down) override;
    void onPointerClick() override;

    void remapReferences(const RefRemap& map) override { tweenTarget_.remap(map); }

protected:
    void onEnable() override;
    void onDisable() override;

private:
    enum class State { Normal, Hover, Pressed, Disabled };
    void setState(State s, bool instant);
    // Puts the target's own tint back (alpha untouched) unless someone else changed it since.
    void restoreDefault();
    // Whether the target's colour is still the one the feedback last wrote.
    bool ownsColor(const UIWidget& w) const;
    UIWidget* targetWidget() const;

    Ref<GameObject> tweenTarget_;
    bool useOwnObject_ = true;
    Color hoverColor_{0.88f, 0.88f, 0.88f, 1};
    Color pressedColor_{0.72f, 0.72f, 0.72f, 1};
    Color disabledColor_{0.5f, 0.5f, 0.5f, 1};
    float duration_ = 0.2f;
    bool isEnabled_ = true;

    // Run-time: the feedback in flight and the tint it restores.
    Transient<bool> haveDefault_;
    Transient<Color> defaultColor_;
    Transient<const UIWidget*> defaultOf_;
    Transient<Vec3> written_;  // the tint the feedback last gave the target
    Transient<bool> hovered_;
    Transient<bool> pressed_;
    Transient<State> state_;  // Normal
    Transient<Tween> tween_;
};

}  // namespace anvil
