// Tests of waiting routines: waits, stops and ownership.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"

using namespace anvil;

namespace {
struct Waiter : Component {
    ANVIL_COMPONENT(Waiter)
public:
    int stage = 0;
    std::uint64_t resumedAt = 0;
    bool flag = false;
    Routine waitSeconds(float s) {
        stage = 1;
        co_await Wait::Seconds(s);
        stage = 2;
        resumedAt = engine().time().frameCount();
    }
    Routine chain() {
        stage = 1;
        co_await Wait::NextFrame();
        stage = 2;
        co_await Wait::Until([this] { return flag; });
        stage = 3;
        co_await Wait::RealSeconds(0.05f);
        stage = 4;
    }
};
}  // namespace

TEST(Routines, SecondsResumeAtFirstFrameThatReachesTheWait) {
    struct Case {
        float frame;
        std::uint64_t expectedFrame;
    };
    for (Case c : {Case{1.0f / 60, 36}, Case{0.1f, 6}, Case{0.25f, 3}, Case{1.0f / 30, 18}}) {
        Engine engine;
        auto& w = engine.createObject("w").addComponent<Waiter>();
        w.startRoutine(w.waitSeconds(0.6f));
        EXPECT_EQ(w.stage, 1);  // ran at once up to its wait
        for (int i = 0; i < 100 && w.stage == 1; ++i) engine.step(c.frame);
        EXPECT_EQ(w.resumedAt, c.expectedFrame) << "frame time " << c.frame;
    }
}

TEST(Routines, TimeScaleZeroNeverResumesScaledWait) {
    Engine engine;
    auto& w = engine.createObject("w").addComponent<Waiter>();
    engine.time().setTimeScale(0);
    w.startRoutine(w.waitSeconds(0.6f));
    for (int i = 0; i < 500; ++i) engine.step(1.0f / 60);
    EXPECT_EQ(w.stage, 1);
    engine.time().setTimeScale(1);
    for (int i = 0; i < 40; ++i) engine.step(1.0f / 60);
    EXPECT_EQ(w.stage, 2);
}

TEST(Routines, NextFrameUntilAndRealSeconds) {
    Engine engine;
    auto& w = engine.createObject("w").addComponent<Waiter>();
    engine.time().setTimeScale(0);  // real seconds ignore the scale
    w.startRoutine(w.chain());
    EXPECT_EQ(w.stage, 1);
    engine.step(0.01f);
    EXPECT_EQ(w.stage, 2);
    engine.step(0.01f);
    EXPECT_EQ(w.stage, 2);
    w.flag = true;
    engine.step(0.01f);
    EXPECT_EQ(w.stage, 3);
    for (int i = 0; i < 4; ++i) engine.step(0.01f);
    EXPECT_EQ(w.stage, 3);
    engine.step(0.01f);
    EXPECT_EQ(w.stage, 4);
    EXPECT_EQ(engine.routineCount(), 0u);
}

TEST(Routines, AWaitBegunInAFrameIsFirstCheckedInTheNextFrame) {
    // Started from a frame hook, which runs before the routine slot of the same frame: even a wait
    // that is already over does not resume until the next frame's routine slot.
    struct Starter : Component {
        ANVIL_COMPONENT(Starter)
    public:
        std::vector<std::string> resumed;
        std::uint64_t frame() { return engine().time().frameCount(); }
        Routine untilTrue() {
            co_await Wait::Until([] { return true; });
            resumed.push_back("until@" + std::to_string(frame()));
        }
        Routine zeroSeconds() {
            co_await Wait::Seconds(0);
            resumed.push_back("seconds@" + std::to_string(frame()));
        }
        Routine nextFrame() {
            co_await Wait::NextFrame();
            resumed.push_back("next@" + std::to_string(frame()));
        }

    protected:
        void onUpdate() override {
            if (frame() != 1) return;
            startRoutine(untilTrue());
            startRoutine(zeroSeconds());
            startRoutine(nextFrame());
        }
    };
    Engine engine;
    auto& s = engine.createObject("s").addComponent<Starter>();
    engine.step(0.01f);
    EXPECT_TRUE(s.resumed.empty());
    engine.step(0.01f);
    EXPECT_EQ(s.resumed, (std::vector<std::string>{"until@2", "seconds@2", "next@2"}));
}

TEST(Routines, StopWithOwnerDeactivationAndDestruction) {
    Engine engine;
    auto& o = engine.createObject("w");
    auto& w = o.addComponent<Waiter>();
    auto id = w.startRoutine(w.waitSeconds(0.1f));
    EXPECT_TRUE(w.routineRunning(id));
    o.setActive(false);
    EXPECT_FALSE(engine.routineRunning(id));
    o.setActive(true);
    for (int i = 0; i < 20; ++i) engine.step(0.02f);
    EXPECT_EQ(w.stage, 1);  // stopped for good, not resumed on reactivation

    w.startRoutine(w.waitSeconds(0.1f));
    engine.destroy(o);
    engine.step(0.02f);
    EXPECT_EQ(engine.routineCount(), 0u);
    for (int i = 0; i < 20; ++i) engine.step(0.02f);  // nothing touches the dead owner
}

TEST(Routines, CannotStartOnInactiveObject) {
    Engine engine;
    auto& o = engine.createObject("w");
    auto& w = o.addComponent<Waiter>();
    o.setActive(false);
    EXPECT_FALSE(bool(w.startRoutine(w.waitSeconds(1))));
}

TEST(Routines, AThrowingRoutineIsLoggedWithItsOwnerAndEnds) {
    struct Thrower : Component {
        ANVIL_COMPONENT(Thrower)
    public:
        Routine failLater() {
            co_await Wait::NextFrame();
            throw std::runtime_error("fuse blew");
        }
    };
    ScopedLogCapture cap;
    Engine engine;
    auto& parent = engine.createObject("Level");
    auto& t = engine.createObject("Bomb", &parent.transform()).addComponent<Thrower>();
    auto id = t.startRoutine(t.failLater());
    engine.step(0.01f);
    EXPECT_TRUE(cap->contains(LogLevel::Error, "routine of Thrower on Level/Bomb failed: fuse blew"));
    EXPECT_FALSE(engine.routineRunning(id));
    EXPECT_EQ(engine.routineCount(), 0u);
    engine.step(0.01f);
}
