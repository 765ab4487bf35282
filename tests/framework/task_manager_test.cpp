// The task manager: one step per frame, cycling, ignore-cycle steps, urgent steps, delays,
// finishing and restarting, manual driving, kill and break.
#include "framework/tasks/task_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/delayed_call.h"
#include "framework_fixture.h"

using namespace Hivekit::Tasks;
using Hivekit::Core::HiveDelayed;

namespace {
class Tasks : public fwtest::FrameworkTest {
protected:
    Tasks() { drive(); }
    // Runs n frames and records, per frame, what happened ("1:a").
    void run(int n, float dt = 0.25f) {
        for (int i = 0; i < n; ++i) {
            ++frame;
            engine.step(dt);
        }
    }
    void mark(const std::string& what) { trace.push_back(std::to_string(frame) + ":" + what); }
    int frame = 0;
    std::vector<std::string> trace;
};
using V = std::vector<std::string>;
}  // namespace

TEST_F(Tasks, OneStepPerFrameThenFinished) {
    auto m = HiveTaskManager::Do(false);
    int completions = 0;
    m->EventFinished.add([&](HiveTaskManager&) { mark("finished"); });
    m->InstantTask([&] { mark("a"); }).InstantTask([&] { mark("b"); }).OnComplete([&] { ++completions; });
    EXPECT_TRUE(m->IsStarted());
    EXPECT_EQ(m->TaskCount(), 1);  // the first step is already current
    run(4);
    EXPECT_EQ(trace, (V{"1:a", "2:b", "3:finished"}));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(m->IsStarted());
    EXPECT_EQ(HiveTaskManager::Scenario().ManagerCount(), 0u);  // left the scenario

    // A new step starts it again and puts it back.
    m->InstantTask([&] { mark("c"); });
    EXPECT_EQ(HiveTaskManager::Scenario().ManagerCount(), 1u);
    run(2);
    EXPECT_EQ(trace, (V{"1:a", "2:b", "3:finished", "5:c", "6:finished"}));
    EXPECT_EQ(completions, 1);  // the one-shot callback was cleared
}

TEST_F(Tasks, CycledManagerRepeatsTaskDelayInstant) {
    auto m = HiveTaskManager::Do(true);
    m->Task([&] {
         mark("t");
         return true;
     })
        .Delay(0.5f)
        .InstantTask([&] { mark("i"); });
    run(12);
    // t, then two frames of 0.25 s delay, then i; and again.
    EXPECT_EQ(trace, (V{"1:t", "4:i", "5:t", "8:i", "9:t", "12:i"}));
    EXPECT_TRUE(m->IsStarted());
}

TEST_F(Tasks, IgnoreCycleStepRunsOnceInACycledManager) {
    auto m = HiveTaskManager::Do(true);
    m->InstantTask([&] { mark("once"); }, true).InstantTask([&] { mark("loop"); });
    run(5);
    EXPECT_EQ(trace, (V{"1:once", "2:loop", "3:loop", "4:loop", "5:loop"}));
    EXPECT_EQ(m->TaskCount(), 0);
}

TEST_F(Tasks, UrgentStepRunsRightAfterTheCurrentOne) {
    auto m = HiveTaskManager::Do(false);
    bool release = false;
    m->Task([&] {
         mark("long");
         return release;
     }).InstantTask([&] { mark("queued"); });
    run(2);
    m->UrgentInstantTask([&] { mark("urgent"); });
    release = true;
    run(3);
    EXPECT_EQ(trace, (V{"1:long", "2:long", "3:long", "4:urgent", "5:queued"}));
}

TEST_F(Tasks, GameTimeScaledToZeroHoldsADelay) {
    auto m = HiveTaskManager::Do(false);
    m->Delay(0.5f).InstantTask([&] { mark("after"); });
    engine.time().setTimeScale(0);
    run(10);
    EXPECT_TRUE(trace.empty());
    engine.time().setTimeScale(1);
    run(3);
    EXPECT_EQ(trace, (V{"13:after"}));
}

TEST_F(Tasks, ABrokenOffDelayLeavesNoTimeToTheNextDelay) {
    auto m = HiveTaskManager::Do(false);
    m->Delay(1.0f).Delay(0.5f).InstantTask([&] { mark("after"); });
    run(3);  // 0.75 s of the first delay
    m->Break();
    run(4);
    EXPECT_EQ(trace, (V{"6:after"}));  // the second delay takes its own two frames
}

TEST_F(Tasks, KillBreakAndManualMode) {
    auto m = HiveTaskManager::Do(false);
    m->SetUpdateMode(UpdateMode::Manual);
    m->Task([&] {
         mark("stuck");
         return false;
     })
        .InstantTask([&] { mark("next"); })
        .InstantTask([&] { mark("last"); });
    EXPECT_EQ(HiveTaskManager::Scenario().ManagerCount(), 0u);
    run(2);
    EXPECT_TRUE(trace.empty());  // nobody drives a manual manager but its owner
    m->Execute();
    m->Break();  // abandon the stuck step
    m->Execute();
    EXPECT_EQ(trace, (V{"2:stuck", "2:next"}));
    m->Kill();
    EXPECT_FALSE(m->IsStarted());
    EXPECT_EQ(m->TaskCount(), 0);
    m->Execute();
    EXPECT_EQ(trace.size(), 2u);

    // Switching a started manager to Auto hands it to the scenario.
    auto n = HiveTaskManager::Do(false);
    n->SetUpdateMode(UpdateMode::Manual).InstantTask([&] { mark("auto"); });
    n->SetUpdateMode(UpdateMode::Auto);
    run(1);
    EXPECT_EQ(trace.back(), "3:auto");
}

TEST_F(Tasks, AStartedManagerLivesWithoutItsHandleAndRunsBeforeDelayedCalls) {
    HiveDelayed::Call(0, [&] { mark("delayed"); });  // the delayed-call scenario exists first
    HiveTaskManager::Do(false)->InstantTask([&] { mark("task"); });
    run(1);
    EXPECT_EQ(trace, (V{"1:task", "1:delayed"}));
    run(2);
    EXPECT_EQ(HiveTaskManager::Scenario().ManagerCount(), 0u);
}

TEST_F(Tasks, TheFirstManagerOfARunStartedFromADelayedCallRuns) {
    // The task-manager scenario is created while the root walks (inside a delayed call's action)
    // and joins after the walk; the manager it was given must still be driven.
    HiveDelayed::Call(0, [&] { HiveTaskManager::Do(false)->InstantTask([&] { mark("task"); }); });
    run(3);
    EXPECT_EQ(trace, (V{"2:task"}));
    EXPECT_EQ(HiveTaskManager::Scenario().ManagerCount(), 0u);  // finished and left
}

TEST_F(Tasks, AStepThatBreaksOrKillsItsOwnManagerFinishesSafely) {
    auto m = HiveTaskManager::Do(false);
    std::string captured = "still here";  // a capture that must outlive the action's own run
    m->Task([&, captured] {
         m->Break();
         mark(captured);
         return false;
     })
        .InstantTask([&, captured] {
            m->Kill();
            mark(captured);
        })
        .InstantTask([&] { mark("never"); });
    run(3);
    EXPECT_EQ(trace, (V{"1:still here", "2:still here"}));
    EXPECT_FALSE(m->IsStarted());
}
