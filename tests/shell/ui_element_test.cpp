// Tests of UIElement: widget lookup, alpha, activation and anchors.
#include "shell/ui_element.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/ui/root.h"
#include "engine/ui/ui_module.h"
#include "engine/ui/widget.h"

using namespace Korvel;

namespace {

struct TestView : UIElement {
    ANVIL_COMPONENT(TestView)
public:
    bool created = false;

protected:
    void onCreate() override {
        UIElement::onCreate();
        created = true;
    }
};

struct ViewScene {
    anvil::Engine engine;
    anvil::GameObject* rootObject = nullptr;
    ViewScene() {
        rootObject = &engine.createObject("UI Root");
        rootObject->addComponent<anvil::UIRoot>();
    }
    TestView& view(bool active = true) {
        auto& o = engine.createObject("View", &rootObject->transform());
        o.setActive(active);
        o.addComponent<anvil::UIWidget>().setSize(100, 60);
        return o.addComponent<TestView>();
    }
};

// Rectangle of a widget in its UI root's units: xMin, yMin, xMax, yMax.
anvil::Vec4 rectInRoot(anvil::UIWidget& w) {
    auto c = w.worldCorners();
    return {c[0].x, c[0].y, c[2].x, c[2].y};
}

}  // namespace

TEST(UIElement, AlphaAndWidgetWorkBeforeTheCreationStep) {
    ViewScene s;
    TestView& v = s.view(false);  // inactive: its creation step has not run
    ASSERT_FALSE(v.created);
    ASSERT_NE(v.Widget(), nullptr);
    EXPECT_FLOAT_EQ(v.Alpha(), 1);
    v.Alpha(0.3f);
    EXPECT_FLOAT_EQ(v.Widget()->alpha(), 0.3f);
    v.Active(true);
    EXPECT_TRUE(v.created);
    EXPECT_TRUE(v.Active());
    EXPECT_FLOAT_EQ(v.Alpha(), 0.3f);
    v.Active(false);
    EXPECT_FALSE(v.gameObject().activeSelf());
}

TEST(UIElement, StretchedViewOverlapsTheRootByTenUnitsWhateverTheScreen) {
    ViewScene s;
    TestView& v = s.view();
    v.SetAnchor(*s.rootObject, -10, 10, 10, -10);
    struct Case {
        int w, h;
    };
    for (Case c : {Case{414, 896}, Case{1536, 2048}, Case{1080, 2340}, Case{1920, 1080}}) {
        s.engine.screen().setSize(c.w, c.h);
        s.engine.step(0.02f);
        anvil::UIModule::of(s.engine).layout(s.engine);
        const float halfH =
            anvil::UIRootBase::ActiveHeightFor(828, 1792, 1240, float(c.w), float(c.h)) / 2.0f;
        const float halfW = halfH * float(c.w) / float(c.h);
        anvil::Vec4 r = rectInRoot(*v.Widget());
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_NEAR(r.x, -halfW - 10, 0.51f);
        EXPECT_NEAR(r.z, halfW + 10, 0.51f);
        EXPECT_NEAR(r.y, -halfH - 10, 0.51f);
        EXPECT_NEAR(r.w, halfH + 10, 0.51f);
    }
}

TEST(UIElement, PointAnchorKeepsTheSizeCentredOnThePosition) {
    ViewScene s;
    s.engine.screen().setSize(414, 896);
    TestView& v = s.view();
    // Pinned to the root's top-right corner, centred 100 units left of and 50 below it.
    v.SetAnchor(*s.rootObject, anvil::Vec2(-100, -50), 1, 1, 1, 1);
    s.engine.step(0.02f);
    anvil::UIModule::of(s.engine).layout(s.engine);
    anvil::Vec4 r = rectInRoot(*v.Widget());
    EXPECT_NEAR(r.x, 414 - 150, 0.51f);
    EXPECT_NEAR(r.z, 414 - 50, 0.51f);
    EXPECT_NEAR(r.y, 896 - 80, 0.51f);
    EXPECT_NEAR(r.w, 896 - 20, 0.51f);
    EXPECT_EQ(v.Widget()->width(), 100);
    EXPECT_EQ(v.Widget()->height(), 60);
}
