// The toolkit's controls (button, slider), its tween shortcuts, and a view built from a content
// file through the reflection tables (tests/engine/ui/content).
#include "engine/ui/controls.h"

#include <gtest/gtest.h>

#include "engine/content/asset_database.h"
#include "engine/tween/tween_module.h"
#include "engine/ui/atlas.h"
#include "engine/ui/button.h"
#include "engine/ui/ui_tweens.h"
#include "engine/ui/ui_types.h"
#include "ui_fixture.h"

using namespace anvil;
using namespace uitest;

TEST(UIControls, ButtonTintsItsTargetAndClicksUntilTheTargetIsCleared) {
    UIScene s;
    UIWidget& w = s.widget("Button", {0, 0}, 200, 100);
    w.setColor({0.2f, 0.8f, 0.4f, 0.6f});
    auto& button = w.gameObject().addComponent<UIButton>();
    button.setPressedColor({0.5f, 0.5f, 0.5f, 1});
    button.setDuration(0.1f);
    int clicks = 0;
    button.clicked.add([&] { ++clicks; });
    Input& in = s.engine.input();

    in.pointerDown(1, s.px({0, 0}));
    for (int i = 0; i < 12; ++i) s.frame();
    EXPECT_NEAR(w.color().r, 0.1f, 1e-4);  // pressed: half of its own colour
    EXPECT_NEAR(w.color().g, 0.4f, 1e-4);
    EXPECT_FLOAT_EQ(w.alpha(), 0.6f);  // feedback leaves alpha to fades
    in.pointerUp(1, s.px({0, 0}));
    for (int i = 0; i < 12; ++i) s.frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_NEAR(w.color().g, 0.8f, 1e-4);  // back to its own colour (the touch left)

    // The game recolours the button: the feedback tints the new colour and returns to it.
    w.setColor({1, 0.6f, 0, 0.6f});
    in.pointerDown(1, s.px({0, 0}));
    for (int i = 0; i < 12; ++i) s.frame();
    EXPECT_NEAR(w.color().r, 0.5f, 1e-4);
    EXPECT_NEAR(w.color().g, 0.3f, 1e-4);
    // Hidden while pressed, after a fade: the tint goes back, the fade's alpha stays.
    w.setAlpha(0.2f);
    w.gameObject().setActive(false);
    EXPECT_NEAR(w.color().r, 1.0f, 1e-4);
    EXPECT_NEAR(w.color().g, 0.6f, 1e-4);
    EXPECT_FLOAT_EQ(w.alpha(), 0.2f);
    in.pointerUp(1, s.px({0, 0}));
    s.frame();
    w.gameObject().setActive(true);
    w.setAlpha(0.6f);
    s.frame();
    EXPECT_EQ(clicks, 1);  // released while hidden: no click

    // A game component that animates the button clears the target: clicks go on, tints stop.
    button.clearTweenTarget();
    EXPECT_EQ(button.tweenTarget(), nullptr);
    in.pointerDown(1, s.px({0, 0}));
    for (int i = 0; i < 12; ++i) s.frame();
    EXPECT_NEAR(w.color().g, 0.6f, 1e-6);  // untouched
    in.pointerUp(1, s.px({0, 0}));
    s.frame();
    EXPECT_EQ(clicks, 2);
    button.setIsEnabled(false);
    in.pointerDown(1, s.px({0, 0}));
    in.pointerUp(1, s.px({0, 0}));
    s.frame();
    EXPECT_EQ(clicks, 2);
}

