// Sequences: timing of append, join, insert, intervals and callbacks; loops; kills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/tween/tweens.h"

using namespace anvil;

namespace {

// Drives sequences frame by frame and compares the tweened variables and a log of callback names
// with the expected timeline. lin builds a linear tween over a plain float, so each value tells
// directly how far its step has come, and steps moves the engine in quarter seconds. The tests
// build a sequence first and then advance it, covering placement, long frames, loops, killing and
// completing, children that die, and tweens that are refused. Callbacks append to log, so its
// order is the order in which they ran.
class SequenceTest : public ::testing::Test {
protected:
    Engine engine;
    float x = 0, y = 0;
    std::vector<std::string> log;
    Tween lin(float& v, float end, float duration) {
        return tween::to<float>([&v] { return v; }, [&v](float n) { v = n; }, end, duration)
            .setEase(Ease::Linear);
    }
    void steps(int n, float dt = 0.25f) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
};

TEST_F(SequenceTest, TimingOfAppendJoinInsertAndCallbacks) {
    float z = 0;
    Sequence s = tween::sequence();
    // append starts at the current end, and join starts together with the tween appended before
    // it. The insert does not move the end, so the interval runs from 1.5 to 2 and the total is 2.
    s.append(lin(x, 1, 1))                // 0 .. 1
        .join(lin(y, 1, 0.5f))            // 0 .. 0.5
        .append(lin(x, 3, 0.5f))          // 1 .. 1.5, starting where the first x tween ended
        .insert(0.25f, lin(z, 1, 0.25f))  // 0.25 .. 0.5
        .appendInterval(0.5f)             // .. 2
        .appendCallback([&] { log.push_back("end cb"); })
        .insertCallback(0.75f, [&] { log.push_back("0.75 cb"); });
    s.onComplete([&] { log.push_back("complete"); });
    EXPECT_FLOAT_EQ(s.duration(), 2);

    steps(1);  // 0.25
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_FLOAT_EQ(y, 0.5f);
    // z begins at exactly this moment, so it still shows its start value.
    EXPECT_FLOAT_EQ(z, 0);
    steps(1);  // 0.5
    EXPECT_FLOAT_EQ(y, 1);
    EXPECT_FLOAT_EQ(z, 1);
    EXPECT_TRUE(log.empty());
    steps(1);  // 0.75
    EXPECT_EQ(log, (std::vector<std::string>{"0.75 cb"}));
    steps(1);  // 1.0
    EXPECT_FLOAT_EQ(x, 1);
    steps(1);  // 1.25
    // Halfway through the second x tween, from 1 to 3. Had it read its start value when it was
    // built, it would run from 0 and show 1.5.
    EXPECT_FLOAT_EQ(x, 2);
    steps(1);  // 1.5
    EXPECT_FLOAT_EQ(x, 3);
    steps(1);  // 1.75: in the interval
    EXPECT_TRUE(s.active());
    EXPECT_EQ(log.size(), 1u);
    steps(1);  // 2.0
    // The callback at the very end shares its time with the completion and has to run before it.
    EXPECT_EQ(log, (std::vector<std::string>{"0.75 cb", "end cb", "complete"}));
    EXPECT_FALSE(s.active());
}

TEST_F(SequenceTest, ALongFrameStillRunsEveryStepInOrder) {
    Sequence s = tween::sequence();
    s.append(lin(x, 1, 0.5f).onComplete([&] { log.push_back("a"); }))
        .appendCallback([&] { log.push_back("cb"); })
        .append(lin(x, 5, 0.5f).onComplete([&] { log.push_back("b"); }))
        .onComplete([&] { log.push_back("done"); });
    // One frame of 3 s covers the whole 1 s sequence, so both tweens and the callback between them
    // must be worked through in order, not skipped to the end.
    engine.step(3);
    EXPECT_FLOAT_EQ(x, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "cb", "b", "done"}));
}

