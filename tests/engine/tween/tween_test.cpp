// Getter/setter tweens: start values, from and relative, delay, loops, time scale, kill with and
// without completing, targets that die, handles that outlive their tween.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/tween/tweens.h"

using namespace anvil;

namespace {

// Exercises single tweens through their whole life, from reading the start value to handles that
// outlive the tween. The fixture owns an engine and one float; floatTo tweens that float, and
// steps advances the engine by quarter seconds, so expected values follow from counting steps.
// Most tests pick a linear ease to keep that arithmetic plain. Others record callback names or
// counters to check order, and give tweens a target to check what happens when it is killed or
// destroyed.
class TweenTest : public ::testing::Test {
protected:
    Engine engine;
    float value = 0;
    Tween floatTo(float end, float duration) {
        return tween::to<float>([this] { return value; }, [this](float v) { value = v; }, end, duration);
    }
    void steps(int n, float dt = 0.25f) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
};

TEST_F(TweenTest, ToFromAndRelativeStartWhereExpected) {
    struct Case {
        const char* name;
        float start, end;
        bool relative, from;
        // Values after 0.5 s, after 1 s and right after building. For the relative from case, 2 +
        // 6 = 8 is shown at once, and the tween returns to 2 by way of 5.
        float atHalf, atEnd, atCreation;
    };
    const Case cases[] = {
        {"to", 2, 6, false, false, 4, 6, 2},
        {"relative", 2, 6, true, false, 5, 8, 2},
        {"from", 2, 6, false, true, 4, 2, 6},
        {"relative from", 2, 6, true, true, 5, 2, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        value = c.start;
        Tween t = floatTo(c.end, 1).setEase(Ease::Linear).setRelative(c.relative);
        // from() writes its value immediately, so the relative flag has to be set before it.
        if (c.from) t.from();
        EXPECT_FLOAT_EQ(value, c.atCreation);
        steps(2);
        EXPECT_FLOAT_EQ(value, c.atHalf);
        steps(2);
        EXPECT_FLOAT_EQ(value, c.atEnd);
        EXPECT_FALSE(t.active());
    }
}

TEST_F(TweenTest, FromAGivenValueJumpsThereAtOnce) {
    value = 5;
    floatTo(0, 1).setEase(Ease::Linear).from(1.0f);  // end is replaced by the current value
    EXPECT_FLOAT_EQ(value, 1);
    steps(2);
    // The tween now runs from 1 to 5, and its midpoint is 3.
    EXPECT_FLOAT_EQ(value, 3);
    steps(2);
    EXPECT_FLOAT_EQ(value, 5);
}

TEST_F(TweenTest, StartValueIsReadWhenTheDelayEnds) {
    value = 0;
    Tween t = floatTo(10, 1).setEase(Ease::Linear).setDelay(0.5f);
    steps(1);
    value = 4;  // changed during the delay: the tween starts from here
    steps(1);
    EXPECT_FLOAT_EQ(value, 4);
    steps(2);
    // From 4 to 10, halfway. A start value read at creation would give 5.
    EXPECT_FLOAT_EQ(value, 7);
    // The delay is not part of the elapsed time.
    EXPECT_FLOAT_EQ(t.elapsed(), 0.5f);
    steps(2);
    EXPECT_FLOAT_EQ(value, 10);
}

TEST_F(TweenTest, DefaultEaseIsOutQuad) {
    floatTo(1, 1);
    steps(2);
    // Out quad at one half: 1 - 0.5 x 0.5 = 0.75.
    EXPECT_FLOAT_EQ(value, 0.75f);
}

TEST_F(TweenTest, CurveEase) {
    // The curve rises to 1 at the middle and falls back to 0, and the tween has to end where the
    // curve ends, not at the end value of 10.
    floatTo(10, 1).setEase(AnimationCurve({{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}}));
    steps(2);
    EXPECT_FLOAT_EQ(value, 10);
    steps(2);
    EXPECT_FLOAT_EQ(value, 0);
}

TEST_F(TweenTest, CreatedDuringAFrameStartsAdvancingNextFrame) {
    // Created inside onUpdate of frame 1: frame 1's tween slot leaves it alone.
    auto& obj = engine.createObject("o");
    struct Maker : Component {
        ANVIL_COMPONENT(Maker)
    public:
        float* v = nullptr;
        bool made = false;

    protected:
        void onUpdate() override {
            // One tween is enough; without the flag a new one would start in each frame and
            // compete for the same float.
            if (made) return;
            made = true;
            tween::to<float>([this] { return *v; }, [this](float x) { *v = x; }, 1.0f, 1.0f)
                .setEase(Ease::Linear);
        }
    };
    // The pointer is set before the first step, because the tween's getter and setter dereference
    // it.
    obj.addComponent<Maker>().v = &value;
    steps(1);
    EXPECT_FLOAT_EQ(value, 0);
    steps(1);
    EXPECT_FLOAT_EQ(value, 0.25f);
}

TEST_F(TweenTest, FrameOrderIsHooksThenRoutinesThenTweensThenAfterFrameHooks) {
    std::vector<std::string> order;
    struct Recorder : Component {
        ANVIL_COMPONENT(Recorder)
    public:
        std::vector<std::string>* order = nullptr;
        Routine everyFrame() {
            // The routine does not end by itself; it waits first, so it writes nothing until a
            // frame resumes it.
            for (;;) {
                co_await Wait::NextFrame();
                order->push_back("routine");
            }
        }

    protected:
        void onUpdate() override { order->push_back("update"); }
        void onLateUpdate() override { order->push_back("late"); }
    };
    auto& r = engine.createObject("r").addComponent<Recorder>();
    // Both hooks and the routine write through this pointer, so it must be set before the engine
    // steps.
    r.order = &order;
    r.startRoutine(r.everyFrame());
    // Ten seconds is far longer than the test, so the tween updates in both frames.
    floatTo(1, 10).onUpdate([&] { order.push_back("tween"); });
    steps(2);
    const std::vector<std::string> frame = {"update", "routine", "tween", "late"};
    // Four entries for each of two frames. The assertion also keeps the iterator arithmetic below
    // within the vector.
    ASSERT_EQ(order.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4), frame);
    EXPECT_EQ(std::vector<std::string>(order.begin() + 4, order.end()), frame);
}

TEST_F(TweenTest, KillWithAndWithoutCompleting) {
    std::vector<std::string> calls;
    Tween a =
        floatTo(8, 1).setEase(Ease::Linear).onComplete([&] { calls.push_back("a complete"); }).onKill([&] {
            calls.push_back("a kill");
        });
    steps(2);
    a.kill();
    EXPECT_FLOAT_EQ(value, 4);  // stays where it stood
    EXPECT_FALSE(a.active());
    steps(4);
    EXPECT_FLOAT_EQ(value, 4);

    Tween b = floatTo(0, 1).onComplete([&] { calls.push_back("b complete"); }).onKill([&] {
        calls.push_back("b kill");
    });
    steps(1);
    // Killing with completion first moves the value to its end, then reports the completion, and
    // the kill last.
    b.kill(true);
    EXPECT_FLOAT_EQ(value, 0);  // jumped to its end
    EXPECT_EQ(calls, (std::vector<std::string>{"a kill", "b complete", "b kill"}));

    // Killing again, or through a stale handle, does nothing.
    b.kill(true);
    a.complete();
    EXPECT_EQ(calls.size(), 3u);

    // Asking a killed tween to complete from its own onKill does not complete it.
    Tween c = floatTo(9, 1).onComplete([&] { calls.push_back("c complete"); });
    // c logs nothing but its completion, so an unchanged count of 3 proves that the call from the
    // kill handler had no effect.
    c.onKill([&] { c.complete(); });
    steps(1);
    c.kill();
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_FALSE(c.active());
}

TEST_F(TweenTest, CallbackOrderOverALife) {
    std::vector<std::string> calls;
    int updates = 0;
    floatTo(1, 0.5f)
        .setLoops(2)
        .onStart([&] { calls.push_back("start"); })
        .onUpdate([&] { ++updates; })
        .onStepComplete([&] { calls.push_back("step"); })
        .onComplete([&] { calls.push_back("complete"); })
        .onKill([&] { calls.push_back("kill"); });
    // Two loops of 0.5 s take four steps; the last two steps must add neither updates nor
    // callbacks.
    steps(6);
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "step", "step", "complete", "kill"}));
    EXPECT_EQ(updates, 4);
}

