// Scene manager: background builds observed frame by frame, the activation hold, unloads that
// remove only their scene, failures, and the synchronous load of the headless runner.
#include "engine/content/scene_manager.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/content/resources.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "test_types.h"
#include "test_util.h"

using namespace anvil;
using namespace testtypes;

namespace {

// Holds the loader thread at each progress report until the test lets it go on.
class Gate {
public:
    void arrive(float f) {
        std::unique_lock lock(m_);
        last_ = f;
        ++arrivals_;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(10), [&] { return releases_ >= arrivals_; });
    }
    // Waits until the loader is parked at a report; returns its fraction.
    float waitParked() {
        std::unique_lock lock(m_);
        EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(10), [&] { return arrivals_ > releases_; }))
            << "loader never reported";
        return last_;
    }
    void release(int n = 1) {
        std::lock_guard lock(m_);
        releases_ += n;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int arrivals_ = 0, releases_ = 0;
    float last_ = 0;
};

std::string sceneOf(int objects, const std::string& prefix) {
    std::string s = R"({"objects": [)";
    for (int i = 0; i < objects; ++i) {
        if (i) s += ",";
        // Each object points at the last one, so creation hooks can check the whole scene is there.
        s += R"({"name": ")" + prefix + std::to_string(i) + R"(", "id": "o)" + std::to_string(i) +
             R"(", "components": [{"type": "Lively", "fields": {"partner": {"ref": "o)" +
             std::to_string(objects - 1) + R"("}}}]})";
    }
    return s + "]}";
}

class Scenes : public ::testing::Test {
protected:
    Scenes() { Lively::created = Lively::partnerMissing = 0; }
    ~Scenes() override { Lively::createHook = nullptr; }
    testutil::TempDir dir;
    AssetDatabase db{dir.path(), sceneRegistry()};
    Engine engine;
    SceneManager& scenes = installContent(engine, db);
    void file(const std::string& rel, const std::string& text) { testutil::writeFile(dir / rel, text); }
    // Runs frames until the operation reaches `progress` (the loader runs freely meanwhile).
    void stepUntil(const SceneOperation& op, float progress) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (op.progress() < progress && !op.failed() && std::chrono::steady_clock::now() < until) {
            engine.step(1 / 60.0f);
            std::this_thread::yield();
        }
        ASSERT_GE(op.progress(), progress);
    }
};

}  // namespace

