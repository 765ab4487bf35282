// The advertising facade's flows: start-up and readiness, pacing, the outcome of a rewarded ad at
// its close, one-shot callbacks against events, the analytics events the handlers send, and the
// simulation and reload routines on the engine's clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/ad_banner.h"
#include "services/ad_interstitial.h"
#include "services/ad_rewarded.h"
#include "services/ad_wrapper.h"
#include "services_fixture.h"

using namespace Korvel;

namespace {

class Ads : public services_test::ServicesTest {
protected:
    AdWrapper& StartAds(bool aTrackStats = true) {
        Korvel::StatsWrapper& stats = Start(true);
        (void)stats;
        services->setActive(false);
        AdWrapper& ads = services->addComponent<AdWrapper>();
        ads.debugLog = true;
        ads.trackStats = aTrackStats;
        ads.isUseDelayBetweenInterstitials = true;
        ads.delayBetweenInterstitials = 25;
        services->setActive(true);
        return ads;
    }
};

}  // namespace

TEST_F(Ads, StartUpBuildsTheThreeObjectsAndRelaysPauses) {
    anvil::ScopedLogCapture log;
    AdWrapper& ads = StartAds();
    EXPECT_TRUE(AdWrapper::IsReady());
    EXPECT_EQ(AdWrapper::Current(), &ads);
    ASSERT_TRUE(AdWrapper::Interstitial() && AdWrapper::Rewarded() && AdWrapper::Banner());
    for (const char* line :
         {"[AdWrapper] Version 1.3.2 (IronSource)", "[AdWrapper] Interstitial Initialized.",
          "[AdWrapper] Rewarded Initialized.", "[AdWrapper] AdBanner Init"})
        EXPECT_TRUE(log->contains(line)) << line;
    EXPECT_TRUE(AdWrapper::IsUseDelayBetweenInterstitials());
    EXPECT_FLOAT_EQ(AdWrapper::DelayBetweenInterstitials(), 25);
    EXPECT_EQ(ads.GetKey(), "<None>");

    std::vector<bool> pauses;
    const auto token = AdWrapper::EventPause.add([&](bool p) { pauses.push_back(p); });
    engine->setApplicationPaused(true);
    engine->setApplicationPaused(false);
    AdWrapper::EventPause.remove(token);
    EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
    EXPECT_TRUE(log->contains("[AdWrapper] Application Pause: True"));
    EXPECT_TRUE(log->contains("[AdWrapper] Application Pause: False"));
}

TEST_F(Ads, InterstitialPacingAndItsOneShotCallbacks) {
    AdWrapper::SetLastInterstitialTime(-1);
    StartAds();
    AdInterstitial& ad = *AdWrapper::Interstitial();
    EXPECT_FLOAT_EQ(AdWrapper::LastInterstitialTime(), -1) << "no ad has closed yet";
    EXPECT_TRUE(AdWrapper::IsInterstitialDelayPassed(0));
    EXPECT_FALSE(ad.IsReady());
    ad.Show();
    EXPECT_EQ(ad.PlaceName(), "Unnamed");
    EXPECT_FALSE(ad.IsReady()) << "no network: nothing can be shown";

    std::vector<std::string> order;
    ad.EventOpened.add([&] { order.push_back("EventOpened"); });
    ad.EventClosed.add([&] { order.push_back("EventClosed"); });
    ad.EventReady.add([&] { order.push_back("EventReady"); });
    ad.OnOpened([&] { order.push_back("opened"); }).OnClosed([&] { order.push_back("closed"); }).OnReady([&] {
        order.push_back("ready");
    });
    ad.Show("Shop");
    ad.ReadyHandler();
    ad.ShowSucceededHandler();
    ad.ClickedHandler();
    ad.ClosedHandler();
    ad.ClosedHandler();  // a second close: the event again, the callback not
    EXPECT_EQ(order, (std::vector<std::string>{"ready", "EventReady", "EventOpened", "opened", "closed",
                                               "EventClosed", "EventClosed"}));
    const float closedAt = AdWrapper::LastInterstitialTime();
    EXPECT_GE(closedAt, 0);
    EXPECT_FALSE(ad.ReadyFlag()) << "a shown ad is used up";

    struct Case {
        bool useDelay;
        float secondsLater;
        bool passed;
    };
    for (const Case& c :
         {Case{true, 10, false}, Case{true, 25, true}, Case{true, 40, true}, Case{false, 1, true}}) {
        AdWrapper::SetIsUseDelayBetweenInterstitials(c.useDelay);
        EXPECT_EQ(AdWrapper::IsInterstitialDelayPassed(closedAt + c.secondsLater), c.passed)
            << c.useDelay << " " << c.secondsLater;
    }
    EXPECT_EQ(AdWrapper::EventPause.count(), 0u) << "the pause handler leaves with the ad";
}

