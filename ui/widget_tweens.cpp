#include "ui/widget_tweens.h"

#include "engine/core/game_object.h"
#include "engine/tween/tweens.h"
#include "engine/ui/label.h"
#include "engine/ui/sprite.h"
#include "engine/ui/ui_tweens.h"
#include "engine/ui/widget.h"
#include "ui/ui_button_trigger.h"

namespace Korvel {

namespace {

using anvil::Tween;
using anvil::Vec3;

// Alpha of a toolkit widget (sprites and labels are widgets): the toolkit's own fade.
Tween widgetAlpha(anvil::UIWidget& w, float to, float duration) {
    return anvil::tween::fade(w, to, duration);
}

Tween buttonAlpha(UIButtonTrigger& b, float to, float duration) {
    UIButtonTrigger* p = &b;
    return anvil::tween::to<float>([p] { return p->Alpha(); }, [p](float a) { p->Alpha(a); }, to, duration)
        .setTarget(b);
}

Tween localPosition(anvil::Component& c, Vec3 to, float duration) {
    anvil::Transform* t = &c.transform();
    return anvil::tween::to<Vec3>([t] { return t->localPosition(); }, [t](Vec3 v) { t->setLocalPosition(v); },
                                  to, duration)
        .setTarget(c);
}

Tween localScale(anvil::Component& c, Vec3 to, float duration) {
    anvil::Transform* t = &c.transform();
    return anvil::tween::to<Vec3>([t] { return t->localScale(); }, [t](Vec3 v) { t->setLocalScale(v); }, to,
                                  duration)
        .setTarget(c);
}

// The same six operations for every target type; only the alpha access differs.
template <class T, Tween (*Alpha)(T&, float, float)>
struct Ops {
    static Tween doAlpha(T& t, float to, float d) { return Alpha(t, to, d); }
    static Tween doAlpha(T& t, float from, float to, float d) {
        setAlpha(t, from);
        return Alpha(t, to, d);
    }
    static Tween doPosition(T& t, Vec3 to, float d) { return localPosition(t, to, d); }
    static Tween doPosition(T& t, Vec3 from, Vec3 to, float d) {
        t.transform().setLocalPosition(from);
        return localPosition(t, to, d);
    }
    static Tween doScale(T& t, Vec3 to, float d) { return localScale(t, to, d); }
    static Tween doScale(T& t, Vec3 from, Vec3 to, float d) {
        t.transform().setLocalScale(from);
        return localScale(t, to, d);
    }
    static void setAlpha(T& t, float a) {
        if constexpr (std::is_same_v<T, UIButtonTrigger>)
            t.Alpha(a);
        else
            t.setAlpha(a);
    }
};

Tween spriteAlpha(anvil::UISprite& s, float to, float d) {
    return widgetAlpha(s, to, d);
}
Tween labelAlpha(anvil::UILabel& l, float to, float d) {
    return widgetAlpha(l, to, d);
}

using WidgetOps = Ops<anvil::UIWidget, &widgetAlpha>;
using SpriteOps = Ops<anvil::UISprite, &spriteAlpha>;
using LabelOps = Ops<anvil::UILabel, &labelAlpha>;
using ButtonOps = Ops<UIButtonTrigger, &buttonAlpha>;

}  // namespace

#define KORVEL_WIDGET_TWEENS(Class, Target, O)                    \
    Tween Class::DoAlpha(Target& t, float a, float d) {           \
        return O::doAlpha(t, a, d);                               \
    }                                                             \
    Tween Class::DoAlpha(Target& t, float f, float a, float d) {  \
        return O::doAlpha(t, f, a, d);                            \
    }                                                             \
    Tween Class::DoPosition(Target& t, Vec3 p, float d) {         \
        return O::doPosition(t, p, d);                            \
    }                                                             \
    Tween Class::DoPosition(Target& t, Vec3 f, Vec3 p, float d) { \
        return O::doPosition(t, f, p, d);                         \
    }                                                             \
    Tween Class::DoScale(Target& t, Vec3 s, float d) {            \
        return O::doScale(t, s, d);                               \
    }                                                             \
    Tween Class::DoScale(Target& t, Vec3 f, Vec3 s, float d) {    \
        return O::doScale(t, f, s, d);                            \
    }

KORVEL_WIDGET_TWEENS(UIWidgetExtension, anvil::UIWidget, WidgetOps)
KORVEL_WIDGET_TWEENS(UISpriteExtension, anvil::UISprite, SpriteOps)
KORVEL_WIDGET_TWEENS(UILabelExtension, anvil::UILabel, LabelOps)
KORVEL_WIDGET_TWEENS(UIButtonTriggerExtension, UIButtonTrigger, ButtonOps)

#undef KORVEL_WIDGET_TWEENS

}  // namespace Korvel
