// Tests of the button trigger's events and animation.
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/ui/button.h"
#include "engine/ui/camera.h"
#include "engine/ui/root.h"
#include "engine/ui/widget.h"
#include "ui/ui_button_trigger.h"

using namespace Korvel;

namespace {

// Builds one button in a running engine and checks which events its trigger reports and how its
// scale moves. The scene records each event as a word in one shared list, in the order they
// arrive, so a test can compare the whole sequence at once. Tests either send pointer input
// through the engine or call the trigger's On methods directly. Time passes only when frames steps
// the engine, 0.01 s a step, so frame counts double as durations.
struct ButtonScene {
    anvil::Engine engine;
    anvil::GameObject* button = nullptr;
    UIButtonTrigger* trigger = nullptr;
    anvil::UIButton* toolkitButton = nullptr;
    std::vector<std::string> events;

    explicit ButtonScene(bool animate = true) {
        // kCentre is half of this size (414 / 2 = 207, 896 / 2 = 448), so the two have to change
        // together.
        engine.screen().setSize(414, 896);
        auto& root = engine.createObject("UI Root");
        root.addComponent<anvil::UIRoot>();
        engine.createObject("UI Camera").addComponent<anvil::UICamera>();
        button = &engine.createObject("Button", &root.transform());
        auto& w = button->addComponent<anvil::UIWidget>();
        w.setSize(300, 120);
        w.setTakesInput(true);
        toolkitButton = &button->addComponent<anvil::UIButton>();
        trigger = &button->addComponent<UIButtonTrigger>();
        trigger->isAnimate = animate;
        // The listeners capture this, so a scene must stay where it was built and not be copied or
        // moved.
        trigger->EventOver.add([this] { events.push_back("over"); });
        trigger->EventOut.add([this] { events.push_back("out"); });
        trigger->EventDown.add([this] { events.push_back("down"); });
        trigger->EventUp.add([this] { events.push_back("up"); });
        trigger->EventClick.add([this] { events.push_back("click"); });
        frames(1);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.step(0.01f);
    }
    float scale() const { return button->transform().localScale().x; }
    static constexpr anvil::Vec2 kCentre{207, 448};  // the screen centre, where the button sits
};

}  // namespace

TEST(UIButtonTrigger, APressShrinksTheButtonAndTheReleaseSpringsItBack) {
    ButtonScene s;
    EXPECT_EQ(s.toolkitButton->tweenTarget(), nullptr) << "only the trigger animates the button";
    s.engine.input().pointerDown(anvil::kMousePointer, ButtonScene::kCentre);
    s.frames(1);
    EXPECT_EQ(s.events, (std::vector<std::string>{"over", "down"}));
    // Five frames in all make 0.05 s, half of the 0.1 s press, so the scale is strictly between 1
    // and 0.9.
    s.frames(4);
    const float pressed = s.scale();
    EXPECT_LT(pressed, 1.0f);
    EXPECT_GT(pressed, 0.9f);
    s.engine.input().pointerUp(anvil::kMousePointer, ButtonScene::kCentre);
    s.frames(1);
    const float released = s.scale();
    s.frames(3);
    EXPECT_GT(s.scale(), released) << "springs back from wherever the press had got to";
    s.frames(40);
    EXPECT_FLOAT_EQ(s.scale(), 1.0f);
    int downs = 0, ups = 0, clicks = 0;
    // Each comparison yields 0 or 1, so the sums count the matching events.
    for (auto& e : s.events) downs += e == "down", ups += e == "up", clicks += e == "click";
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(clicks, 1);
}

TEST(UIButtonTrigger, AHeldPressSettlesAtNinetyPercent) {
    ButtonScene s;
    s.trigger->OnPress(true);
    s.frames(15);  // well past the 0.1 s press animation
    EXPECT_NEAR(s.scale(), 0.9f, 1e-4f);
    s.trigger->OnPress(false);
    s.frames(30);
    EXPECT_NEAR(s.scale(), 1.0f, 1e-4f);
}

TEST(UIButtonTrigger, WithoutAnimationTheEventsComeAndTheScaleStays) {
    ButtonScene s(false);
    s.trigger->OnHover(true);
    s.trigger->OnPress(true);
    s.frames(5);
    s.trigger->OnPress(false);
    s.trigger->OnClick();
    s.trigger->OnHover(false);
    s.frames(30);
    EXPECT_EQ(s.events, (std::vector<std::string>{"over", "down", "up", "click", "out"}));
    // Compared exactly, because without animation the scale should keep its starting value and not
    // merely come back near it.
    EXPECT_EQ(s.scale(), 1.0f);
}

TEST(UIButtonTrigger, PropertiesWorkBeforeCreationAndActiveRecordsWhatWasSet) {
    anvil::Engine engine;
    auto& o = engine.createObject("Button");
    o.setActive(false);  // not created yet
    o.addComponent<anvil::UIWidget>();
    auto& t = o.addComponent<UIButtonTrigger>();
    t.Scale(0.5f);
    EXPECT_EQ(t.Scale(), 0.5f);
    EXPECT_EQ(o.transform().localScale(), anvil::Vec3(0.5f));
    t.Alpha(0.25f);
    EXPECT_EQ(t.Alpha(), 0.25f);
    // The trigger's alpha ends up in the widget on the same object, which is why one was added
    // first.
    EXPECT_EQ(o.getComponent<anvil::UIWidget>()->alpha(), 0.25f);

    t.Active(true);
    EXPECT_TRUE(o.activeSelf());
    o.setActive(false);  // hidden by other means: the recorded value stays
    EXPECT_TRUE(t.Active());
    // The object is already inactive here, so only the recorded value has to change.
    t.Active(false);
    EXPECT_FALSE(t.Active());
    EXPECT_FALSE(o.activeSelf());
}