TEST_F(TweenTest, LoopsRestartYoyoAndEndless) {
    struct Case {
        const char* name;
        int loops;
        LoopType type;
        std::vector<float> expected;  // after each 0.25 s step
    };
    // Each loop lasts two steps. A yoyo of two loops ends at its start and one of three at its
    // end, and the trailing entries check that a finished tween holds its value.
    const Case cases[] = {
        // At a loop boundary a restart loop already shows its next start.
        {"restart", 2, LoopType::Restart, {0.5f, 0, 0.5f, 1, 1}},
        {"yoyo", 2, LoopType::Yoyo, {0.5f, 1, 0.5f, 0, 0}},
        {"yoyo three", 3, LoopType::Yoyo, {0.5f, 1, 0.5f, 0, 0.5f, 1, 1}},
        {"endless yoyo", -1, LoopType::Yoyo, {0.5f, 1, 0.5f, 0, 0.5f, 1, 0.5f, 0, 0.5f}},
        {"zero plays once", 0, LoopType::Restart, {0.5f, 1, 1, 1}},
    };
    auto& target = engine.createObject("target");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        value = 0;
        Tween t = floatTo(1, 0.5f).setEase(Ease::Linear).setLoops(c.loops, c.type).setTarget(target);
        for (float e : c.expected) {
            steps(1);
            EXPECT_NEAR(value, e, 1e-5f);
        }
        EXPECT_EQ(t.active(), c.loops < 0);
        // A finished tween lets go of its target; only the endless one still holds it.
        EXPECT_EQ(tween::countOf(&target), c.loops < 0 ? 1 : 0);
        // The endless tween would otherwise go on writing value during the next case.
        t.kill();
    }
}

