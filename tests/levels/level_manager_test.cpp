// Tests of the level manager: presets, order and random choice.
#include "levels/level_manager.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "framework/core/entity.h"
#include "framework/core/hive_engine.h"
#include "levels/level_loader.h"
#include "tests/levels/fake_scenes.h"

using namespace Korvel;
using testing_flow::FakeScenes;

namespace {

// Checks how levels are chosen and how LevelManager carries a choice through a load or unload. The
// random draw is tested on its own by passing fixed uniform values to SelectRandomLevel, which
// changes the weights in the list it is given. The manager tests put a LevelLoader and a
// LevelManager on one object over fake scene operations, make a request and step the engine until
// the callbacks have run. The systems engine behind the level's entities is shared by the program,
// so the fixture shuts it down after each test.
std::shared_ptr<LevelsPreset> preset(std::vector<LevelItem> items) {
    auto p = std::make_shared<LevelsPreset>();
    p->levels = std::move(items);
    return p;
}

// L4 alone is barred from random choice. The tests count on that layout: five levels in total,
// four eligible, and L4 at index 3.
std::shared_ptr<LevelsPreset> fiveLevels() {
    return preset({{"L1", true}, {"L2", true}, {"L3", true}, {"L4", false}, {"L5", true}});
}

struct ManagerFixture : ::testing::Test {
    // Declared first, so it is destroyed last and still captures what the engine logs while it is
    // torn down.
    anvil::ScopedLogCapture quiet;  // the fake scenes bring no "Stage": its assertion is expected here
    anvil::Engine engine;
    std::shared_ptr<FakeScenes> scenes = std::make_shared<FakeScenes>();
    LevelLoader* loader = nullptr;
    LevelManager* manager = nullptr;

