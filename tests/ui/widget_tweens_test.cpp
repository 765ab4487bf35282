// Tests of the widget tween helpers.
#include "ui/widget_tweens.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core/engine.h"
#include "engine/tween/ease.h"
#include "engine/ui/label.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "ui/ui_button_trigger.h"

using namespace Korvel;
using anvil::Tween;
using anvil::Vec3;

namespace {

// The four helper classes behind one face, so every case runs on every target kind.
struct Kind {
    const char* name;
    // Returns the component the tweens act on. The other functions cast it back to its concrete
    // type unchecked, so a component may only be given to the Kind that made it.
    std::function<anvil::Component&(anvil::GameObject&)> make;
    std::function<float(anvil::Component&)> alpha;
    std::function<void(anvil::Component&, float)> setAlpha;
    std::function<Tween(anvil::Component&, float, float)> to;
    // The arguments are start, end and duration, whereas the shorter form above takes only end and
    // duration.
    std::function<Tween(anvil::Component&, float, float, float)> fromTo;
    std::function<Tween(anvil::Component&, Vec3, float)> move;
    std::function<Tween(anvil::Component&, Vec3, Vec3, float)> moveFromTo;
    std::function<Tween(anvil::Component&, Vec3, Vec3, float)> scaleFromTo;
};

// Ext is the helper class and T the component it tweens. This fits types with alpha and setAlpha;
// UIButtonTrigger has an overloaded Alpha instead, so kinds spells its entry out.
template <class Ext, class T>
Kind widgetKind(const char* name) {
    // The order must follow the fields of Kind. The last two entries have the same signature, so
    // swapping them would still compile and would tween the wrong property.
    return {name,
            [](anvil::GameObject& o) -> anvil::Component& { return o.addComponent<T>(); },
            [](anvil::Component& c) { return static_cast<T&>(c).alpha(); },
            [](anvil::Component& c, float a) { static_cast<T&>(c).setAlpha(a); },
            [](anvil::Component& c, float a, float d) { return Ext::DoAlpha(static_cast<T&>(c), a, d); },
            [](anvil::Component& c, float f, float a, float d) {
                return Ext::DoAlpha(static_cast<T&>(c), f, a, d);
            },
            [](anvil::Component& c, Vec3 p, float d) { return Ext::DoPosition(static_cast<T&>(c), p, d); },
            [](anvil::Component& c, Vec3 f, Vec3 p, float d) {
                return Ext::DoPosition(static_cast<T&>(c), f, p, d);
            },
            [](anvil::Component& c, Vec3 f, Vec3 s, float d) {
                return Ext::DoScale(static_cast<T&>(c), f, s, d);
            }};
}

std::vector<Kind> kinds() {
    Kind button{"UIButtonTrigger",
                [](anvil::GameObject& o) -> anvil::Component& {
                    // The trigger's alpha is kept in a widget on the same object, so one is added
                    // first; the trigger is what gets returned.
                    o.addComponent<anvil::UIWidget>();
                    return o.addComponent<UIButtonTrigger>();
                },
                [](anvil::Component& c) { return static_cast<UIButtonTrigger&>(c).Alpha(); },
                [](anvil::Component& c, float a) { static_cast<UIButtonTrigger&>(c).Alpha(a); },
                [](anvil::Component& c, float a, float d) {
                    return UIButtonTriggerExtension::DoAlpha(static_cast<UIButtonTrigger&>(c), a, d);
                },
                [](anvil::Component& c, float f, float a, float d) {
                    return UIButtonTriggerExtension::DoAlpha(static_cast<UIButtonTrigger&>(c), f, a, d);
                },
                [](anvil::Component& c, Vec3 p, float d) {
                    return UIButtonTriggerExtension::DoPosition(static_cast<UIButtonTrigger&>(c), p, d);
                },
                [](anvil::Component& c, Vec3 f, Vec3 p, float d) {
                    return UIButtonTriggerExtension::DoPosition(static_cast<UIButtonTrigger&>(c), f, p, d);
                },
                [](anvil::Component& c, Vec3 f, Vec3 s, float d) {
                    return UIButtonTriggerExtension::DoScale(static_cast<UIButtonTrigger&>(c), f, s, d);
                }};
    return {widgetKind<UIWidgetExtension, anvil::UIWidget>("UIWidget"),
            widgetKind<UISpriteExtension, anvil::UISprite>("UISprite"),
            widgetKind<UILabelExtension, anvil::UILabel>("UILabel"), button};
}

struct TweenWorld {
    anvil::Engine engine;
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.step(0.01f);
    }
};

}  // namespace