TEST(UIControls, SliderClampsRoundsAndShowsItsValueOnTheFill) {
    UIScene s;
    UIWidget& track = s.widget("Track", {100, 0}, 400, 40);
    auto& slider = track.gameObject().addComponent<UISlider>();
    GameObject& fillObj = s.engine.createObject("Fill", &track.transform());
    auto& fill = fillObj.addComponent<UISprite>();
    fill.setSize(10, 40);
    fill.setPivot({0, 0.5f});
    GameObject& ringObj = s.engine.createObject("Ring", &track.transform());
    auto& ring = ringObj.addComponent<UISprite>();
    ring.setType(UISpriteType::Filled);
    std::vector<float> changes;
    slider.valueChanged.add([&](float v) { changes.push_back(v); });

    slider.setRange(100, 0);  // swapped
    EXPECT_EQ(slider.minValue(), 0);
    EXPECT_EQ(slider.maxValue(), 100);
    slider.setWholeNumbers(true);
    slider.setFill(&fill);
    slider.setValue(24.6f);
    EXPECT_EQ(slider.value(), 25);
    EXPECT_EQ(fill.width(), 100);  // a quarter of the track, from its left edge
    EXPECT_NEAR(fill.transform().localPosition().x, -200, 1e-4);
    slider.setValue(250);
    EXPECT_EQ(slider.value(), 100);
    slider.setValue(std::nanf(""));
    EXPECT_EQ(slider.value(), 0);
    EXPECT_EQ(fill.width(), 0);
    slider.setValue(0);  // unchanged: no event
    EXPECT_EQ(changes, (std::vector<float>{25, 100, 0}));
    slider.setDirection(UISliderDirection::RightToLeft);
    slider.setValueWithoutNotify(50);
    EXPECT_EQ(fill.width(), 200);
    EXPECT_NEAR(fill.transform().localPosition().x, 0, 1e-4);  // ends at the right edge
    EXPECT_EQ(changes.size(), 3u);
    slider.setFill(&ring);  // a filled sprite takes the normalised value as its fill amount
    slider.setValue(75);
    EXPECT_FLOAT_EQ(ring.fillAmount(), 0.75f);

    // Interactive when its track takes input: a press sets the value where it lands.
    slider.setDirection(UISliderDirection::LeftToRight);
    s.engine.input().pointerDown(2, s.px({100 + 100, 0}));  // three quarters along
    s.frame();
    EXPECT_EQ(slider.value(), 75);
    s.engine.input().pointerMove(2, s.px({100 - 200, 0}));
    s.frame();
    EXPECT_EQ(slider.value(), 0);
    slider.setInteractable(false);
    s.engine.input().pointerMove(2, s.px({300, 0}));
    s.frame();
    EXPECT_EQ(slider.value(), 0);
}

TEST(UIControls, TweenShortcutsDriveWidgetsAndStopWithThem) {
    UIScene s;
    UIWidget& w = s.widget("W", {0, 0}, 100, 100, false);
    GameObject& so = s.engine.createObject("Sprite", &s.rootObject->transform());
    auto& sprite = so.addComponent<UISprite>();
    sprite.setFillAmount(0);
    UIWidget& tinted = s.widget("Tinted", {0, 0}, 100, 100, false);
    w.setAlpha(0);
    Tween fade = tween::fade(w, 1.0f, 0.25f).setEase(Ease::Linear);
    tween::fillAmount(sprite, 1.0f, 0.5f).setEase(Ease::Linear);
    tween::color(tinted, Color(1, 0, 0, 0), 0.5f).setEase(Ease::Linear);
    tween::scale(tinted, Vec3(2, 2, 1), 0.5f).setEase(Ease::Linear);
    for (int i = 0; i < 9; ++i) s.frame();
    // The fade is four times as far along as the 0.5 s tweens, whichever frame they began in.
    float t = sprite.fillAmount();
    EXPECT_GT(t, 0.2f);
    EXPECT_LT(t, 0.35f);
    EXPECT_NEAR(w.alpha(), 2 * t, 0.04f);
    EXPECT_NEAR(tinted.color().g, 1 - t, 1e-4);
    EXPECT_NEAR(tinted.alpha(), 1 - t, 1e-4);
    EXPECT_NEAR(tinted.transform().localScale().x, 1 + t, 1e-4);
    fade.kill();
    float at = w.alpha();
    s.frame();
    EXPECT_EQ(w.alpha(), at);  // killed: stays where it is
    EXPECT_EQ(tween::killAll(tinted), 2);
    s.engine.destroy(so);
    s.frame();
    for (int i = 0; i < 40; ++i) s.frame();  // a destroyed target is never touched
    EXPECT_EQ(TweenModule::of(s.engine).activeCount(), 0u);
}

