// UI tween shortcuts, built on the generic getter/setter tween.
#include "engine/ui/ui_tweens.h"

#include "engine/tween/transform_tweens.h"
#include "engine/ui/controls.h"
#include "engine/ui/panel.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"

namespace anvil::tween {

namespace {
// Getters and setters hold weak handles: a tween never touches a destroyed component.
template <class C, class T, class Get, class Set>
Tween drive(C& c, T end, float duration, Get get, Set set) {
    // Both lambdas hold their own copy of this handle and test it on each call. Once the component
    // is gone the getter returns a default T and the setter does nothing.
    Ref<C> ref(c);
    return to<T>([ref, get] { return ref ? get(*ref) : T{}; },
                 [ref, set](T v) {
                     if (ref) set(*ref, v);
                 },
                 end, duration)
        .setTarget(static_cast<const Component&>(c));
}
}  // namespace

// Changes the widget's own alpha; finalAlpha() carries it to the widgets below it.
Tween fade(UIWidget& w, float end, float duration) {
    return drive(
        w, end, duration, [](UIWidget& x) { return x.alpha(); }, [](UIWidget& x, float a) { x.setAlpha(a); });
}

// One tween fades everything under the panel, because finalAlpha() multiplies the panel's alpha
// in.
Tween fade(UIPanel& p, float end, float duration) {
    return drive(
        p, end, duration, [](UIPanel& x) { return x.alpha(); }, [](UIPanel& x, float a) { x.setAlpha(a); });
}

Tween color(UIWidget& w, Color end, float duration) {
    return drive(
        w, end, duration, [](UIWidget& x) { return x.color(); }, [](UIWidget& x, Color c) { x.setColor(c); });
}

// Works on the transform, so the widget's width and height stay as they are.
Tween scale(UIWidget& w, Vec3 end, float duration) {
    return drive(
        w, end, duration, [](UIWidget& x) { return x.transform().localScale(); },
        [](UIWidget& x, Vec3 s) { x.transform().setLocalScale(s); });
}

// The amount shows only while the sprite's type is Filled. Values an easing takes beyond 0..1 are
// stored as they are and limited when drawn.
Tween fillAmount(UISprite& s, float end, float duration) {
    return drive(
        s, end, duration, [](UISprite& x) { return x.fillAmount(); },
        [](UISprite& x, float f) { x.setFillAmount(f); });
}

// Goes through setValue(), just as a direct call from game code would.
Tween value(UISlider& s, float end, float duration) {
    return drive(
        s, end, duration, [](UISlider& x) { return x.value(); }, [](UISlider& x, float v) { x.setValue(v); });
}

}  // namespace anvil::tween
