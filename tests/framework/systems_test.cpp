// The engine of systems: priority order in every phase, the enabled gate, nesting, lookups and
// changes made during a walk.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/hive_engine.h"

using namespace Hivekit::Core;

namespace {
// Shared log of callbacks in the order they happen. The fixture clears it before each test, and
// take() empties it between checks.
std::vector<std::string> g_trace;

// Implements the phase interfaces listed here and logs each callback as "name.phase", so a test
// can compare the exact call order across several instances.
class Probe : public ISystem,
              public IInitializeSystem,
              public IDeinitializeSystem,
              public IExecuteSystem,
              public IExecuteFixedSystem,
              public ICleanupSystem,
              public IEnableSystem,
              public IDisableSystem,
              public IResetSystem {
public:
    // The default name lets the engine build a Probe itself in Add<Probe>(priority); such a probe
    // logs as "probe.removed", for example.
    explicit Probe(std::string aName = "probe") : name(std::move(aName)) {}
    std::string name;
    void AddedToEngine() override { g_trace.push_back(name + ".added"); }
    void RemovedFromEngine() override { g_trace.push_back(name + ".removed"); }
    void Initialize() override { g_trace.push_back(name + ".init"); }
    void Deinitialize() override { g_trace.push_back(name + ".deinit"); }
    void Execute() override { g_trace.push_back(name + ".exec"); }
    void ExecuteFixed() override { g_trace.push_back(name + ".fixed"); }
    void Cleanup() override { g_trace.push_back(name + ".cleanup"); }
    void Enable() override { g_trace.push_back(name + ".enable"); }
    void Disable() override { g_trace.push_back(name + ".disable"); }
    void Reset() override { g_trace.push_back(name + ".reset"); }
};

// Takes part in Execute only.
class ExecOnly : public ISystem, public IExecuteSystem {
public:
    void AddedToEngine() override {}
    void RemovedFromEngine() override {}
    void Execute() override { g_trace.push_back("execonly"); }
};

// The engine is reached through static calls and so outlives a single test; it is shut down on
// both sides of each one so that no system carries over.
class Systems : public ::testing::Test {
protected:
    void SetUp() override {
        HiveEngine::Shutdown();
        // Cleared after the shutdown, so entries logged by leftover systems while they are being
        // removed go too.
        g_trace.clear();
    }
    void TearDown() override { HiveEngine::Shutdown(); }
    // Returns the log and leaves it empty, so each check covers only what happened since the
    // previous take().
    std::vector<std::string> take() { return std::exchange(g_trace, {}); }
};
using V = std::vector<std::string>;
}  // namespace

TEST_F(Systems, HigherPriorityRunsFirstAndEqualPrioritiesRunLastAddedFirst) {
    auto low = std::make_shared<Probe>("low");
    auto high = std::make_shared<Probe>("high");
    auto a = std::make_shared<Probe>("a");
    auto b = std::make_shared<Probe>("b");
    HiveEngine::Add(low, -1);
    HiveEngine::Add(high, 0);
    HiveEngine::Add(a, 5);
    HiveEngine::Add(b, 5);
    // AddedToEngine runs at once inside Add, so these entries follow the order of the calls, not
    // the priorities.
    EXPECT_EQ(take(), (V{"low.added", "high.added", "a.added", "b.added"}));
    HiveEngine::Execute();
    HiveEngine::ExecuteFixed();
    HiveEngine::Initialize();
    // Priorities 5, 5, 0, -1 give b, a, high, low: b was added after a at the same priority and
    // therefore goes first. The order is the same in the three phases.
    EXPECT_EQ(take(), (V{"b.exec", "a.exec", "high.exec", "low.exec", "b.fixed", "a.fixed", "high.fixed",
                         "low.fixed", "b.init", "a.init", "high.init", "low.init"}));
}