TEST_F(TweenTest, ALongFrameOverCountlessTinyLoopsIsBounded) {
    // The local counter hides the fixture's steps function, which is why this test calls
    // engine.step directly.
    int steps = 0, seqSteps = 0;
    Tween t = floatTo(1, 1e-6f).setLoops(-1).onStepComplete([&] { ++steps; });
    Sequence s = tween::sequence();
    s.append(floatTo(2, 1e-6f)).setLoops(-1).onStepComplete([&] { ++seqSteps; });
    // 1000 s over loops of a millionth of a second would be a thousand million loops in one frame.
    // The limits below show that the work per frame is capped while the tweens stay alive.
    engine.step(1000);
    EXPECT_TRUE(t.active());
    EXPECT_GT(steps, 0);
    EXPECT_LE(steps, 64);
    EXPECT_GT(seqSteps, 0);
    EXPECT_LE(seqSteps, 65);
}

TEST_F(TweenTest, CompletingAnEndlessTweenEndsItsCurrentLoop) {
    bool completed = false;
    Tween t = floatTo(1, 1).setEase(Ease::Linear).setLoops(-1, LoopType::Yoyo).onComplete([&] {
        completed = true;
    });
    // The second loop runs from 1 to 0, so completing here must leave 0, the end of that loop.
    steps(5);  // 1.25 s: second loop, going back
    t.complete();
    EXPECT_TRUE(completed);
    EXPECT_FLOAT_EQ(value, 0);
}

TEST_F(TweenTest, ScaledTimeUnlessToldOtherwise) {
    float other = 0;
    floatTo(1, 1).setEase(Ease::Linear);
    tween::to<float>([&] { return other; }, [&](float v) { other = v; }, 1.0f, 1.0f)
        .setEase(Ease::Linear)
        .setIgnoreTimeScale();
    engine.time().setTimeScale(0.5f);
    // Half a second of real time is a quarter of a second at half speed; the tween that ignores
    // the scale sees the full half.
    steps(2);
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_FLOAT_EQ(other, 0.5f);
    engine.time().setTimeScale(0);
    // At scale 0 the first tween stands still, while the other one finishes its second.
    steps(2);
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_FLOAT_EQ(other, 1);
}

TEST_F(TweenTest, PauseHoldsTheTween) {
    Tween t = floatTo(1, 1).setEase(Ease::Linear);
    steps(1);
    t.pause();
    EXPECT_FALSE(t.isPlaying());
    // The second spent paused does not count, so one step after play() brings the value to 0.5 and
    // not to its end.
    steps(4);
    EXPECT_FLOAT_EQ(value, 0.25f);
    t.play();
    steps(1);
    EXPECT_FLOAT_EQ(value, 0.5f);
}