TEST_F(Scenes, ALoadRisesOverFramesHoldsAtNineTenthsAndActivatesWhenAllowed) {
    file("scenes/Big.scene.json", sceneOf(300, "Obj"));
    Gate gate;
    scenes.setBuildProbe([&](std::string_view, float f) { gate.arrive(f); });
    auto op = scenes.loadSceneAsync("Big");
    ASSERT_TRUE(op);
    op->setAllowSceneActivation(false);
    EXPECT_EQ(op->progress(), 0);

    std::vector<float> seen;
    for (;;) {
        float f = gate.waitParked();
        engine.step(1 / 60.0f);
        seen.push_back(op->progress());
        EXPECT_NEAR(op->progress(), 0.85f * f, 1e-5);  // building fills up to 0.85
        EXPECT_FALSE(op->isDone());
        EXPECT_EQ(engine.sceneByName("Big"), -1);
        gate.release();
        if (f >= 1.0f) break;
    }
    ASSERT_GE(seen.size(), 4u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LT(seen.front(), 0.1f);

    // Built, but held: nothing enters the world however many frames pass.
    stepUntil(*op, 0.9f);
    for (int i = 0; i < 20; ++i) engine.step(1 / 60.0f);
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(engine.sceneByName("Big"), -1);
    EXPECT_EQ(Lively::created, 0);

    bool completed = false;
    op->onCompleted([&](SceneOperation& o) { completed = o.isDone(); });
    op->setAllowSceneActivation(true);
    engine.step(1 / 60.0f);
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(completed);
    EXPECT_EQ(op->progress(), 1.0f);
    ASSERT_GE(op->scene(), 0);
    EXPECT_EQ(engine.sceneByName("Big"), op->scene());
    EXPECT_EQ(engine.roots(op->scene()).size(), 300u);
    EXPECT_EQ(Lively::created, 300);
    EXPECT_EQ(Lively::partnerMissing, 0);
    EXPECT_NE(engine.find("Obj299"), nullptr);
    EXPECT_EQ(scenes.pendingOperations(), 0u);
}

TEST_F(Scenes, LoadsActivateInTheOrderTheyWereRequested) {
    file("scenes/A.scene.json", sceneOf(3, "A"));
    file("scenes/B.scene.json", sceneOf(3, "B"));
    auto a = scenes.loadSceneAsync("A");
    auto b = scenes.loadSceneAsync("B");
    a->setAllowSceneActivation(false);
    stepUntil(*b, 0.9f);
    stepUntil(*a, 0.9f);
    for (int i = 0; i < 3; ++i) engine.step(1 / 60.0f);
    EXPECT_FALSE(b->isDone());  // B may activate, but not before A
    a->setAllowSceneActivation(true);
    engine.step(1 / 60.0f);
    EXPECT_TRUE(a->isDone());
    EXPECT_TRUE(b->isDone());
    EXPECT_LT(a->scene(), b->scene());
}

TEST_F(Scenes, UnloadRemovesThatScenesObjectsOnly) {
    file("scenes/A.scene.json", sceneOf(5, "A"));
    file("scenes/B.scene.json", sceneOf(5, "B"));
    GameObject& keeper = engine.createObject("Keeper");
    auto a = scenes.loadSceneAsync("A");
    auto b = scenes.loadSceneAsync("B");
    stepUntil(*a, 1.0f);
    stepUntil(*b, 1.0f);
    std::vector<Ref<GameObject>> aObjects, bObjects;
    for (auto* r : engine.roots(a->scene())) aObjects.emplace_back(r);
    for (auto* r : engine.roots(b->scene())) bObjects.emplace_back(r);
    // An object created in scene A during play goes with it too.
    ASSERT_TRUE(scenes.setActiveScene("A"));
    Ref<GameObject> spawned(&engine.createObject("Spawned"));
    ASSERT_TRUE(scenes.setActiveScene("Main"));

    auto un = scenes.unloadSceneAsync("A");
    ASSERT_TRUE(un);
    EXPECT_FALSE(un->isDone());
    engine.step(1 / 60.0f);
    for (auto& r : aObjects) EXPECT_FALSE(r);
    EXPECT_FALSE(spawned);
    for (auto& r : bObjects) EXPECT_TRUE(r);
    EXPECT_EQ(engine.find("Keeper"), &keeper);
    EXPECT_EQ(engine.sceneByName("A"), -1);
    engine.step(1 / 60.0f);
    EXPECT_TRUE(un->isDone());
    EXPECT_EQ(un->progress(), 1.0f);
    EXPECT_EQ(engine.roots(b->scene()).size(), 5u);

    ScopedLogCapture log;
    EXPECT_FALSE(scenes.unloadSceneAsync("A"));
    EXPECT_TRUE(log->contains(LogLevel::Error, "no loaded scene has that name"));
}

TEST_F(Scenes, ABrokenSceneFailsWithItsErrorsAndNeverActivates) {
    file("scenes/Broken.scene.json", R"({"objects": [{"name": "Stage", "children": [
        {"name": "Enemy", "components": [{"type": "Health", "fields": {"hp": "lots"}}, {"type": "Ghost"}]}]}]})");
    ScopedLogCapture log;
    auto op = scenes.loadSceneAsync("Broken");
    ASSERT_TRUE(op);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!op->failed() && std::chrono::steady_clock::now() < until) engine.step(1 / 60.0f);
    ASSERT_TRUE(op->failed());
    for (int i = 0; i < 3; ++i) engine.step(1 / 60.0f);
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(engine.sceneByName("Broken"), -1);
    EXPECT_NE(op->error().find("scenes/Broken.scene.json: object \"Stage/Enemy\", field \"Health.hp\""),
              std::string::npos)
        << op->error();
    EXPECT_NE(op->error().find("unknown component type \"Ghost\""), std::string::npos);
    EXPECT_TRUE(log->contains(LogLevel::Error, "Health.hp"));

    EXPECT_FALSE(scenes.loadSceneAsync("Nowhere"));
    EXPECT_TRUE(log->contains(LogLevel::Error, "scenes/Nowhere.scene.json"));
    EXPECT_FALSE(scenes.loadSceneAsync("../escape"));
}