TEST_F(SequenceTest, RestartLoopsRewindAndRepeatCallbacks) {
    int atStart = 0, atHalf = 0;
    Sequence s = tween::sequence();
    s.insertCallback(0, [&] { ++atStart; })
        .append(lin(x, 1, 0.5f))
        .appendCallback([&] { ++atHalf; })
        .append(lin(x, 0.0f, 0.5f));
    s.setLoops(2);
    steps(1);
    EXPECT_EQ(atStart, 1);
    EXPECT_FLOAT_EQ(x, 0.5f);
    // At 1.0 the first loop ends and the second begins within the same frame, so the callback at
    // time 0 has already run again.
    steps(3);  // 1.0: end of the first loop, start of the second
    EXPECT_EQ(atHalf, 1);
    EXPECT_EQ(atStart, 2);
    steps(1);
    EXPECT_FLOAT_EQ(x, 0.5f);
    steps(3);
    EXPECT_EQ(atHalf, 2);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FALSE(s.active());
}

TEST_F(SequenceTest, YoyoPlaysBackwards) {
    Sequence s = tween::sequence();
    // The way back undoes the steps in reverse order: y falls from 1.0 to 1.5 s, and x after that
    // until 2.0 s.
    s.append(lin(x, 1, 0.5f)).append(lin(y, 1, 0.5f)).setLoops(2, LoopType::Yoyo);
    steps(4);
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(y, 1);
    steps(1);
    EXPECT_FLOAT_EQ(y, 0.5f);
    EXPECT_FLOAT_EQ(x, 1);
    // At 1.75 s y is back at its start and x is halfway down.
    steps(2);
    EXPECT_FLOAT_EQ(y, 0);
    EXPECT_FLOAT_EQ(x, 0.5f);
    steps(1);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FALSE(s.active());
}

TEST_F(SequenceTest, KillingTheSequenceEndsItsTweens) {
    Tween child = lin(x, 1, 1).onComplete([&] { log.push_back("child"); });
    Sequence s = tween::sequence();
    s.append(child).appendCallback([&] { log.push_back("cb"); }).onComplete([&] { log.push_back("seq"); });
    steps(1);
    // A plain kill completes nothing: x stays at the quarter it had reached, and neither the
    // child's nor the sequence's callbacks run.
    s.kill();
    EXPECT_FALSE(child.active());
    steps(8);
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_TRUE(log.empty());

    // Completing runs what is left, in order.
    Sequence t = tween::sequence();
    t.append(lin(y, 2, 1).onComplete([&] { log.push_back("child"); }))
        .appendCallback([&] { log.push_back("cb"); })
        .onComplete([&] { log.push_back("seq"); });
    steps(1);
    // Three quarters of the tween are still to come; completing must bring y to 2 and fire the
    // callbacks just as normal play would.
    t.complete();
    EXPECT_FLOAT_EQ(y, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"child", "cb", "seq"}));
}

TEST_F(SequenceTest, CompletingFromItsOwnCallbacksRunsTheRestOnce) {
    int early = 0, late = 0, done = 0;
    Sequence s = tween::sequence();
    s.insertCallback(0.25f,
                     [&] {
                         ++early;
                         // complete() is called while the sequence is still running its own
                         // callbacks. The callback at 0.75 must then run once, and this one must
                         // not run again.
                         s.complete();
                     })
        .append(lin(x, 1, 1))
        .insertCallback(0.75f, [&] { ++late; })
        .onComplete([&] { ++done; });
    Sequence t = tween::sequence();
    t.append(lin(y, 1, 1).onUpdate([&] {
         // y passes 0.4 on the second step, at 0.5. Completing moves y to 1, where the condition
         // still holds, so a repeated call must not finish the sequence twice.
         if (y > 0.4f) t.complete();
     }))
        .appendCallback([&] { ++late; })
        .onComplete([&] { ++done; });
    steps(2);
    EXPECT_EQ(early, 1);
    // One late callback from each sequence; a higher count would mean that a step was run twice.
    EXPECT_EQ(late, 2);
    EXPECT_EQ(done, 2);
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(y, 1);
    EXPECT_FALSE(s.active());
    EXPECT_FALSE(t.active());
}