// A component that holds the tweened float itself, so destroying its object takes away the memory
// the tween writes to.
struct Holder : Component {
    ANVIL_COMPONENT(Holder)
public:
    float v = 0;
};

TEST_F(TweenTest, DestroyedTargetStopsTheTweenSilently) {
    auto& obj = engine.createObject("o");
    auto& h = obj.addComponent<Holder>();
    int touched = 0, calls = 0;
    // The lambdas keep a bare pointer that says nothing about the lifetime of the component. What
    // stops the tween in time is setTarget further down.
    Holder* raw = &h;
    Tween t = tween::to<float>([raw] { return raw->v; },
                               [raw, &touched](float x) {
                                   raw->v = x;
                                   ++touched;
                               },
                               1.0f, 1.0f)
                  .setTarget(h)
                  .onComplete([&] { ++calls; })
                  .onKill([&] { ++calls; });
    steps(1);
    EXPECT_EQ(touched, 1);
    engine.destroy(obj);
    steps(1);  // destroyed at the end of this frame
    // Taken after the frame in which the object dies, since the tween may still have run during
    // it.
    const int before = touched;
    steps(6);
    EXPECT_EQ(touched, before);
    // A dead target ends the tween without a completion or a kill callback, as either could reach
    // for the object.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(t.active());
}

TEST_F(TweenTest, KillAllOfATargetLeavesOthers) {
    auto& a = engine.createObject("a");
    auto& b = engine.createObject("b");
    float va = 0, vb = 0, vc = 0;
    auto make = [&](float& v) {
        return tween::to<float>([&v] { return v; }, [&v](float x) { v = x; }, 1.0f, 1.0f);
    };
    make(va).setTarget(a.transform());
    make(vc).setTarget(a);
    make(vb).setTarget(b.transform());
    // Counting by the transform leaves out the tween whose target is the object itself.
    EXPECT_EQ(tween::countOf(&a.transform()), 1);
    // Killed before the first step, both values must stay at 0.
    EXPECT_EQ(tween::killAll(a), 2);  // the object and its transform
    steps(2);
    EXPECT_FLOAT_EQ(va, 0);
    EXPECT_FLOAT_EQ(vc, 0);
    EXPECT_GT(vb, 0);
    EXPECT_EQ(tween::killAll(b.transform(), true), 1);
    EXPECT_FLOAT_EQ(vb, 1);

    // Completing a chain whose completions start the next tween on the same target ends: the
    // tween started by the completion is new and lives on.
    float breath = 0;
    // The two functions start each other, so both must be declared before either is assigned, and
    // they are captured by reference.
    std::function<void()> up, down;
    up = [&] { make(breath).setTarget(b).onComplete([&] { down(); }); };
    down = [&] { make(breath).setTarget(b).onComplete([&] { up(); }); };
    up();
    steps(1);
    // Were the newly started tween completed as well, up and down would call each other without
    // end.
    EXPECT_EQ(tween::killAll(b, true), 1);
    EXPECT_EQ(tween::countOf(&b), 1);
}

TEST_F(TweenTest, HandlesStaySafeAfterTheEndAndAfterReuse) {
    Tween old = floatTo(1, 0.25f);
    steps(2);
    EXPECT_FALSE(old.active());
    // The freed record is reused by a new tween: the old handle must not reach it.
    float other = 0;
    Tween fresh = tween::to<float>([&] { return other; }, [&](float v) { other = v; }, 1.0f, 1.0f);
    old.kill();
    // Setters through a stale handle must be ignored too: the delay of the new tween stays 0.
    old.setDelay(5);
    EXPECT_TRUE(fresh.active());
    EXPECT_FLOAT_EQ(fresh.delay(), 0);
    steps(1);
    EXPECT_GT(other, 0);
    // And a handle outliving its engine reads as inactive.
    Tween survivor;
    {
        Engine second;
        float x = 0;
        // x and the engine are gone when the block ends, so the handle must not lead back to this
        // tween.
        survivor = tween::to<float>([&] { return x; }, [&](float v) { x = v; }, 1.0f, 1.0f);
        EXPECT_TRUE(survivor.active());
    }
    EXPECT_FALSE(survivor.active());
    // Even a kill that asks for completion must do nothing here, because the setter would write to
    // a variable out of scope.
    survivor.kill(true);
}