TEST_F(Scenes, ALoaderFailureIsReportedNotSwallowed) {
    file("scenes/A.scene.json", sceneOf(3, "A"));
    scenes.setBuildProbe([](std::string_view, float f) {
        if (f > 0.5f) throw std::runtime_error("disk vanished");
    });
    ScopedLogCapture log;
    auto op = scenes.loadSceneAsync("A");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!op->failed() && std::chrono::steady_clock::now() < until) engine.step(1 / 60.0f);
    EXPECT_TRUE(op->failed());
    EXPECT_NE(op->error().find("disk vanished"), std::string::npos);
    EXPECT_EQ(engine.sceneByName("A"), -1);
}

TEST_F(Scenes, AnEngineShutdownDuringALoadCancelsIt) {
    file("scenes/Big.scene.json", sceneOf(300, "Obj"));
    auto engine2 = std::make_unique<Engine>();
    SceneManager& sm = installContent(*engine2, db);
    Gate gate;
    sm.setBuildProbe([&](std::string_view, float f) { gate.arrive(f); });
    auto op = sm.loadSceneAsync("Big");
    gate.waitParked();
    gate.release(1000);  // the loader sees the cancel at its next report
    engine2.reset();     // cancels and joins the loader thread
    EXPECT_FALSE(op->isDone());
}

TEST_F(Scenes, LoadSceneNowBuildsAtOnceOrReturnsTheMessage) {
    file("scenes/Start.scene.json", sceneOf(4, "S"));
    file("scenes/Bad.scene.json", R"({"objects": [{"name": "X", "id": "x"}, {"name": "Y", "id": "x"}]})");
    EXPECT_EQ(loadSceneNow(engine, "Start", &db), "");
    EXPECT_EQ(Lively::created, 4);
    EXPECT_EQ(scenes.activeSceneName(), "Start");
    const std::string error = loadSceneNow(engine, "Bad", &db);
    EXPECT_NE(error.find("scenes/Bad.scene.json: object \"Y\", field \"id\": duplicate id \"x\""),
              std::string::npos)
        << error;
    EXPECT_EQ(engine.sceneByName("Bad"), -1);
    EXPECT_NE(loadSceneNow(engine, "Missing", &db).find("no scene named \"Missing\""), std::string::npos);
}

TEST_F(Scenes, ResourcesLoadByPathUnderTheResourcesFolder) {
    file("resources/UI/LobbyView/LobbyView.json",
         R"({"objects": [{"name": "LobbyView", "components": [{"type": "Health"}]}]})");
    auto view = Resources::loadTemplate("UI/LobbyView/LobbyView");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->name(), "LobbyView");
    EXPECT_EQ(Resources::loadTemplate("UI/LobbyView/LobbyView"), view);
    GameObject& copy = engine.instantiate(*view);
    EXPECT_TRUE(copy.getComponent<Health>());
    ScopedLogCapture log;
    EXPECT_FALSE(Resources::loadTemplate("UI/Missing/Missing"));
    EXPECT_TRUE(log->contains(LogLevel::Error, "resources/UI/Missing/Missing.json: missing file"));
    EXPECT_FALSE(Resources::loadTemplate("../secrets"));
    EXPECT_TRUE(log->contains(LogLevel::Error, "'..' segments are not allowed"));
}

// The program may close its asset database before the engine: a running build stops cleanly.
TEST_F(Scenes, ClosingTheAssetDatabaseStopsARunningBuild) {
    file("scenes/Big.scene.json", sceneOf(300, "Obj"));
    auto db2 = std::make_unique<AssetDatabase>(dir.path(), sceneRegistry());
    Engine engine2;
    SceneManager& sm = engine2.addModule<SceneManager>(*db2);
    Gate gate;
    sm.setBuildProbe([&](std::string_view, float f) { gate.arrive(f); });
    auto op = sm.loadSceneAsync("Big");
    gate.waitParked();
    std::thread closer([&] { db2->close(); });  // waits for the build to stop
    while (!db2->closing()) std::this_thread::yield();
    gate.release(1000);
    closer.join();
    db2.reset();
    ScopedLogCapture log;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!op->failed() && std::chrono::steady_clock::now() < until) engine2.step(1 / 60.0f);
    EXPECT_TRUE(op->failed());
    EXPECT_NE(op->error().find("asset database was closed"), std::string::npos) << op->error();
    EXPECT_EQ(engine2.sceneByName("Big"), -1);
}

