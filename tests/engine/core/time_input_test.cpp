// Tests of the clock (scaled, unscaled, fixed steps) and of pointer input.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/engine.h"

using namespace anvil;

namespace {
struct StepCounter : Component {
    ANVIL_COMPONENT(StepCounter)
public:
    int steps = 0;

protected:
    void onFixedUpdate() override { ++steps; }
};
}  // namespace

TEST(Time, FixedStepsPerFrame) {
    struct Case {
        float frame;
        int frames;
        std::vector<int> firstSteps;  // steps in each of the first frames
        int total;
    };
    const Case cases[] = {
        {1.0f / 120, 120, {0, 0, 1, 0, 1, 0}, 50},
        {1.0f / 60, 60, {0, 1, 1, 1, 1, 1, 0}, 50},
        {1.0f / 10, 10, {5, 5, 5}, 50},
    };
    for (const Case& c : cases) {
        Engine engine;
        auto& counter = engine.createObject("c").addComponent<StepCounter>();
        std::vector<int> per;
        int last = 0;
        for (int i = 0; i < c.frames; ++i) {
            engine.step(c.frame);
            per.push_back(counter.steps - last);
            last = counter.steps;
        }
        per.resize(c.firstSteps.size());
        EXPECT_EQ(per, c.firstSteps) << "frame " << c.frame;
        EXPECT_NEAR(counter.steps, c.total, 1) << "frame " << c.frame;
    }
}

TEST(Time, LongFrameIsBoundedAndClockAdvances) {
    Engine engine;
    auto& counter = engine.createObject("c").addComponent<StepCounter>();
    engine.step(5.0f);
    EXPECT_EQ(counter.steps, engine.time().maxFixedStepsPerFrame());
    engine.step(0.02f);
    EXPECT_EQ(counter.steps, engine.time().maxFixedStepsPerFrame() + 1);  // no backlog carried over
    engine.time().setTimeScale(0.5f);
    engine.step(0.1f);
    EXPECT_FLOAT_EQ(engine.time().deltaTime(), 0.05f);
    EXPECT_FLOAT_EQ(engine.time().unscaledDeltaTime(), 0.1f);
    EXPECT_EQ(engine.time().frameCount(), 3u);
    EXPECT_NEAR(engine.time().time(), 5.07, 1e-5);
    // A broken frame time (NaN from a bad clock, a negative difference) counts as no time at all.
    engine.time().setTimeScale(std::nanf(""));
    EXPECT_EQ(engine.time().timeScale(), 0.0f);
    engine.time().setTimeScale(1);
    engine.step(std::nanf(""));
    engine.step(-1.0f);
    engine.step(0.02f);
    EXPECT_NEAR(engine.time().time(), 5.09, 1e-5);
    EXPECT_NEAR(engine.time().unscaledTime(), 5.14, 1e-5);
    EXPECT_EQ(counter.steps, engine.time().maxFixedStepsPerFrame() + 4);
}

TEST(Input, PressHoldReleaseAndTwoPointers) {
    Engine engine;
    Input& in = engine.input();
    in.pointerDown(kMousePointer, {10, 20});
    engine.step(0.01f);
    EXPECT_TRUE(in.primaryWentDown());
    EXPECT_TRUE(in.primaryHeld());
    EXPECT_EQ(in.primaryPosition(), Vec2(10, 20));
    in.pointerMove(kMousePointer, {15, 25});
    in.pointerDown(7, {100, 100});
    engine.step(0.01f);
    EXPECT_FALSE(in.primaryWentDown());
    EXPECT_EQ(in.pointer(kMousePointer)->delta, Vec2(5, 5));
    ASSERT_NE(in.pointer(7), nullptr);
    EXPECT_TRUE(in.pointer(7)->wentDown);
    EXPECT_EQ(in.touchCount(), 1);
    in.pointerUp(kMousePointer, {15, 25});
    engine.step(0.01f);
    EXPECT_TRUE(in.primaryWentUp());
    EXPECT_FALSE(in.primaryHeld());
    engine.step(0.01f);
    // The mouse is gone; the touch is now primary.
    EXPECT_EQ(in.primary()->id, 7);
    // A press and release inside one frame is still seen as both.
    in.pointerDown(3, {1, 1});
    in.pointerUp(3, {1, 1});
    engine.step(0.01f);
    EXPECT_TRUE(in.pointer(3)->wentDown);
    EXPECT_TRUE(in.pointer(3)->wentUp);
}