TEST(WidgetTweens, FromToAlphaJumpsToTheStartAndFadesToTheEndInTheDuration) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        TweenWorld w;
        auto& c = k.make(w.engine.createObject("W"));
        // Starts away from both ends, so the reading of 0 below can only come from the jump to the
        // start value.
        k.setAlpha(c, 0.7f);
        Tween t = k.fromTo(c, 0, 1, 0.25f);
        EXPECT_EQ(k.alpha(c), 0) << "set at once";
        // 0.13 s of 0.25 s is about halfway; the 14 frames further down bring it to 0.27 s, just
        // past the end.
        w.frames(13);
        EXPECT_GT(k.alpha(c), 0.2f);
        EXPECT_LT(k.alpha(c), 1);
        w.frames(14);
        EXPECT_FLOAT_EQ(k.alpha(c), 1);
        EXPECT_FALSE(t.active());
    }
}

TEST(WidgetTweens, ToOnlyTweensStartFromTheValueAtTheirStartAndTakeTheCallersEase) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        TweenWorld w;
        auto& c = k.make(w.engine.createObject("W"));
        c.transform().setLocalPosition({10, 0, 0});
        // The ease is set on the returned handle before any frame has run, so it shapes the whole
        // tween.
        Tween t = k.move(c, Vec3(0, 60, 0), 0.2f).setEase(anvil::Ease::InCubic);
        c.transform().setLocalPosition({20, 0, 0});  // moved before the tween starts: it starts here
        w.frames(11);
        // Uses the tween's own elapsed time instead of assuming 11 frames' worth. At 0.11 s, f is
        // 0.55 cubed, about 0.17.
        const float f = anvil::evaluateEase(anvil::Ease::InCubic, t.elapsed() / 0.2f);
        // These bounds keep the position checks meaningful: too near either end, a wrong start or
        // a wrong ease would hardly show.
        ASSERT_GT(f, 0.05f);
        ASSERT_LT(f, 0.5f);
        Vec3 p = c.transform().localPosition();
        // With f at 0.17, starting from 20 gives about 16.7, while starting from the earlier 10
        // would give about 8.3, far outside the tolerance.
        EXPECT_NEAR(p.x, 20 + (0 - 20) * f, 0.5f);
        EXPECT_NEAR(p.y, 60 * f, 1.5f);
        w.frames(20);
        EXPECT_EQ(c.transform().localPosition(), Vec3(0, 60, 0));

        k.setAlpha(c, 0.4f);
        // The handle is dropped at once, and the tween must still run to its end.
        k.to(c, 0.0f, 0.1f);
        w.frames(20);
        EXPECT_FLOAT_EQ(k.alpha(c), 0);
    }
}

TEST(WidgetTweens, KillingTheHandleStopsThePropertyWhereItIs) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        TweenWorld w;
        auto& c = k.make(w.engine.createObject("W"));
        Tween t = k.scaleFromTo(c, Vec3(0.2f), Vec3(1.2f), 0.3f);
        EXPECT_EQ(c.transform().localScale(), Vec3(0.2f));
        w.frames(12);
        t.kill();
        // Read after the kill, so a jump to the end value would fail the upper bound below.
        const Vec3 at = c.transform().localScale();
        EXPECT_GT(at.x, 0.2f);
        EXPECT_LT(at.x, 1.2f);
        // 0.4 s is longer than the whole tween, so a tween that was still alive would have moved
        // the scale by now.
        w.frames(40);
        EXPECT_EQ(c.transform().localScale(), at);

        Tween m = k.moveFromTo(c, Vec3(0, -100, 0), Vec3(0, 0, 0), 0.3f);
        w.frames(5);
        // Destroyed 0.05 s into a 0.3 s move. From here on c must not be used; only the tween
        // handle is still looked at.
        w.engine.destroy(c.gameObject());
        w.frames(40);  // the target is gone: the tween ends without touching it
        EXPECT_FALSE(m.active());
    }
}
