// Tests of the transition cover and the preloader.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/log.h"
#include "engine/ui/ui_module.h"
#include "levels/transition_controller.h"
#include "levels/transition_view.h"
#include "shell/menu.h"
#include "tests/world/game_world.h"

using namespace Korvel;
using testing_world::FlowWorld;

namespace {

struct TransitionFixture : ::testing::Test {
    FlowWorld world;
    Menu menu;
    TransitionController* controller = nullptr;
    TransitionView* view = nullptr;
    std::vector<std::string> log;

    void SetUp() override {
        controller = &menu.Create<TransitionController>();
        view = controller->View();
        ASSERT_NE(view, nullptr) << "the view template loads from the resources";
        controller->EventShowComplete.add([this] { log.push_back("show event"); });
        controller->EventHideComplete.add([this] { log.push_back("hide event"); });
    }
    float alpha() { return view->Alpha(); }
};

}  // namespace

TEST_F(TransitionFixture, TheViewIsBuiltUnderTheUiRootStretchedOverItAndInactive) {
    EXPECT_EQ(controller->GetGame(), &world.game) << "the game root is injected; its UI root holds the view";
    EXPECT_EQ(view->gameObject().parentObject(), world.uiRootObject);
    EXPECT_FALSE(view->gameObject().activeSelf());
    EXPECT_FALSE(view->Active());
    for (auto [w, h] : {std::pair{414, 896}, std::pair{1536, 2048}}) {
        world.engine.screen().setSize(w, h);
        controller->ShowImmediately();
        world.frames(1);
        anvil::UIModule::of(world.engine).layout(world.engine);
        auto c = view->Widget()->worldCorners();
        const float halfW = world.uiRoot->virtualSize().x / 2, halfH = world.uiRoot->virtualSize().y / 2;
        EXPECT_NEAR(c[0].x, -halfW - 10, 0.51f) << w << "x" << h;
        EXPECT_NEAR(c[2].x, halfW + 10, 0.51f) << w << "x" << h;
        EXPECT_NEAR(c[0].y, -halfH - 10, 0.51f);
        EXPECT_NEAR(c[2].y, halfH + 10, 0.51f);
    }
    menu.DestroyController<TransitionController>();
    world.frames(1);
    EXPECT_EQ(world.uiRootObject->childCount(), 0u) << "the view goes with its controller";
}

TEST_F(TransitionFixture, ShowWithADelayHoldsTheAlphaThenFadesInAndCallsBackOnce) {
    int callbacks = 0;
    controller->OnShowComplete([&] { ++callbacks; }).Show(0.25f);
    EXPECT_TRUE(view->Active());
    EXPECT_EQ(alpha(), 0);
    world.frames(24);  // 0.24 s: still waiting for the delay
    EXPECT_EQ(alpha(), 0);
    world.frames(13);
    EXPECT_GT(alpha(), 0);
    EXPECT_LT(alpha(), 1);
    const double rest = world.until([&] { return callbacks > 0; });
    const double total = world.engine.time().time();
    EXPECT_NEAR(total, 0.5, 0.03) << "the callback runs about 0.5 s after the call";
    EXPECT_GT(rest, 0);
    EXPECT_EQ(alpha(), 1);
    EXPECT_EQ(log, std::vector<std::string>{"show event"});
    controller->Show(0);
    world.until([&] { return log.size() == 2; });
    EXPECT_EQ(callbacks, 1) << "one-shot";
}

TEST_F(TransitionFixture, HideDuringAFadeInFadesOutFromTheAlphaReachedAndTheShowCallbackWaits) {
    int shown = 0, hidden = 0;
    controller->OnShowComplete([&] { ++shown; }).Show(0);
    world.frames(10);
    const float reached = alpha();
    ASSERT_GT(reached, 0.2f);
    ASSERT_LT(reached, 1);
    controller->OnHideComplete([&] { ++hidden; }).Hide();
    world.frames(1);
    EXPECT_LE(alpha(), reached) << "fades out from where the fade-in stopped";
    world.until([&] { return hidden > 0; });
    EXPECT_EQ(shown, 0) << "the stopped fade-in calls nothing";
    EXPECT_FALSE(view->gameObject().activeSelf());
    EXPECT_EQ(log, std::vector<std::string>{"hide event"});
    // The pending show callback runs at the next completed fade-in.
    controller->Show(0);
    world.until([&] { return shown > 0; });
    EXPECT_EQ(shown, 1);
}

