// UIButtonTrigger: pointer events to the game's button events, with press animation.
#include "ui/ui_button_trigger.h"

#include "engine/core/game_object.h"
#include "engine/tween/tweens.h"
#include "engine/ui/button.h"
#include "engine/ui/widget.h"
#include "ui/sound.h"

namespace Korvel {

void UIButtonTrigger::onCreate() {
    // Only this component animates the button: the toolkit's own press feedback is switched off.
    if (auto* button = getComponent<anvil::UIButton>()) button->clearTweenTarget();
}

void UIButtonTrigger::Initialize() {
    if (_isInitialized) return;
    _isInitialized = true;
    _t = &transform();
    _widget = getComponent<anvil::UIWidget>();
}

void UIButtonTrigger::OnHover(bool aIsOver) {
    if (aIsOver)
        EventOver.invoke();
    else
        EventOut.invoke();
}

void UIButtonTrigger::OnPress(bool aIsDown) {
    if (isAnimate) {
        if (aIsDown)
            AnimateScale(0.9f, 0.1f);
        else
            AnimateScale(1.0f, 0.25f);
    }
    if (aIsDown)
        EventDown.invoke();
    else
        EventUp.invoke();
}

void UIButtonTrigger::OnClick() {
    Sound::Play(Sfx::Tap);
    EventClick.invoke();
}

void UIButtonTrigger::AnimateScale(float aTarget, float aDuration) {
    Initialize();
    anvil::Transform* t = _t;
    // The earlier press or release tween is left to run; the later one decides where it ends.
    _tween = anvil::tween::to<anvil::Vec3>([t] { return t->localScale(); },
                                           [t](anvil::Vec3 s) { t->setLocalScale(s); }, anvil::Vec3(aTarget),
                                           aDuration)
                 .setEase(anvil::Ease::OutCubic)
                 .setTarget(*_t);
}

float UIButtonTrigger::Alpha() {
    Initialize();
    return _widget ? _widget->alpha() : 0.0f;
}

void UIButtonTrigger::Alpha(float aValue) {
    Initialize();
    if (_widget) _widget->setAlpha(aValue);
}

float UIButtonTrigger::Scale() {
    Initialize();
    return _t->localScale().x;
}

void UIButtonTrigger::Scale(float aValue) {
    Initialize();
    _t->setLocalScale(anvil::Vec3(aValue));
}

void UIButtonTrigger::Active(bool aValue) {
    _isActive = aValue;
    gameObject().setActive(aValue);
}

}  // namespace Korvel