TEST_F(SequenceTest, KilledOrOrphanedChildrenAreLeftAlone) {
    auto& obj = engine.createObject("o");
    Sequence s = tween::sequence();
    s.append(lin(x, 1, 1).setTarget(obj.transform())).join(lin(y, 1, 1));
    steps(1);
    // Only the x tween has the transform as its target, so the count is 1 and y plays on within
    // the same sequence.
    EXPECT_EQ(tween::killAll(obj.transform()), 1);
    steps(1);
    EXPECT_FLOAT_EQ(x, 0.25f);  // the sequence no longer drives it
    EXPECT_FLOAT_EQ(y, 0.5f);
    EXPECT_TRUE(s.active());
}

TEST_F(SequenceTest, AFromTweenJoinsAndPlaysWhenItsTurnComes) {
    x = 5;
    y = 0;
    Sequence s = tween::sequence();
    // from(1.0f) replaces the end of 0 by the current value, 5. The jump to 1 happens while
    // building, long before the tween's turn at 0.5 s.
    s.append(lin(y, 1, 0.5f)).append(lin(x, 0, 1).from(1.0f));  // x shows 1 at once, plays 1 -> 5
    EXPECT_FLOAT_EQ(s.duration(), 1.5f);
    EXPECT_FLOAT_EQ(x, 1);
    steps(2);
    EXPECT_FLOAT_EQ(y, 1);
    EXPECT_FLOAT_EQ(x, 1);
    steps(2);
    // At 1.0 s the x tween is halfway from 1 to 5.
    EXPECT_FLOAT_EQ(x, 3);
    steps(2);
    EXPECT_FLOAT_EQ(x, 5);
    EXPECT_FALSE(s.active());
}

TEST_F(SequenceTest, ATargetDyingBeforeItsStepEndsTheSequenceSilently) {
    auto& obj = engine.createObject("o");
    int calls = 0;
    Sequence s = tween::sequence();
    s.append(lin(x, 1, 1).setTarget(obj.transform()))
        .append(lin(y, 1, 1).setTarget(obj))
        .appendCallback([&] { ++calls; })  // would reach for the dead object
        .onComplete([&] { ++calls; })
        .onKill([&] { ++calls; });
    steps(2);
    engine.destroy(obj);
    steps(8);
    EXPECT_FALSE(s.active());
    // Neither the pending callback, the completion nor the kill handler may run once a target is
    // gone.
    EXPECT_EQ(calls, 0);
    EXPECT_FLOAT_EQ(y, 0);  // never driven

    // A target that dies after its own step is over leaves the rest of the sequence running.
    auto& early = engine.createObject("early");
    x = y = 0;
    bool completed = false;
    Sequence t = tween::sequence();
    t.append(lin(x, 1, 0.5f).setTarget(early)).append(lin(y, 1, 1)).onComplete([&] { completed = true; });
    steps(3);
    // At 0.75 s the tween on early, which ended at 0.5 s, no longer matters; y runs from 0.5 to
    // 1.5 s.
    engine.destroy(early);
    steps(4);
    EXPECT_TRUE(completed);
    EXPECT_FLOAT_EQ(y, 1);
}

TEST_F(SequenceTest, RejectsTweensThatCannotJoin) {
    ScopedLogCapture capture;
    Tween started = lin(x, 1, 1);
    steps(1);  // started: may not join any more
    Sequence s = tween::sequence();
    s.append(started);
    EXPECT_FLOAT_EQ(s.duration(), 0);
    Sequence inner = tween::sequence();
    inner.append(lin(y, 1, 0.5f));
    s.append(inner);
    Sequence other = tween::sequence();
    other.append(inner);  // already in s
    inner.append(s);      // would contain itself
    EXPECT_FLOAT_EQ(s.duration(), 0.5f);
    EXPECT_FLOAT_EQ(other.duration(), 0);
    // The three are started into s, inner into other, and s into inner.
    EXPECT_EQ(capture.sink().count(LogLevel::Warning), 3u);  // each refusal is named
    // inner advances through s alone: a quarter of a second into its half-second tween gives 0.5.
    steps(1);
    EXPECT_FLOAT_EQ(y, 0.5f);
}

}  // namespace