TEST_F(TweenTest, CallbacksMayKillAndStartTweens) {
    float second = 0;
    // Declared outside the callback so that the handle is still there to check after the
    // completion has run.
    Tween chained;
    Tween first = floatTo(1, 0.25f).onComplete([&] {
        chained = tween::to<float>([&] { return second; }, [&](float v) { second = v; }, 2.0f, 0.5f)
                      .setEase(Ease::Linear);
    });
    Tween self = floatTo(5, 1);
    // The tween ends itself in the middle of its own update, so the update has to cope with its
    // tween being gone when the callback returns.
    self.onUpdate([&] { self.kill(); });
    steps(1);
    EXPECT_FALSE(self.active());
    EXPECT_TRUE(chained.active());
    EXPECT_FLOAT_EQ(second, 0);  // starts advancing the frame after it was made
    steps(1);
    // A quarter of a second into a half-second tween towards 2.
    EXPECT_FLOAT_EQ(second, 1);
}

TEST_F(TweenTest, ValueTypes) {
    Vec3 v3(0.0f);
    Color c = Color::black();
    int n = 0;
    Quat q = math::identity();
    tween::to<Vec3>([&] { return v3; }, [&](Vec3 x) { v3 = x; }, Vec3(2, 4, -6), 1).setEase(Ease::Linear);
    tween::to<Color>([&] { return c; }, [&](Color x) { c = x; }, Color(1, 1, 1, 0), 1).setEase(Ease::Linear);
    tween::to<int>([&] { return n; }, [&](int x) { n = x; }, 1001, 1).setEase(Ease::Linear);
    tween::toEuler([&] { return q; }, [&](Quat x) { q = x; }, Vec3(0, 270, 0), 1).setEase(Ease::Linear);
    steps(2);
    EXPECT_FLOAT_EQ(v3.y, 2);
    EXPECT_FLOAT_EQ(c.r, 0.5f);
    // Black starts opaque, so alpha falls from 1 to 0 while the other channels rise.
    EXPECT_FLOAT_EQ(c.a, 0.5f);
    EXPECT_EQ(n, 501);  // 500.5 rounds away from zero
    // 270 the shortest way is -90: halfway is -45 (315).
    EXPECT_NEAR(math::toEuler(q).y, 315, 1e-3f);
    steps(2);
    EXPECT_EQ(n, 1001);
    EXPECT_NEAR(math::toEuler(q).y, 270, 1e-3f);
}

TEST_F(TweenTest, EulerBeyond360TakesTheLongWay) {
    Quat q = math::identity();
    std::vector<float> ys;
    // A full turn ends in the orientation it started from, so the shortest way would not move at
    // all; 180 at the midpoint proves the turn is made.
    tween::toEuler([&] { return q; }, [&](Quat x) { q = x; }, Vec3(0, 360, 0), 1, RotateMode::FastBeyond360)
        .setEase(Ease::Linear);
    steps(2);
    EXPECT_NEAR(math::toEuler(q).y, 180, 1e-3f);
}

TEST_F(TweenTest, ZeroDurationAndDelayedCall) {
    // Without a duration the value is at its end after the first step, with no division by zero on
    // the way.
    floatTo(3, 0);
    int called = 0;
    tween::delayedCall(0.5f, [&] { ++called; });
    steps(1);
    EXPECT_FLOAT_EQ(value, 3);
    EXPECT_EQ(called, 0);
    steps(1);
    EXPECT_EQ(called, 1);
    // Two more steps show that the delayed call is made once and does not repeat.
    steps(2);
    EXPECT_EQ(called, 1);
}

TEST_F(TweenTest, PoolReusesRecords) {
    auto& m = TweenModule::of(engine);
    for (int round = 0; round < 5; ++round) {
        // Ten tweens live at once and end within the first step of the round. Fifty are made in
        // all, yet the capacity must stay at ten, so later rounds have to take over the freed
        // records.
        for (int i = 0; i < 10; ++i) floatTo(1, 0.25f);
        steps(2);
    }
    EXPECT_EQ(m.activeCount(), 0u);
    EXPECT_LE(m.capacity(), 10u);
}

}  // namespace