TEST_F(Scenes, LockstepBuildsFinishInTheFrameThatFollowsTheRequest) {
    file("scenes/Big.scene.json", sceneOf(300, "Obj"));
    file("scenes/Small.scene.json", sceneOf(2, "Small"));
    scenes.setLockstepBuilds(true);
    // Small's build starts in frame 1's slot, and Big's activation there waits until that build
    // has finished: it must still be seen only in frame 2, as on a run where the thread is slow.
    std::atomic<bool> smallBuilt{false};
    scenes.setBuildProbe([&](std::string_view scene, float f) {
        if (scene == "Small" && f >= 1.0f) smallBuilt = true;
    });
    bool waited = false;
    Lively::createHook = [&] {
        if (std::exchange(waited, true)) return;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!smallBuilt && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    };
    auto big = scenes.loadSceneAsync("Big");
    auto small = scenes.loadSceneAsync("Small");
    ASSERT_TRUE(big && small);
    // One build a frame, each finished within its frame however slow the loader thread is.
    engine.step(1 / 60.0f);
    EXPECT_TRUE(big->isDone());
    ASSERT_TRUE(smallBuilt);
    EXPECT_FALSE(small->isDone());
    EXPECT_EQ(small->progress(), 0.0f);
    engine.step(1 / 60.0f);
    EXPECT_TRUE(small->isDone());
    EXPECT_EQ(Lively::created, 302);
}

// A database freed before its engine: loads still queued then, and loads asked for later, fail
// with a message; nothing touches the freed database.
TEST_F(Scenes, LoadsQueuedWhenTheirDatabaseIsDestroyedFailWithAMessage) {
    file("scenes/A.scene.json", sceneOf(3, "A"));
    file("scenes/B.scene.json", sceneOf(3, "B"));
    Engine engine2;
    auto db2 = std::make_unique<AssetDatabase>(dir.path(), sceneRegistry());
    SceneManager& sm = installContent(engine2, *db2);
    auto a = sm.loadSceneAsync("A");
    auto b = sm.loadSceneAsync("B");  // waits for A's build, which holds the loader
    ASSERT_TRUE(a && b);
    db2.reset();
    ScopedLogCapture log;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!b->failed() && std::chrono::steady_clock::now() < until) engine2.step(1 / 60.0f);
    ASSERT_TRUE(b->failed());
    EXPECT_NE(b->error().find("scenes/B.scene.json: the asset database was closed before the load started"),
              std::string::npos)
        << b->error();
    EXPECT_FALSE(b->isDone());
    EXPECT_EQ(engine2.sceneByName("B"), -1);
    EXPECT_TRUE(a->isDone() || a->failed());  // A was built already or stopped by the close
    EXPECT_FALSE(sm.loadSceneAsync("A"));
    EXPECT_TRUE(log->contains(LogLevel::Error, "the asset database it was bound to is closed"));
}

TEST(AssetDatabaseCurrent, IsTheNewestLiveDatabaseWhateverTheOrderOfDestruction) {
    testutil::TempDir dir;
    EXPECT_EQ(AssetDatabase::currentOrNull(), nullptr);
    auto first = std::make_unique<AssetDatabase>(dir.path(), sceneRegistry());
    auto second = std::make_unique<AssetDatabase>(dir.path(), sceneRegistry());
    EXPECT_EQ(&AssetDatabase::current(), second.get());
    first.reset();  // not the newest: the current one stays
    EXPECT_EQ(&AssetDatabase::current(), second.get());
    second.reset();
    EXPECT_EQ(AssetDatabase::currentOrNull(), nullptr);  // not the freed first one
    EXPECT_THROW(AssetDatabase::current(), std::logic_error);
}