TEST_F(TransitionFixture, ShowImmediatelyCoversWithoutEventsAndLetsAFadeOutFinish) {
    int shown = 0;
    controller->OnShowComplete([&] { ++shown; });
    controller->ShowImmediately();
    EXPECT_TRUE(view->gameObject().activeSelf());
    EXPECT_EQ(alpha(), 1);
    world.frames(60);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(log.empty());

    controller->Hide();
    world.frames(5);
    controller->ShowImmediately();  // does not stop the fade-out
    EXPECT_EQ(alpha(), 1);
    world.until([&] { return !log.empty(); });
    EXPECT_EQ(log, std::vector<std::string>{"hide event"});
    EXPECT_FALSE(view->gameObject().activeSelf()) << "the running fade-out hides the cover again";
}

TEST_F(TransitionFixture, PreloaderRingHasEightDotsOnItsCircleAndTheLitDotStepsBackEvery125ms) {
    controller->ShowImmediately().ShowPreloaderImmediately(true);
    world.frames(1);  // the ring is built before the preloader's first frame
    PreloaderView* preloader = view->preloader.get();
    ASSERT_NE(preloader, nullptr);
    const auto& items = preloader->Items();
    ASSERT_EQ(items.size(), 8u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        ASSERT_TRUE(items[i].sprite);
        anvil::Vec3 p = items[i].sprite->transform().localPosition();
        const float a = std::atan2(p.y, p.x) * anvil::math::kRad2Deg;
        EXPECT_NEAR(std::hypot(p.x, p.y), 100, 1e-3) << i;
        EXPECT_NEAR(std::fmod(a + 360.0f, 360.0f), 45.0f * i, 1e-2) << i;
        EXPECT_NEAR(items[i].sprite->transform().localEulerAngles().z, 45.0f * i, 1e-2) << i;
    }
    // The lit dot moves backwards around the ring, one step per fadeTime / 2.
    std::vector<int> lit;
    int last = preloader->NextIndex();
    for (int f = 0; f < 100; ++f) {
        world.engine.step(0.005f);
        if (preloader->NextIndex() != last) {
            last = preloader->NextIndex();
            lit.push_back(last);
        }
    }
    // 0.5 s at 0.125 s a step: four steps, 7, 6, 5, 4.
    EXPECT_EQ(lit, (std::vector<int>{7, 6, 5, 4}));
    // The freshly lit dot is the brightest and the dots dim to the 0.1 floor.
    world.frames(200);
    float brightest = 0;
    int brightestAt = -1;
    for (int i = 0; i < 8; ++i) {
        const float a = items[static_cast<std::size_t>(i)].sprite->alpha();
        EXPECT_GE(a, 0.1f - 1e-4f);
        if (a > brightest) brightest = a, brightestAt = i;
    }
    EXPECT_EQ(brightestAt, preloader->NextIndex());
}

TEST_F(TransitionFixture, PreloaderFadesAndHidesAfterItsFade) {
    controller->ShowImmediately().ShowPreloaderImmediately(true);
    world.frames(1);
    PreloaderView* preloader = view->preloader.get();
    controller->ShowPreloader(false);
    world.frames(10);
    EXPECT_TRUE(preloader->gameObject().activeSelf());
    EXPECT_LT(preloader->Alpha(), 1);
    world.frames(30);
    EXPECT_FALSE(preloader->gameObject().activeSelf());
    controller->ShowPreloader(true);
    EXPECT_TRUE(preloader->gameObject().activeSelf());
    EXPECT_EQ(preloader->Alpha(), 0);
    world.frames(40);
    EXPECT_EQ(preloader->Alpha(), 1);
    controller->ShowPreloaderImmediately(false);
    EXPECT_FALSE(preloader->gameObject().activeSelf());
}

TEST_F(TransitionFixture, AControllerDestroyedMidFadeIsNotCalledWhenTheFadeCompletesInThatFrame) {
    // The view goes at the end of the frame, after the tweens: a fade that ends in that frame
    // must not reach the controller the menu has already let go of.
    int viewShown = 0;
    view->EventShowComplete.add([&] { ++viewShown; });
    controller->OnShowComplete([this] { log.push_back("show callback"); }).Show(0);
    world.frames(24);
    ASSERT_TRUE(view->IsFading());
    anvil::Ref<anvil::GameObject> viewObject = &view->gameObject();
    menu.DestroyController<TransitionController>();
    world.engine.step(0.02f);  // the fade completes in this frame
    EXPECT_EQ(viewShown, 1) << "the fade did complete while the view was still there";
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(viewObject);
}

TEST_F(TransitionFixture, AMissingPreloaderIsReported) {
    view->preloader.reset();
    anvil::ScopedLogCapture capture;
    controller->ShowPreloader(true).ShowPreloaderImmediately(false);
    EXPECT_EQ(capture->count(anvil::LogLevel::Assert), 2u);
    EXPECT_TRUE(capture->contains("No preloader in the Transition screen."));
}