TEST_F(Ads, RewardedOutcomeIsDecidedAtTheClose) {
    StartAds();
    AdRewarded& ad = *AdWrapper::Rewarded();
    std::vector<std::string> seen;
    for (auto* e : {&ad.EventSuccess, &ad.EventFailure, &ad.EventClosed}) {
        const char* name = e == &ad.EventSuccess   ? "EventSuccess"
                           : e == &ad.EventFailure ? "EventFailure"
                                                   : "EventClosed";
        e->add([&seen, name] { seen.push_back(name); });
    }
    auto once = [&](const char* aName) { return [&seen, aName] { seen.push_back(aName); }; };

    struct Step {
        std::function<void()> act;
        std::vector<std::string> expect;
    };
    const Step steps[] = {
        // Show then close without a reward: failure.
        {[&] { ad.Show("Chest").OnFailure(once("failure")).OnSuccess(once("success")).ClosedHandler(); },
         {"EventFailure", "failure", "EventClosed"}},
        // A reward, then the close: success, and the callback set earlier fires now.
        {[&] {
             ad.Show("Chest");
             ad.RecievedRewardHandler(42);
             ad.ClosedHandler();
         },
         {"EventSuccess", "success", "EventClosed"}},
        // A second close without a new Show: still success (the flag stays), the callback is spent.
        {[&] { ad.ClosedHandler(); }, {"EventSuccess", "EventClosed"}},
        // The next Show clears the flag.
        {[&] {
             ad.Show();
             ad.ClosedHandler();
         },
         {"EventFailure", "EventClosed"}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        seen.clear();
        steps[i].act();
        EXPECT_EQ(seen, steps[i].expect) << "step " << i;
    }

    int ready = 0;
    ad.EventReady.add([&] { ++ready; });
    ad.AvailabilityChangedHandler(false);
    EXPECT_FALSE(ad.IsReady());
    EXPECT_EQ(ready, 0) << "no longer available raises nothing";
    ad.OnReady([&] { ready += 10; });
    ad.AvailabilityChangedHandler(true);
    EXPECT_TRUE(ad.IsReady());
    EXPECT_EQ(ready, 11);
    ad.StartedHandler();
    ad.StartedHandler();
    EXPECT_EQ(AdWrapper::EventPause.count(), 1u) << "one pause subscription per ad on screen";
    ad.ClosedHandler();
    EXPECT_EQ(AdWrapper::EventPause.count(), 0u);
}

TEST_F(Ads, HandlersSendTheirAnalyticsEventsOnlyWithTrackStats) {
    for (bool track : {true, false}) {
        anvil::ScopedLogCapture log;
        StartAds(track);
        AdWrapper::Interstitial()->Show("Menu");
        AdWrapper::Interstitial()->ShowSucceededHandler();
        AdWrapper::Interstitial()->ClickedHandler();
        AdWrapper::Rewarded()->Show("Chest");
        AdWrapper::Rewarded()->ClickedHandler("unit");
        AdWrapper::Track(AdId::AdInterError, 3, "Unnamed");
        const char* lines[] = {"TrackEventProperty: <b>AdInterShow</b> (place=Menu)",
                               "TrackEventProperty: <b>AdInterClick</b> (place=Menu)",
                               "TrackEventProperty: <b>AdRewardClick</b> (place=Chest)",
                               "TrackEventProperty: <b>AdInterError</b> (code=3,place=Unnamed)"};
        for (const char* line : lines) EXPECT_EQ(log->contains(line), track) << line;
        EXPECT_TRUE(log->contains("[AdWrapper] Rewarded is Clicked. Place: Chest."));
        AdWrapper::Interstitial()->ClosedHandler();
        engine.reset();
    }
}

TEST_F(Ads, SimulationAndReloadRoutinesRunOnTheEngineClock) {
    AdWrapper& ads = StartAds();
    AdInterstitial& inter = *AdWrapper::Interstitial();
    // Simulated viewing: progress every frame for 2.5 s, then hide and close.
    std::vector<std::pair<float, float>> progress;
    bool hidden = false;
    inter.EventDebugWatching.add([&](float a, float b) { progress.emplace_back(a, b); });
    inter.EventDebugHide.add([&] { hidden = true; });
    AdWrapper::SetLastInterstitialTime(-1);
    ads.startRoutine(inter.DebugWatchInterstitial());
    for (int i = 0; i < 200 && !hidden; ++i) engine->step(0.1f);
    ASSERT_TRUE(hidden);
    ASSERT_GE(progress.size(), 25u);
    EXPECT_EQ(progress.back(), std::make_pair(2.5f, 2.5f)) << "the last report is exact";
    EXPECT_GE(AdWrapper::LastInterstitialTime(), 0) << "the close stored its time";

    // Simulated load: ready after 2 s.
    bool ready = false;
    inter.OnReady([&] { ready = true; });
    ads.startRoutine(inter.DebugLoadInterstitial());
    engine->step(1.0f);
    EXPECT_FALSE(ready);
    engine->step(1.1f);
    EXPECT_TRUE(ready);

    // Reload waits grow 2, 4, 8, 16, 32, 64, 64 and fall back after a ready notification.
    const float expected[] = {2, 4, 8, 16, 32, 64, 64};
    AdInterstitial fresh(ads);
    for (float wait : expected) {
        ads.startRoutine(fresh.WaitReload());
        EXPECT_FLOAT_EQ(AdInterstitial::ReloadDelay(fresh.RetryCount()), wait);
    }
    fresh.ReadyHandler();
    EXPECT_EQ(fresh.RetryCount(), 0);
    EXPECT_FLOAT_EQ(AdInterstitial::ReloadDelay(fresh.RetryCount() + 1), 2);

    // Banners: visibility follows the notifications; reload waits never fall back.
    AdBanner& banner = *AdWrapper::Banner();
    int presented = 0;
    banner.EventPresented.add([&] { ++presented; });
    EXPECT_FALSE(banner.IsVisible());
    banner.PresentedHandler();
    banner.PresentedHandler();
    EXPECT_TRUE(banner.IsVisible());
    EXPECT_EQ(presented, 2);
    banner.DismissedHandler();
    EXPECT_FALSE(banner.IsVisible());
    for (int i = 0; i < 8; ++i) ads.startRoutine(banner.WaitReload());
    EXPECT_EQ(banner.RetryCount(), 8);
    EXPECT_FLOAT_EQ(AdInterstitial::ReloadDelay(banner.RetryCount()), 64);

    // Rewarded simulated load: available within 20 to 30 s.
    AdRewarded& rewarded = *AdWrapper::Rewarded();
    rewarded.AvailabilityChangedHandler(false);
    ads.startRoutine(rewarded.DebugLoadRewarded());
    engine->step(19.9f);
    EXPECT_FALSE(rewarded.IsReady());
    engine->step(10.2f);
    EXPECT_TRUE(rewarded.IsReady());
}

TEST(AdsBeforeStartUp, AccessorsAreEmptyAndIsReadyWarns) {
    // Runs in its own process order: nothing has started the facade when the suite begins.
    if (AdWrapper::Interstitial()) GTEST_SKIP() << "a facade from another test in this process has started";
    anvil::ScopedLogCapture log;
    EXPECT_EQ(AdWrapper::Interstitial(), nullptr);
    EXPECT_FALSE(AdWrapper::IsReady());
    EXPECT_TRUE(log->contains(anvil::LogLevel::Warning, "[AdWrapper] Not ready yet!"));
}

// A second start of the facade replaces the ad objects while routines the first ones started are
// still waiting on the first facade's object: those routines end without touching the objects
// that are gone (they captured them), and the new objects are left alone.
TEST_F(Ads, ASecondStartEndsTheReplacedObjectsRoutines) {
    AdWrapper& first = StartAds();
    bool oldReady = false;
    AdWrapper::Interstitial()->OnReady([&] { oldReady = true; });
    first.startRoutine(AdWrapper::Interstitial()->DebugLoadInterstitial());
    first.startRoutine(AdWrapper::Interstitial()->DebugWatchInterstitial());
    first.startRoutine(AdWrapper::Rewarded()->DebugLoadRewarded());
    first.startRoutine(AdWrapper::Banner()->WaitReload());
    engine->step(0.1f);
    anvil::GameObject& other = engine->createObject("MoreServices");
    other.addComponent<AdWrapper>();
    int newEvents = 0;
    AdWrapper::Interstitial()->EventReady.add([&] { ++newEvents; });
    AdWrapper::Interstitial()->EventDebugWatching.add([&](float, float) { ++newEvents; });
    for (int i = 0; i < 40; ++i) engine->step(1.0f);
    EXPECT_FALSE(oldReady);
    EXPECT_EQ(newEvents, 0);
    EXPECT_FALSE(AdWrapper::Rewarded()->IsReady());
    EXPECT_EQ(AdWrapper::Banner()->RetryCount(), 0);
}