// The background priority lowers the loader thread's scheduling priority relative to the game's.
TEST_F(Scenes, TheBackgroundPriorityLowersTheLoaderThread) {
    file("scenes/A.scene.json", sceneOf(3, "A"));
    // A game that runs niced already: the loader goes below it, never back up to a fixed value.
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int original = ::getpriority(PRIO_PROCESS, self);
    ASSERT_EQ(errno, 0);
    ::setpriority(PRIO_PROCESS, self, std::min(original + 3, 19));
    const int base = ::getpriority(PRIO_PROCESS, self);
    struct Case {
        ThreadPriority priority;
        int expected;
    };
    for (const Case& c :
         {Case{ThreadPriority::Low, std::min(base + 10, 19)},
          Case{ThreadPriority::BelowNormal, std::min(base + 5, 19)}, Case{ThreadPriority::Normal, base}}) {
        std::atomic<int> seen{-100};
        scenes.setBuildProbe([&](std::string_view, float) {
            seen = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        });
        scenes.setBackgroundLoadingPriority(c.priority);
        EXPECT_EQ(scenes.backgroundLoadingPriority(), c.priority);
        auto op = scenes.loadSceneAsync("A");
        stepUntil(*op, 1.0f);
        EXPECT_EQ(seen.load(), c.expected) << "priority " << int(c.priority);
        scenes.unloadSceneAsync("A");
        engine.step(1 / 60.0f);
    }
    ::setpriority(PRIO_PROCESS, self, original);  // may be refused without privileges; harmless
}

// Before its engine has run a frame, the manager still acts on its own engine, not on whichever
// engine was created last.
TEST_F(Scenes, TheManagerActsOnItsOwnEngineBeforeItsFirstFrame) {
    file("scenes/A.scene.json", sceneOf(2, "A"));
    Engine newer;  // now Engine::current()
    ASSERT_EQ(loadSceneNow(engine, "A", &db), "");
    ASSERT_TRUE(scenes.setActiveScene("Main"));
    EXPECT_EQ(scenes.activeSceneName(), "Main");
    ASSERT_TRUE(scenes.setActiveScene("A"));
    auto un = scenes.unloadSceneAsync("A");
    ASSERT_TRUE(un);
    engine.step(1 / 60.0f);
    engine.step(1 / 60.0f);
    EXPECT_TRUE(un->isDone());
    EXPECT_EQ(engine.sceneByName("A"), -1);
}

TEST_F(Scenes, ASpreadActivationIsDoneOnlyOnceTheWholeSceneIsActiveAndLaterLoadsWait) {
    file("scenes/Big.scene.json", sceneOf(40, "Obj"));
    file("scenes/Next.scene.json", sceneOf(2, "Next"));
    scenes.setActivationBudget(10);
    auto op = scenes.loadSceneAsync("Big");
    auto next = scenes.loadSceneAsync("Next");
    ASSERT_TRUE(op && next);
    stepUntil(*op, 0.9f);
    int frames = 0;
    while (!op->isDone() && frames < 20) {
        // Every root is placed from the first slice; the scene is held until the last one.
        EXPECT_EQ(engine.roots(op->scene()).size(), 40u);
        EXPECT_TRUE(engine.sceneHeld(op->scene()));
        EXPECT_FALSE(next->isDone());
        EXPECT_FLOAT_EQ(op->progress(), 0.9f);
        engine.step(1 / 60.0f);
        ++frames;
    }
    EXPECT_GE(frames, 3);
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(Lively::created, next->isDone() ? 42 : 40);  // Next may follow in the same slot
    EXPECT_EQ(Lively::partnerMissing, 0);
    EXPECT_FALSE(engine.sceneHeld(op->scene()));
    stepUntil(*next, 1.0f);
    auto gone = scenes.unloadSceneAsync("Big");
    stepUntil(*gone, 1.0f);

    // A scene unloaded before its activation finished fails its load instead of hanging.
    auto again = scenes.loadSceneAsync("Big");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (again->scene() < 0 && std::chrono::steady_clock::now() < until) engine.step(1 / 60.0f);
    ASSERT_GE(again->scene(), 0);
    ASSERT_FALSE(again->isDone());
    ScopedLogCapture log;
    ASSERT_TRUE(scenes.unloadSceneAsync("Big"));
    for (int i = 0; i < 4; ++i) engine.step(1 / 60.0f);
    EXPECT_TRUE(again->failed());
    EXPECT_FALSE(again->isDone());
    EXPECT_TRUE(log->contains(LogLevel::Error, "unloaded before its activation finished"));
    EXPECT_EQ(scenes.pendingOperations(), 0u);
}