TEST(UIControls, AViewFromAContentFileIsConfiguredAndWorks) {
    TypeRegistry registry;
    registerEngineUiTypes(registry);
    AssetDatabase db("tests/engine/ui/content", registry);
    // The fixture has no fonts of its own: take them from the game's assets.
    UIResources::setAssetRoot("assets");
    ContentErrors errors;
    auto view = db.loadTemplate("templates/View", errors);
    ASSERT_TRUE(view) << joinErrors(errors);

    UIScene s;
    installReflectedRemapping(s.engine, registry);
    GameObject& v = s.engine.instantiate(*view, &s.rootObject->transform());
    auto* widget = v.getComponent<UIWidget>();
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->size(), Vec2(800, 1000));
    EXPECT_FLOAT_EQ(widget->alpha(), 0.5f);
    EXPECT_EQ(v.getComponent<UIPanel>()->depth(), 3);

    auto* title = v.findChild("Title")->getComponent<UILabel>();
    EXPECT_EQ(title->text(), "level 3");
    EXPECT_EQ(title->font(), "OpenSans-Bold");
    EXPECT_EQ(title->alignment(), UITextAlignment::Left);
    EXPECT_EQ(title->effect(), UILabelEffect::Outline);
    EXPECT_EQ(title->effectDistance(), Vec2(2, 2));
    EXPECT_EQ(title->maxLines(), 1);
    auto* ring = v.findChild("Ring")->getComponent<UISprite>();
    EXPECT_EQ(ring->fillDirection(), UIFillDirection::Radial360);
    EXPECT_TRUE(ring->invert());

    // The button's anchors point at the copy of the view, not at the template.
    GameObject* claim = v.findChild("Claim");
    auto* claimWidget = claim->getComponent<UIWidget>();
    EXPECT_EQ(claimWidget->anchor(UIEdge::Right).target.get(), &v);
    s.frame();
    auto c = claimWidget->worldCorners();
    EXPECT_NEAR(c[2].x, 380, 1e-3);   // 20 in from the view's right edge
    EXPECT_NEAR(c[0].y, -480, 1e-3);  // 20 up from its bottom
    EXPECT_EQ(claimWidget->width(), 300);

    auto* slider = v.findChild("Progress")->getComponent<UISlider>();
    EXPECT_EQ(slider->value(), 25);
    EXPECT_FALSE(slider->interactable());
    EXPECT_EQ(slider->fill(), v.findChild("Progress/Fill")->getComponent<UIWidget>());
    EXPECT_EQ(slider->fill()->width(), 100);
    auto* percent = v.findChild("Progress/Percent")->getComponent<UIText>();
    EXPECT_GT(percent->width(), 20);  // sized itself to its text

    // Clicking the button through the camera.
    int clicks = 0;
    claim->getComponent<UIButton>()->clicked.add([&] { ++clicks; });
    Vec2 at = s.px({380 - 150, -480 + 60});
    s.engine.input().pointerDown(4, at);
    s.frame();
    s.engine.input().pointerUp(4, at);
    s.frame();
    EXPECT_EQ(clicks, 1);
    // Everything draws: panel clip, label glyphs, sprites.
    const UIDrawList& list = s.ui().buildDrawList(s.engine);
    EXPECT_GE(list.commands.size(), 2u);
    for (auto& cmd : list.commands) EXPECT_TRUE(cmd.clipped);
    UIResources::setAssetRoot("");
}