    void SetUp() override {
        scenes->autoComplete = true;
        auto& go = engine.createObject("Game");
        // The loader goes on before the manager, because a manager added without one reports an
        // assertion at once.
        loader = &go.addComponent<LevelLoader>();
        loader->setSceneOperations(scenes);
        manager = &go.addComponent<LevelManager>();
        manager->levelsPreset = anvil::AssetRef<LevelsPreset>(fiveLevels());
    }
    void TearDown() override { Hivekit::Core::HiveEngine::Shutdown(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.step(0.02f);
    }
};

// Notes the phases the level flow runs on the systems engine.
struct PhaseProbe : Hivekit::Core::ISystem, Hivekit::Core::IInitializeSystem, Hivekit::Core::ICleanupSystem {
    // Must be set before the first load or unload, since both phases write through it without a
    // check.
    std::vector<std::string>* journal = nullptr;
    void AddedToEngine() override {}
    void RemovedFromEngine() override {}
    void Initialize() override {
        journal->push_back("initialize with " + std::to_string(Hivekit::Core::HiveEngine::Entities().size()));
    }
    void Cleanup() override {
        journal->push_back("cleanup with " + std::to_string(Hivekit::Core::HiveEngine::Entities().size()));
    }
};

void expectWeights(const std::vector<RandomLevelItem>& items, std::vector<float> expected) {
    // A failed size check leaves only this helper, which keeps the loop from indexing past the
    // shorter list.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_NEAR(items[i].probability, expected[i], 1e-5f) << i;
}

}  // namespace

TEST(RandomLevel, FirstDrawIsUniformOverTheEligibleLevels) {
    // With three weights of 1 the uniform value splits into thirds.
    struct Case {
        float u;
        int index;
    };
    // The values sit just past each border: 0.34 of a total of 3 is 1.02, in the second level's
    // share, and 0.67 gives 2.01, in the third's. At 1.0 the value is the very end and must still
    // give the last index.
    for (Case c :
         {Case{0.0f, 0}, Case{0.2f, 0}, Case{0.34f, 1}, Case{0.5f, 1}, Case{0.67f, 2}, Case{1.0f, 2}}) {
        // The list is rebuilt for each value because a draw changes the weights.
        auto items = BuildRandomLevels(*preset({{"L1", true}, {"L2", true}, {"L3", true}}));
        EXPECT_EQ(SelectRandomLevel(items, c.u), c.index) << "u = " << c.u;
    }
}

TEST(RandomLevel, ADrawnLevelDropsToZeroAndTheOthersGainFivePercent) {
    auto items = BuildRandomLevels(*preset({{"L1", true}, {"L2", true}, {"L3", true}}));
    ASSERT_EQ(SelectRandomLevel(items, 0.5f), 1);
    expectWeights(items, {1.05f, 0, 1.05f});
    // L2 now has no width: every value lands on L1 or L3.
    for (float u : {0.0f, 0.25f, 0.4999f, 0.5001f, 0.75f, 1.0f}) {
        auto copy = items;
        EXPECT_NE(SelectRandomLevel(copy, u), 1) << "u = " << u;
    }
    ASSERT_EQ(SelectRandomLevel(items, 0.1f), 0);
    // The gain is a fixed 0.05, not a share of the weight: L2 climbs from 0 to 0.05 and L3 from
    // 1.05 to 1.1. Scaling by 1.05 would leave L2 at zero for good.
    expectWeights(items, {0, 0.05f, 1.1f});
}

TEST(RandomLevel, ALevelOfWeightZeroIsNotDrawnEvenWhenTheValueSitsOnItsEdge) {
    // The uniform value includes both ends: after the first level is drawn, u = 0 lands on the
    // edge of its empty slot, and the draw must still go to a level with weight.
    auto items = BuildRandomLevels(*preset({{"L1", true}, {"L2", true}, {"L3", true}}));
    ASSERT_EQ(SelectRandomLevel(items, 0.0f), 0);
    // With weights 0, 1.05 and 1.05, both values fall at or just past the empty first slot, so L2
    // is the right answer.
    for (float u : {0.0f, 1e-7f}) {
        auto copy = items;
        EXPECT_EQ(SelectRandomLevel(copy, u), 1) << "u = " << u;
    }
    // The last level drawn, u = 1 lands on the end of its empty slot.
    items = BuildRandomLevels(*preset({{"L1", true}, {"L2", true}, {"L3", true}}));
    ASSERT_EQ(SelectRandomLevel(items, 1.0f), 2);
    EXPECT_EQ(SelectRandomLevel(items, 1.0f), 1);
}

TEST(RandomLevel, ASingleEligibleLevelIsDrawnEveryTimeAndIneligibleOnesNever) {
    auto items = BuildRandomLevels(*preset({{"A", false}, {"B", true}, {"C", false}}));
    ASSERT_EQ(items.size(), 1u);
    // The result is the index in the preset, not in the filtered list: B is 1 although the list
    // has one entry. The same list is reused, so having just been drawn must not rule out the sole
    // candidate.
    for (float u : {0.0f, 0.5f, 1.0f, 0.3f}) EXPECT_EQ(SelectRandomLevel(items, u), 1);
    auto none = BuildRandomLevels(*preset({{"A", false}}));
    EXPECT_EQ(SelectRandomLevel(none, 0.5f), -1);
}

TEST_F(ManagerFixture, LoadRandomNeverPicksALevelBarredFromRandomSelectionNorTheSameTwice) {
    // A fixed seed makes the 40 draws the same on every run, so a failure can be repeated.
    anvil::Random::seed(7);
    std::string previous;
    for (int i = 0; i < 40; ++i) {
        manager->LoadRandom();
        frames(20);
        const std::string last = manager->LastScene();
        EXPECT_NE(last, "L4");
        EXPECT_NE(last, previous) << "draw " << i;
        previous = last;
    }
    EXPECT_EQ(manager->RandomLevels().size(), 4u);
    manager->LoadLevel(3);
    frames(20);
    EXPECT_EQ(manager->LastScene(), "L4") << "still loadable by index";
}

TEST_F(ManagerFixture, OutOfRangeIndexWarnsAndLoadsNothing) {
    anvil::ScopedLogCapture capture;
    EXPECT_EQ(manager->LastScene(), "");
    bool loaded = false;
    // TotalLevels() is 5 here, the first index past the end.
    manager->OnLoaded([&] { loaded = true; }).LoadLevel(manager->TotalLevels());
    manager->LoadLevel(-1);
    manager->UnloadCurrentAndLoad(5);
    frames(30);
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Warning, "Index of level out of bounds (5)."));
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Warning, "Index of level out of bounds (-1)."));
    // No call at all, so UnloadCurrentAndLoad checks the index before it starts the unload.
    EXPECT_TRUE(scenes->calls.empty());
    EXPECT_FALSE(loaded);
    // The callback stays pending until a later load.
    manager->LoadLevel(0);
    frames(30);
    EXPECT_TRUE(loaded);
}

TEST_F(ManagerFixture, FinishStepRaisesTheEventThenRunsTheLatestLoadedCallbackOnce) {
    std::vector<std::string> order;
    manager->EventFinishLoading.add([&] { order.push_back("event"); });
    manager->OnLoaded([&] { order.push_back("first"); });
    manager->OnLoaded([&] { order.push_back("second"); });
    manager->setLoadedSceneAsActive = true;
    manager->LoadLevel(1);
    frames(30);
    EXPECT_EQ(order, (std::vector<std::string>{"event", "second"}));
    EXPECT_EQ(scenes->active, "L2");
    EXPECT_TRUE(manager->IsLevelLoaded());
    manager->LoadLevel(2);
    frames(30);
    // The second load raises the event again but runs no callback, as "second" was used up by the
    // first load.
    EXPECT_EQ(order, (std::vector<std::string>{"event", "second", "event"}));
}

