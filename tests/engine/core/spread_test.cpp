// Work spread over frames: a scene activated a slice at a time is held (nothing of it starts, its
// routines wait) until all of it is active, and destroyed objects freed within a budget read as
// gone at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/routine.h"

using namespace anvil;

namespace {

std::vector<std::string>* g_spreadTrace = nullptr;
int g_freed = 0;

class Piece : public Component {
    ANVIL_COMPONENT(Piece)
public:
    explicit Piece(std::string t = "?") : tag(std::move(t)) {}
    ~Piece() override { ++g_freed; }
    std::string tag;
    void say(const std::string& hook) {
        if (g_spreadTrace) g_spreadTrace->push_back(tag + "." + hook);
    }

protected:
    void onCreate() override { say("create"); }
    void onEnable() override {
        say("enable");
        startRoutine(tick());
    }
    void onStart() override { say("start"); }
    void onUpdate() override { say("update"); }
    Routine tick() {
        co_await Wait::NextFrame();
        say("routine");
    }
};

struct Trace {
    std::vector<std::string> lines;
    Trace() { g_spreadTrace = &lines; }
    ~Trace() { g_spreadTrace = nullptr; }
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};
using V = std::vector<std::string>;

// A scene of `groups` roots, each with two children, every object with one Piece, placed in the
// world but not yet active (as the scene manager places a built scene).
SceneId placeScene(Engine& engine, int groups) {
    SceneId id = engine.createScene("Level");
    for (int g = 0; g < groups; ++g) {
        auto root = std::make_unique<GameObject>("g" + std::to_string(g));
        root->addComponent<Piece>("g" + std::to_string(g));
        for (int c = 0; c < 2; ++c)
            root->createChild("c").addComponent<Piece>("g" + std::to_string(g) + "c" + std::to_string(c));
        engine.placeUnder(std::move(root), nullptr, id);
    }
    return id;
}

}  // namespace

TEST(SpreadActivation, TheSceneIsHeldUntilAllOfItIsActiveThenStartsAsIfActivatedAtOnce) {
    Trace trace;
    Engine engine;
    SceneId id = placeScene(engine, 3);
    // Three components a slice: one group a frame.
    EXPECT_FALSE(engine.activateSceneSlice(id, 3));
    EXPECT_TRUE(engine.sceneHeld(id));
    EXPECT_EQ(trace.take(),
              (V{"g0.create", "g0.enable", "g0c0.create", "g0c0.enable", "g0c1.create", "g0c1.enable"}));
    // Frames in between: nothing of the held scene starts, updates or resumes a routine.
    engine.step(0.02f);
    engine.step(0.02f);
    EXPECT_TRUE(trace.take().empty());
    EXPECT_FALSE(engine.activateSceneSlice(id, 3));
    EXPECT_EQ(trace.take().size(), 6u);
    engine.step(0.02f);
    EXPECT_TRUE(trace.take().empty());
    EXPECT_TRUE(engine.activateSceneSlice(id, 3));
    EXPECT_FALSE(engine.sceneHeld(id));
    trace.take();
    // The frame after: every start in the order of enabling, then the frame hooks and routines.
    engine.step(0.02f);
    V starts, rest;
    for (auto& line : trace.take()) (line.ends_with(".start") ? starts : rest).push_back(line);
    EXPECT_EQ(starts, (V{"g0.start", "g0c0.start", "g0c1.start", "g1.start", "g1c0.start", "g1c1.start",
                         "g2.start", "g2c0.start", "g2c1.start"}));
    EXPECT_EQ(rest.size(), 18u);  // an update and a routine each
    EXPECT_EQ(rest.front(), "g0.update");
}

TEST(SpreadActivation, ASliceEndsOnlyBetweenWholePiecesAndABudgetOfNoneDoesAllAtOnce) {
    Trace trace;
    Engine engine;
    // A character: root, body, bones two levels deeper; a budget of one must not split it.
    SceneId id = engine.createScene("Level");
    auto stage = std::make_unique<GameObject>("Stage");
    GameObject& group = stage->createChild("Enemies");
    GameObject& enemy = group.createChild("Enemy");
    enemy.addComponent<Piece>("enemy");
    enemy.createChild("Body").createChild("Bone").addComponent<Piece>("bone");
    group.createChild("Enemy2").addComponent<Piece>("enemy2");
    engine.placeUnder(std::move(stage), nullptr, id);
    EXPECT_FALSE(engine.activateSceneSlice(id, 1));
    EXPECT_EQ(trace.take(), (V{"enemy.create", "enemy.enable", "bone.create", "bone.enable"}));
    EXPECT_TRUE(engine.activateSceneSlice(id, 1));
    EXPECT_EQ(trace.take(), (V{"enemy2.create", "enemy2.enable"}));

    SceneId whole = placeScene(engine, 4);
    EXPECT_TRUE(engine.activateSceneSlice(whole, 0));
    EXPECT_EQ(trace.take().size(), 24u);
}

TEST(SpreadActivation, UnloadingAHeldSceneReleasesItAndItsQueuedStartsNeverRun) {
    Trace trace;
    Engine engine;
    SceneId id = placeScene(engine, 3);
    EXPECT_FALSE(engine.activateSceneSlice(id, 3));
    engine.unloadScene(id);
    trace.take();
    engine.step(0.02f);
    EXPECT_FALSE(engine.sceneHeld(id));
    engine.step(0.02f);
    for (auto& line : trace.take())
        EXPECT_FALSE(line.ends_with(".start") || line.ends_with(".create")) << line;
    EXPECT_EQ(engine.sceneInfo(id), nullptr);
}

TEST(SpreadFreeing, HandlesReadEmptyAtOnceAndTheMemoryGoesWithinTheBudgetChildrenFirst) {
    Engine engine;
    engine.setFreeBudget(4);
    g_freed = 0;
    GameObject& root = engine.createObject("root");
    root.addComponent<Piece>("root");
    std::vector<Ref<GameObject>> refs{Ref<GameObject>(&root)};
    for (int i = 0; i < 9; ++i) {
        GameObject& child = root.createChild("c" + std::to_string(i));
        child.addComponent<Piece>("c");
        refs.emplace_back(&child);
    }
    Ref<Piece> piece(root.getComponent<Piece>());
    engine.destroy(root);
    engine.step(0.02f);
    for (auto& r : refs) EXPECT_FALSE(r);
    EXPECT_FALSE(piece);
    EXPECT_EQ(engine.find("root"), nullptr);
    EXPECT_EQ(engine.objectsAwaitingFree(), 10u);
    EXPECT_EQ(g_freed, 0);
    engine.step(0.02f);
    EXPECT_EQ(g_freed, 4);
    engine.step(0.02f);
    engine.step(0.02f);
    EXPECT_EQ(g_freed, 10);
    EXPECT_EQ(engine.objectsAwaitingFree(), 0u);

    // What is still waiting when the engine goes is freed with it (the sanitizer build checks).
    engine.destroy(engine.createObject("late"));
    engine.step(0.02f);
    EXPECT_EQ(engine.objectsAwaitingFree(), 1u);
}
