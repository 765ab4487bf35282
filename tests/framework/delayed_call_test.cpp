// Delayed calls: when they fire, what a call made during the walk does, order, killing.
#include "framework/core/delayed_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "framework_fixture.h"

using namespace Hivekit::Core;

namespace {
class Delayed : public fwtest::FrameworkTest {
protected:
    Delayed() { drive(); }
    std::vector<std::string> trace;
};

// Schedules a call from inside its Execute (it runs before the delayed-call scenario).
class Scheduler : public ISystem, public IExecuteSystem {
public:
    std::vector<std::string>* trace = nullptr;
    bool armed = false;
    void AddedToEngine() override {}
    void RemovedFromEngine() override {}
    void Execute() override {
        if (!armed) return;
        armed = false;
        HiveDelayed::Call(0, [t = trace] { t->push_back("fired"); });
    }
};
}  // namespace

TEST_F(Delayed, FiresAtThePassWhoseFrameTimesReachTheDelay) {
    int fired = 0;
    HiveDelayed::Call(0.25f, [&] { ++fired; });
    frames(2);  // 0.1 + 0.1
    EXPECT_EQ(fired, 0);
    frames(1);  // 0.3 >= 0.25
    EXPECT_EQ(fired, 1);
    frames(5);
    EXPECT_EQ(fired, 1);  // once
    EXPECT_EQ(HiveDelayed::Scenario().CallCount(), 0u);
}

TEST_F(Delayed, PausedGameTimeNeverFires) {
    int fired = 0;
    HiveDelayed::Call(0.25f, [&] { ++fired; });
    engine.time().setTimeScale(0);
    frames(50);
    EXPECT_EQ(fired, 0);
    engine.time().setTimeScale(1);
    frames(3);
    EXPECT_EQ(fired, 1);
}

TEST_F(Delayed, ZeroDelayFiresAtFirstPassAndCallsFromInsideWaitForTheNextFrame) {
    HiveDelayed::Call(0, [&] {
        trace.push_back("outer");
        HiveDelayed::Call(-1, [&] { trace.push_back("inner"); });
    });
    frames(1);
    EXPECT_EQ(trace, (std::vector<std::string>{"outer"}));
    frames(1);
    EXPECT_EQ(trace, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(Delayed, CallsExpiringTogetherFireNewestFirst) {
    HiveDelayed::Call(0.1f, [&] { trace.push_back("a"); });
    HiveDelayed::Call(0.05f, [&] { trace.push_back("b"); });
    HiveDelayed::Call(0.1f, [&] { trace.push_back("c"); });
    HiveDelayed::Call(0.3f, [&] { trace.push_back("late"); });
    frames(1);
    EXPECT_EQ(trace, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(Delayed, CallMadeBeforeTheScenarioInAFrameIsUpdatedInThatFrame) {
    HiveDelayed::Scenario();  // the delayed-call scenario exists, at priority -1
    auto& s = HiveEngine::Add<Scheduler>(0);
    s.trace = &trace;
    frames(1);
    EXPECT_TRUE(trace.empty());
    s.armed = true;
    frames(1);
    EXPECT_EQ(trace, (std::vector<std::string>{"fired"}));
}

TEST_F(Delayed, TheFirstCallOfARunMadeWhileTheRootWalksIsKept) {
    // No delayed call yet: this one creates the scenario, which joins the root after the walk.
    auto& s = HiveEngine::Add<Scheduler>(0);
    s.trace = &trace;
    s.armed = true;
    frames(1);
    EXPECT_EQ(HiveEngine::Get<HiveDelayedCallScenario>(), &HiveDelayed::Scenario());
    EXPECT_EQ(HiveDelayed::Scenario().CallCount(), 1u);
    frames(1);
    EXPECT_EQ(trace, (std::vector<std::string>{"fired"}));
}

TEST_F(Delayed, TheScenarioIsCreatedOnceAtPriorityMinusOne) {
    HiveDelayedCallScenario& first = HiveDelayed::Scenario();
    EXPECT_EQ(&first, &HiveDelayed::Scenario());
    EXPECT_EQ(HiveEngine::Get<HiveDelayedCallScenario>(), &first);
    EXPECT_EQ(first.Name(), "Delayed Call Scenario");
    // A fresh root (as after Shutdown) gets a fresh scenario on the next use; killing a call of
    // the old one does not make one.
    auto old = HiveDelayed::Call(5, [] {});
    HiveEngine::Shutdown();
    old->Kill();
    EXPECT_EQ(HiveEngine::Get<HiveDelayedCallScenario>(), nullptr);
    drive();
    int fired = 0;
    HiveDelayed::Call(0, [&] { ++fired; });
    frames(1);
    EXPECT_EQ(fired, 1);
}

TEST_F(Delayed, KilledCallsNeverRunEvenWhenKilledDuringTheWalk) {
    int fired = 0;
    auto victim = HiveDelayed::Call(0.1f, [&] { ++fired; });  // older: walked after the killer
    HiveDelayed::Call(0.1f, [&] { victim->Kill(); });
    auto other = HiveDelayed::Call(1.0f, [&] { ++fired; });
    other->Kill();
    frames(20);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(HiveDelayed::Scenario().CallCount(), 0u);
    victim->Kill();  // killing a finished call is harmless
}

TEST_F(Delayed, ArgumentsAreCapturedWhenTheCallIsMade) {
    std::string text = "before";
    int got = 0;
    std::string gotText;
    HiveDelayed::Call(
        0.1f,
        [&](int a, std::string s) {
            got = a;
            gotText = s;
        },
        7, text);
    text = "after";
    frames(1);
    EXPECT_EQ(got, 7);
    EXPECT_EQ(gotText, "before");
}

TEST_F(Delayed, AFailingActionIsLoggedAndTheOthersStillRun) {
    anvil::ScopedLogCapture capture;
    int fired = 0;
    HiveDelayed::Call(0, [&] { ++fired; });
    HiveDelayed::Call(0, [] { throw std::runtime_error("boom"); });
    frames(1);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Error, "boom"));
    HiveDelayed::Call(0, [&] { ++fired; });
    frames(1);
    EXPECT_EQ(fired, 2);
}

TEST_F(Delayed, ClearingFromInsideAnActionStopsTheRest) {
    int fired = 0;
    HiveDelayed::Call(0, [&] { ++fired; });
    HiveDelayed::Call(0, [&] { ++fired; });
    HiveDelayed::Call(0, [&] {
        ++fired;
        HiveDelayed::Scenario().Clear();
    });
    frames(2);
    EXPECT_EQ(fired, 1);  // the newest ran first and cleared the others
}
