// Tests of the level loader: loads, unloads, events and history.
#include "levels/level_loader.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "framework/log/a.h"
#include "tests/levels/fake_scenes.h"

using namespace Korvel;
using testing_flow::FakeScenes;

namespace {

// Drives a LevelLoader against fake scene operations, so the test decides when a load or unload
// advances and ends. The fixture puts the loader on a "Game" object and hands it the shared fake.
// A test then makes a request, steps the engine in short frames and sets progress and done on
// scenes->last, the operation in progress; with autoComplete set, operations end without that
// help. Listeners on the loader's events append lines to one log, so a single comparison checks
// names, values and order together.
struct LoaderFixture : ::testing::Test {
    anvil::Engine engine;
    std::shared_ptr<FakeScenes> scenes = std::make_shared<FakeScenes>();
    LevelLoader* loader = nullptr;
    std::vector<std::string> log;

    void SetUp() override {
        loader = &engine.createObject("Game").addComponent<LevelLoader>();
        loader->setSceneOperations(scenes);
    }
    // The default frame length is part of the timing checks: 4 frames make 0.08 s and 6 make 0.12
    // s, on either side of the 0.1 s pause before an unload.
    void frames(int n, float dt = 0.02f) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
    // The listener keeps its own copy of kind because it runs long after this call has returned.
    void record(LevelLoader::SceneEvent& e, std::string kind) {
        e.add([this, kind](const std::string& name, float p) {
            log.push_back(kind + " " + name + " " + fmt(p));
        });
    }
    // Two decimals keep float noise out of the compared strings: 0.3f prints as 0.30.
    static std::string fmt(float p) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.2f", p);
        return buf;
    }
    void recordAll() {
        record(loader->EventBeginLoading, "begin-load");
        record(loader->EventProcessLoading, "load");
        record(loader->EventFinishLoading, "finish-load");
        record(loader->EventBeginUnloading, "begin-unload");
        record(loader->EventProcessUnloading, "unload");
        record(loader->EventFinishUnloading, "finish-unload");
    }
    // Completes the operation in progress and lets the routine finish.
    void finishOperation() {
        // Both values are set before stepping, so they touch only the operation current now. If a
        // follow-up replaces scenes->last during the 20 frames, it stays unfinished. Those frames
        // span 0.4 s, which has to cover the loader's default delay after loading.
        scenes->last->progressValue = 1;
        scenes->last->done = true;
        frames(20);
    }
};

}  // namespace

TEST_F(LoaderFixture, ProgressIsReportedOnlyWhenItChangesAndOnceMoreWithOneAtTheEnd) {
    recordAll();
    // The operation must exist as soon as this returns: the next checks read scenes->last before a
    // frame has run.
    loader->LoadScene("Level1");
    ASSERT_TRUE(scenes->last);
    EXPECT_FALSE(scenes->last->allowActivation) << "activation is held from the start";
    // Five frames carry three distinct values, so the second 0.3 and the second 0.6 must add no
    // line to the log.
    for (float p : {0.3f, 0.3f, 0.6f, 0.6f, 0.9f}) {
        scenes->last->progressValue = p;
        frames(1);
    }
    EXPECT_TRUE(scenes->last->allowActivation) << "activation is allowed at 90 %";
    finishOperation();
    EXPECT_EQ(log,
              (std::vector<std::string>{"begin-load Level1 0.00", "load Level1 0.30", "load Level1 0.60",
                                        "load Level1 0.90", "load Level1 1.00", "finish-load Level1 1.00"}));
    EXPECT_EQ(loader->CurrentScene(), "Level1");
    EXPECT_TRUE(loader->HasScene());
}

TEST_F(LoaderFixture, ActivationStaysHeldBelowNinetyPercent) {
    loader->LoadScene("Level1");
    scenes->last->progressValue = 0.89f;
    frames(3);
    EXPECT_FALSE(scenes->last->allowActivation);
    // The single entry shows that the loader sets the hold once and does not write it again each
    // frame.
    EXPECT_EQ(scenes->last->activationChanges, std::vector<bool>{false});
}

TEST_F(LoaderFixture, LoadFinishesNoEarlierThanTheDelayAfterTheEngineIsDone) {
    struct Case {
        float delay;
        float frame;
    };
    // Each case has its own engine, so its clock starts afresh. With a 0.25 s delay and 0.1 s
    // frames the finish can only fall 0.3 s after the engine is done, the one whole number of
    // frames between 0.25 and 0.35 s.
    for (Case c : {Case{0.25f, 0.02f}, Case{0.25f, 0.1f}, Case{0.5f, 1.0f / 60}, Case{0.0f, 0.02f}}) {
        anvil::Engine e;
        auto& l = e.createObject("Game").addComponent<LevelLoader>();
        auto fake = std::make_shared<FakeScenes>();
        l.setSceneOperations(fake);
        l.delayAfterSceneLoading = c.delay;
        // A negative time means not finished yet; the stepping loop below ends once the listener
        // overwrites it.
        double finishedAt = -1;
        l.EventFinishLoading.add([&](const std::string&, float) { finishedAt = e.time().time(); });
        l.LoadScene("Level1");
        e.step(c.frame);
        fake->last->done = true;
        e.step(c.frame);  // the routine sees the engine done in this frame
        const double doneAt = e.time().time();
        // The limit of 200 frames turns a load that never finishes into a failed assertion instead
        // of an endless loop.
        for (int i = 0; i < 200 && finishedAt < 0; ++i) e.step(c.frame);
        ASSERT_GE(finishedAt, 0) << "delay " << c.delay;
        EXPECT_GE(finishedAt - doneAt, c.delay - 1e-4) << "delay " << c.delay << " frame " << c.frame;
        EXPECT_LT(finishedAt - doneAt, c.delay + c.frame + 1e-4)
            << "delay " << c.delay << " frame " << c.frame;
    }
}

