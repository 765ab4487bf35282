// The widget tween helpers: one implementation on UIWidget (sprites and labels use it as widgets)
// and the button trigger's, which shares the position and scale helpers.
#include "ui/widget_tweens.h"

#include "engine/core/game_object.h"
#include "engine/tween/tweens.h"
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

}  // namespace

Tween UIWidgetExtension::DoAlpha(anvil::UIWidget& t, float a, float d) {
    return widgetAlpha(t, a, d);
}
Tween UIWidgetExtension::DoAlpha(anvil::UIWidget& t, float f, float a, float d) {
    t.setAlpha(f);
    return widgetAlpha(t, a, d);
}
Tween UIWidgetExtension::DoPosition(anvil::UIWidget& t, Vec3 p, float d) {
    return localPosition(t, p, d);
}
Tween UIWidgetExtension::DoPosition(anvil::UIWidget& t, Vec3 f, Vec3 p, float d) {
    t.transform().setLocalPosition(f);
    return localPosition(t, p, d);
}
Tween UIWidgetExtension::DoScale(anvil::UIWidget& t, Vec3 s, float d) {
    return localScale(t, s, d);
}
Tween UIWidgetExtension::DoScale(anvil::UIWidget& t, Vec3 f, Vec3 s, float d) {
    t.transform().setLocalScale(f);
    return localScale(t, s, d);
}

// The button trigger is no widget (it drives the widget on its object): its alpha goes through
// its own accessor; position and scale share the helpers above.
Tween UIButtonTriggerExtension::DoAlpha(UIButtonTrigger& t, float a, float d) {
    return buttonAlpha(t, a, d);
}
Tween UIButtonTriggerExtension::DoAlpha(UIButtonTrigger& t, float f, float a, float d) {
    t.Alpha(f);
    return buttonAlpha(t, a, d);
}
Tween UIButtonTriggerExtension::DoPosition(UIButtonTrigger& t, Vec3 p, float d) {
    return localPosition(t, p, d);
}
Tween UIButtonTriggerExtension::DoPosition(UIButtonTrigger& t, Vec3 f, Vec3 p, float d) {
    t.transform().setLocalPosition(f);
    return localPosition(t, p, d);
}
Tween UIButtonTriggerExtension::DoScale(UIButtonTrigger& t, Vec3 s, float d) {
    return localScale(t, s, d);
}
Tween UIButtonTriggerExtension::DoScale(UIButtonTrigger& t, Vec3 f, Vec3 s, float d) {
    t.transform().setLocalScale(f);
    return localScale(t, s, d);
}

}  // namespace Korvel