TEST_F(Systems, DisabledScenarioSkipsExecuteFixedAndCleanupOnly) {
    HiveEngine::Add(std::make_shared<HiveScenario>("Inner"), 0);
    // The engine holds the shared pointer, so this reference stays valid while the nested scenario
    // is registered.
    HiveScenario& inner = *HiveEngine::Get<HiveScenario>();
    EXPECT_EQ(inner.Name(), "Inner");
    inner.Add(std::make_shared<Probe>("p"), 0);
    // Drops the "p.added" entry so that the next check sees the disable call alone.
    take();
    // Disabling is passed on to the contained systems and also closes the scenario's own gate,
    // which is what stops the phases below.
    inner.Disable();
    EXPECT_EQ(take(), V{"p.disable"});
    EXPECT_FALSE(inner.Enabled());
    HiveEngine::Execute();
    HiveEngine::ExecuteFixed();
    HiveEngine::Cleanup();
    EXPECT_TRUE(take().empty());
    // These three phases pass through a disabled scenario, so setup and teardown still reach its
    // systems.
    HiveEngine::Initialize();
    HiveEngine::Reset();
    HiveEngine::Deinitialize();
    EXPECT_EQ(take(), (V{"p.init", "p.reset", "p.deinit"}));
    HiveEngine::Enable();  // cascades into the nested scenario, which enables itself again
    HiveEngine::Execute();
    HiveEngine::Cleanup();
    EXPECT_EQ(take(), (V{"p.enable", "p.exec", "p.cleanup"}));
}

TEST_F(Systems, PhasesOnlyReachSystemsOfThatInterface) {
    HiveEngine::Add<ExecOnly>(0);
    // ExecOnly does not implement these two interfaces, so the engine must pass over it without a
    // call.
    HiveEngine::Initialize();
    HiveEngine::Reset();
    EXPECT_TRUE(take().empty());
    HiveEngine::Execute();
    EXPECT_EQ(take(), V{"execonly"});
}

TEST_F(Systems, GetAndRemoveByType) {
    EXPECT_EQ(HiveEngine::Get<Probe>(), nullptr);
    // Looking up or removing a type that is not registered gives null, not an error.
    EXPECT_EQ(HiveEngine::Remove<Probe>(), nullptr);
    // The engine creates and owns this system and hands back a reference, which stays usable after
    // Remove below only because the returned handle takes over the lifetime.
    Probe& p = HiveEngine::Add<Probe>(3);
    EXPECT_EQ(HiveEngine::Get<Probe>(), &p);
    take();
    std::shared_ptr<Probe> removed = HiveEngine::Remove<Probe>();
    EXPECT_EQ(removed.get(), &p);  // the handle keeps the removed system alive for the caller
    EXPECT_EQ(take(), V{"probe.removed"});
    HiveEngine::Execute();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(HiveEngine::Get<Probe>(), nullptr);
}

TEST_F(Systems, SystemsOwnedByTheCallerAreNotOwnedByTheScenario) {
    {
        Probe local("local");
        // Added by reference, so the engine does not keep the object alive. It must be removed
        // before the scope ends, or the engine would be left pointing at a destroyed local.
        HiveEngine::Add(local, 0);
        HiveEngine::Execute();
        HiveEngine::Remove(local);
    }
    EXPECT_EQ(take(), (V{"local.added", "local.exec", "local.removed"}));
    EXPECT_EQ(HiveEngine::Scenario().Count(), 0u);
}

namespace {
// Adds a system, and removes another, from inside its own Execute.
class Mutator : public ISystem, public IExecuteSystem {
public:
    // Not owned; the test's own shared pointer keeps the target alive. Null means that nothing is
    // removed.
    ISystem* victim = nullptr;
    void AddedToEngine() override {}
    void RemovedFromEngine() override {}
    void Execute() override {
        g_trace.push_back("mutator");
        // Makes the changes on the first run only; otherwise each later Execute would add another
        // "late" probe.
        if (!done) {
            done = true;
            HiveEngine::Add(std::make_shared<Probe>("late"), 100);
            if (victim) HiveEngine::Remove(*victim);
        }
    }
    bool done = false;
};
}  // namespace

TEST_F(Systems, ChangesDuringAWalkApplyAfterIt) {
    auto victim = std::make_shared<Probe>("victim");
    // Priority -5 places the victim after the mutator, so its removal is requested before its turn
    // in the same walk.
    HiveEngine::Add(victim, -5);
    auto& m = HiveEngine::Add<Mutator>(0);
    m.victim = victim.get();
    take();
    HiveEngine::Execute();
    // The victim still runs in this walk; the new system joins after it.
    EXPECT_EQ(take(), (V{"mutator", "victim.exec", "late.added", "victim.removed"}));
    HiveEngine::Execute();
    // With priority 100 the new system now runs ahead of the mutator, and the victim is gone.
    EXPECT_EQ(take(), (V{"late.exec", "mutator"}));
}
