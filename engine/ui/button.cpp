// Toolkit button: click event and colour feedback through a tween.
#include "engine/ui/button.h"

#include "engine/tween/tween_module.h"
#include "engine/tween/tweens.h"

namespace anvil {

void UIButton::reflect(TypeBuilder<UIButton>& t) {
    t.field("tweenTarget", &UIButton::tweenTarget_);
    t.field("useOwnObject", &UIButton::useOwnObject_);
    t.field("hoverColor", &UIButton::hoverColor_);
    t.field("pressedColor", &UIButton::pressedColor_);
    t.field("disabledColor", &UIButton::disabledColor_);
    t.field("duration", &UIButton::duration_);
    t.field("isEnabled", &UIButton::isEnabled_);
}

GameObject* UIButton::tweenTarget() const {
    if (GameObject* t = tweenTarget_.get()) return t;
    return useOwnObject_ && attached() ? &gameObject() : nullptr;
}

void UIButton::setTweenTarget(GameObject* target) {
    tween_->kill();
    // Leave the old target as it was before the feedback touched it.
    restoreDefault();
    tweenTarget_.reset(target);
    useOwnObject_ = false;
    haveDefault_ = false;
    defaultOf_ = nullptr;
}

UIWidget* UIButton::targetWidget() const {
    GameObject* t = tweenTarget();
    return t ? t->getComponent<UIWidget>() : nullptr;
}

void UIButton::setIsEnabled(bool e) {
    isEnabled_ = e;
    setState(e ? (pressed_   ? State::Pressed
                  : hovered_ ? State::Hover
                             : State::Normal)
               : State::Disabled,
             false);
}

void UIButton::onEnable() {
    hovered_ = false;
    pressed_ = false;
    setState(isEnabled_ ? State::Normal : State::Disabled, true);
}

void UIButton::onDisable() {
    tween_->kill();
    restoreDefault();
}

void UIButton::restoreDefault() {
    UIWidget* w = targetWidget();
    if (!w || !haveDefault_ || defaultOf_ != w || !ownsColor(*w)) return;
    // Only the tint is the button's: the alpha stays where fades left it.
    w->setColor({defaultColor_->r, defaultColor_->g, defaultColor_->b, w->alpha()});
    written_ = Vec3(defaultColor_->r, defaultColor_->g, defaultColor_->b);
}

bool UIButton::ownsColor(const UIWidget& w) const {
    Color c = w.color();
    return Vec3(c.r, c.g, c.b) == *written_;
}

void UIButton::setState(State s, bool instant) {
    state_ = s;
    UIWidget* w = targetWidget();
    if (!w) return;
    // The colour to tint is the widget's own: taken the first time, and again whenever someone
    // else has set the colour since the button last wrote it.
    if (!haveDefault_ || defaultOf_ != w || !ownsColor(*w)) {
        defaultColor_ = w->color();
        defaultOf_ = w;
        haveDefault_ = true;
        written_ = Vec3(defaultColor_->r, defaultColor_->g, defaultColor_->b);
    }
    auto mul = [&](Color c) {
        // Feedback tints the target's own colour and keeps its alpha (fades belong to others).
        return Color(defaultColor_->r * c.r, defaultColor_->g * c.g, defaultColor_->b * c.b, 1);
    };
    Color goal = s == State::Hover      ? mul(hoverColor_)
                 : s == State::Pressed  ? mul(pressedColor_)
                 : s == State::Disabled ? mul(disabledColor_)
                                        : defaultColor_;
    tween_->kill();
    Ref<UIWidget> ref(w);
    if (instant || duration_ <= 0 || !inWorld()) {
        Color c = goal;
        c.a = w->alpha();
        w->setColor(c);
        written_ = Vec3(goal.r, goal.g, goal.b);
        return;
    }
    Ref<UIButton> self(*this);
    tween_ = tween::to<Vec3>(
                 TweenModule::of(engine()),
                 [ref] { return ref ? Vec3(ref->color().r, ref->color().g, ref->color().b) : Vec3(0.0f); },
                 [ref, self](Vec3 v) {
                     if (!ref) return;
                     ref->setColor({v.x, v.y, v.z, ref->alpha()});
                     if (self) self->written_ = Vec3(ref->color().r, ref->color().g, ref->color().b);
                 },
                 Vec3(goal.r, goal.g, goal.b), duration_)
                 .setTarget(*this)
                 .setEase(Ease::OutQuad);
}

void UIButton::onPointerHover(bool over) {
    hovered_ = over;
    if (isEnabled_ && !pressed_) setState(over ? State::Hover : State::Normal, false);
}

void UIButton::onPointerPress(bool down) {
    pressed_ = down;
    if (isEnabled_) setState(down ? State::Pressed : hovered_ ? State::Hover : State::Normal, false);
}

void UIButton::onPointerClick() {
    if (isEnabled_) clicked.invoke();
}

}  // namespace anvil