TEST_F(ManagerFixture, UnloadedCallbackRunsWhenTheUnloadBeginsWhileTheSceneIsStillThere) {
    manager->LoadLevel(0);
    frames(30);
    bool unloaded = false;
    bool stillLoadedThen = false;
    // Registering the callback after the request is in time because the unload starts only after
    // its pause.
    manager->UnloadLevel(manager->LastScene()).OnUnloaded([&] {
        unloaded = true;
        stillLoadedThen = manager->IsLevelLoaded();
    });
    frames(4);
    EXPECT_FALSE(unloaded) << "the unload begins 0.1 s after the request";
    frames(2);
    EXPECT_TRUE(unloaded);
    EXPECT_TRUE(stillLoadedThen);
    frames(10);
    EXPECT_FALSE(manager->IsLevelLoaded());
}

TEST_F(ManagerFixture, UnloadCurrentAndLoadReplacesTheLevel) {
    manager->LoadLevel(0);
    frames(30);
    std::vector<std::string> order;
    // The level replaces itself, so the fake must see a real unload and a second load of L1 rather
    // than a request skipped as already loaded.
    manager->UnloadCurrentAndLoad(manager->LastScene())
        .OnUnloaded([&] { order.push_back("unloaded"); })
        .OnLoaded([&] { order.push_back("loaded " + manager->LastScene()); });
    frames(40);
    EXPECT_EQ(order, (std::vector<std::string>{"unloaded", "loaded L1"}));
    EXPECT_EQ(scenes->calls, (std::vector<std::string>{"load L1", "unload L1", "load L1"}));
}

TEST(LevelManagerSetup, MissingLoaderOrPresetIsReported) {
    // The capture has to exist before the manager is added, since the missing loader is reported
    // during addComponent.
    anvil::ScopedLogCapture capture;
    anvil::Engine engine;
    auto& manager = engine.createObject("Game").addComponent<LevelManager>();
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Assert, "requires LevelLoader"));
    EXPECT_EQ(manager.TotalLevels(), 0);
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Assert, "LevelsPreset is not setted!"));
    manager.LoadLevel(0).LoadRandom().LoadLevel("X");  // reported, nothing happens, no crash
    EXPECT_EQ(manager.LastScene(), "");
}

TEST_F(ManagerFixture, LevelEntitiesJoinAfterTheLoadAndLeaveWhenTheUnloadBegins) {
    using Hivekit::Core::HiveEngine;
    using Hivekit::Core::HiveEntity;
    std::vector<std::string> journal;
    auto& probe = HiveEngine::Add<PhaseProbe>(0);
    probe.journal = &journal;
    manager->EventFinishLoading.add([&] { journal.push_back("finish event"); });

    // The load is held open so that the objects below exist before it finishes, as if the scene
    // had brought them.
    scenes->autoComplete = false;
    manager->LoadLevel(0);
    // What the scene brings: a Stage with two entities (one nested) and an inactive one.
    auto& stage = engine.createObject("Stage");
    stage.addComponent<HiveEntity>();  // the container itself is not an entity of the level
    engine.createObject("Crate", &stage.transform()).addComponent<HiveEntity>();
    auto& group = engine.createObject("Group", &stage.transform());
    engine.createObject("Barrel", &group.transform()).addComponent<HiveEntity>();
    auto& off = engine.createObject("Hidden", &stage.transform());
    off.addComponent<HiveEntity>();
    off.setActive(false);
    scenes->last->progressValue = 1;
    scenes->last->done = true;
    frames(30);
    // Only Crate and Barrel count, so nested entities are found, while the container and the
    // inactive Hidden are left out. They join before Initialize runs, and the finish event comes
    // after both.
    EXPECT_EQ(journal, (std::vector<std::string>{"initialize with 2", "finish event"}));

    manager->UnloadLevel(manager->LastScene()).OnUnloaded([&] { journal.push_back("unloaded callback"); });
    // autoComplete is still off, so the unload begins but never completes. What follows therefore
    // happens at its beginning: the entities leave first, Cleanup sees 0 of them, and the callback
    // runs last.
    frames(10);
    EXPECT_EQ(journal, (std::vector<std::string>{"initialize with 2", "finish event", "cleanup with 0",
                                                 "unloaded callback"}));
}