TEST_F(LoaderFixture, HistoryKeepsTheLastTenOldestFirst) {
    scenes->autoComplete = true;
    // Twelve loads overflow the history by two, so L1 and L2 drop out and L3 becomes the oldest.
    for (int i = 1; i <= 12; ++i) {
        loader->LoadScene("L" + std::to_string(i));
        frames(20);
    }
    std::vector<std::string> expected;
    for (int i = 3; i <= 12; ++i) expected.push_back("L" + std::to_string(i));
    EXPECT_EQ(loader->scenesHistory, expected);
}

TEST_F(LoaderFixture, UnloadCurrentAndLoadRunsUnloadThenLoadInOrder) {
    scenes->autoComplete = true;
    loader->LoadScene("Level1");
    frames(20);
    // From here the test ends operations by hand, so it can look at the log between the unload and
    // the load.
    scenes->autoComplete = false;
    recordAll();
    loader->OnBeginUnloading([this] { log.push_back("begin-unload callback"); });
    loader->OnFinishUnloading([this] { log.push_back("finish-unload callback"); });
    loader->OnFinishLoading([this] { log.push_back("finish-load callback"); });
    loader->UnloadCurrentAndLoad("Level2");
    frames(4);  // 0.1 s pause before the unload starts
    EXPECT_TRUE(log.empty()) << "nothing happens during the first 0.1 s";
    frames(2);
    ASSERT_EQ(scenes->calls.back(), "unload Level1");
    scenes->last->progressValue = 0.5f;
    frames(1);
    finishOperation();  // finishes the unload; the load of Level2 starts inside its finish event
    ASSERT_EQ(scenes->calls.back(), "load Level2");
    scenes->last->progressValue = 0.5f;
    frames(1);
    finishOperation();
    // One-shot callbacks sit on opposite sides of their events: the begin callback runs before the
    // begin event, the finish callbacks after the finish event. As the load starts within the
    // finish event, "begin-load Level2" comes before "finish-unload callback".
    EXPECT_EQ(log, (std::vector<std::string>{"begin-unload callback", "begin-unload Level1 0.00",
                                             "unload Level1 0.50", "unload Level1 1.00",
                                             "finish-unload Level1 1.00", "begin-load Level2 0.00",
                                             "finish-unload callback", "load Level2 0.50", "load Level2 1.00",
                                             "finish-load Level2 1.00", "finish-load callback"}));
    EXPECT_EQ(loader->CurrentScene(), "Level2");
    EXPECT_EQ(loader->scenesHistory, (std::vector<std::string>{"Level1", "Level2"}));
}

TEST_F(LoaderFixture, OneShotCallbacksRunOnceAndTheLatestReplacesTheEarlier) {
    scenes->autoComplete = true;
    int first = 0, second = 0;
    loader->OnFinishLoading([&] { ++first; }).OnFinishLoading([&] { ++second; });
    loader->LoadScene("A");
    frames(20);
    loader->LoadScene("B");
    frames(20);
    // The second registration replaced the first before a load ran, and loading B does not run it
    // again because it was used up by A.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(LoaderFixture, UnloadClearsTheCurrentSceneAndPassesThePriority) {
    // The verbosity is shared by the whole program, so it is put back at the end for the tests
    // that follow.
    const Verbosity was = A::verbosity;
    A::verbosity = Verbosity::Verbose;
    anvil::ScopedLogCapture capture;
    scenes->autoComplete = true;
    loader->loadThreadPriority = ThreadPriority::Low;
    loader->LoadScene("A");
    frames(20);
    loader->UnloadScene("A");
    frames(20);
    EXPECT_FALSE(loader->HasScene());
    EXPECT_EQ(loader->CurrentScene(), "");
    EXPECT_EQ(scenes->priorities, (std::vector<ThreadPriority>{ThreadPriority::Low, ThreadPriority::Low}));
    // The timing lines are matched in pieces, since the milliseconds between them differ from run
    // to run.
    for (const char* line : {"LevelLoader", "Start loading `A` scene.", "Scene `A` loaded in ", " ms.",
                             "Start unloading `A` scene.", "Scene `A` unloaded in "})
        EXPECT_TRUE(capture->contains(line)) << line;
    A::verbosity = was;
}

TEST_F(LoaderFixture, AnUnknownSceneNeverFinishes) {
    scenes->known = {"Level1"};
    bool finished = false;
    loader->OnFinishLoading([&] { finished = true; });
    loader->LoadScene("Nope");
    frames(50);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(loader->HasScene());
    EXPECT_TRUE(loader->scenesHistory->empty());
}

TEST_F(LoaderFixture, UnloadCurrentAndLoadWithNothingLoadedLeavesNoLoadPendingForLaterUnloads) {
    scenes->known = {"Level1", "Level2"};
    loader->UnloadCurrentAndLoad("Level2");  // nothing is loaded: the engine refuses the unload
    frames(20);
    EXPECT_FALSE(loader->HasScene());
    scenes->autoComplete = true;
    loader->LoadScene("Level1");
    frames(20);
    loader->UnloadScene("Level1");
    frames(20);
    // The refused unload still reaches the fake and is recorded, but "load Level2" must not
    // appear, neither then nor after Level1 is unloaded.
    EXPECT_EQ(scenes->calls, (std::vector<std::string>{"unload ", "load Level1", "unload Level1"}))
        << "the refused request's load does not start at the next unload";
}
