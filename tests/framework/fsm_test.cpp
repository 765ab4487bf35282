// The state machine: building from a preset, transitions, forced moves, per-frame execution,
// removal and clearing, bad presets.
#include "framework/fsm/fsm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "framework_fixture.h"

using namespace Hivekit::Fsm;

namespace {
std::vector<std::string> g_fsm;

class TraceState : public HiveFsmState {
    ANVIL_COMPONENT(TraceState)
public:
    void Create(anvil::GameObject& aAgent) override {
        g_fsm.push_back(gameObject().name() + ".create@" + aAgent.name());
    }
    void Enter() override { g_fsm.push_back(gameObject().name() + ".enter"); }
    void Execute() override { g_fsm.push_back(gameObject().name() + ".exec"); }
    void Exit() override { g_fsm.push_back(gameObject().name() + ".exit"); }
};

std::shared_ptr<anvil::GameObject> stateTemplate(bool withState = true) {
    auto t = std::make_shared<anvil::GameObject>("StateTemplate");
    if (withState) t->addComponent<TraceState>();
    return t;
}

HiveFsmPreset::StateItem state(const char* name, bool isDefault, std::shared_ptr<anvil::GameObject> tpl) {
    HiveFsmPreset::StateItem s;
    s.name = name;
    s.isDefault = isDefault;
    if (tpl) s.prefab = anvil::AssetRef<anvil::GameObject>(std::move(tpl), "templates/State");
    return s;
}

class Fsm : public fwtest::FrameworkTest {
protected:
    Fsm() { g_fsm.clear(); }
    HiveFsmAgent& agent(std::shared_ptr<HiveFsmPreset> preset, bool debugLog = true) {
        auto& o = engine.createObject("Agent");
        o.setActive(false);
        auto& a = o.addComponent<HiveFsmAgent>();
        if (preset) a.finiteStateMachinePreset = anvil::AssetRef<HiveFsmPreset>(preset, "data/Fsm");
        a.debugLog = debugLog;
        o.setActive(true);  // created now
        return a;
    }
    std::vector<std::string> take() { return std::exchange(g_fsm, {}); }
    static std::shared_ptr<HiveFsmPreset> twoStates() {
        auto p = std::make_shared<HiveFsmPreset>();
        p->states = {state("A", true, stateTemplate()), state("B", false, stateTemplate())};
        p->transitions = {{0, 1}};
        return p;
    }
};
using V = std::vector<std::string>;
}  // namespace

TEST_F(Fsm, TransitionsDecideWhichMovesAreAllowed) {
    anvil::ScopedLogCapture capture;
    HiveFsmAgent& a = agent(twoStates());
    EXPECT_EQ(take(), (V{"A.create@Agent", "A.enter", "B.create@Agent"}));
    EXPECT_EQ(a.DefaultStateIndex(), 0);
    EXPECT_EQ(a.CurrentStateIndex(), 0);
    anvil::GameObject& objA = a.State(0)->gameObject();
    anvil::GameObject& objB = a.State(1)->gameObject();
    EXPECT_EQ(objA.parentObject(), &a.gameObject());
    EXPECT_TRUE(objA.activeSelf());
    EXPECT_FALSE(objB.activeSelf());

    EXPECT_TRUE(a.PerformState(1));
    EXPECT_EQ(take(), (V{"A.exit", "B.enter"}));
    EXPECT_FALSE(objA.activeSelf());
    EXPECT_TRUE(objB.activeSelf());
    EXPECT_EQ(a.CurrentState(), a.State(1));

    EXPECT_FALSE(a.PerformState(0));
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Warning, "Can't find transition from `B` to `A` state!"));

    EXPECT_TRUE(a.PerformState(0, true));  // forced: no transition needed
    EXPECT_EQ(take(), (V{"B.exit", "A.enter"}));
}

TEST_F(Fsm, OnlyTheCurrentStateExecutesEachFrame) {
    HiveFsmAgent& a = agent(twoStates());
    take();
    engine.step(0.02f);
    a.PerformState(1);
    engine.step(0.02f);
    EXPECT_EQ(take(), (V{"A.exec", "A.exit", "B.enter", "B.exec"}));
}

TEST_F(Fsm, BrokenStatesKeepTheOtherIndicesInPlace) {
    anvil::ScopedLogCapture capture;
    auto p = std::make_shared<HiveFsmPreset>();
    p->states = {state("A", true, stateTemplate()), state("NoTemplate", false, nullptr),
                 state("NoComponent", false, stateTemplate(false)), state("D", true, stateTemplate())};
    p->transitions = {{0, 3}};
    HiveFsmAgent& a = agent(p);
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Assert, "`NoTemplate`"));
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Assert, "`NoComponent` has no HiveFsmState component."));
    EXPECT_EQ(a.StateCount(), 4);
    // The second default item is not entered on top of the first.
    EXPECT_EQ(take(), (V{"A.create@Agent", "A.enter", "D.create@Agent"}));
    EXPECT_FALSE(a.PerformState(1, true));  // an empty slot is no state
    EXPECT_TRUE(a.PerformState(3));
    EXPECT_EQ(a.CurrentState()->gameObject().name(), "D");
    EXPECT_FALSE(a.PerformState(17, true));
}

TEST_F(Fsm, RemovingAStateDropsItsTransitionsOnly) {
    auto p = twoStates();
    p->states.push_back(state("C", false, stateTemplate()));
    p->transitions = {{0, 1}, {1, 2}, {0, 2}};
    HiveFsmAgent& a = agent(p);
    HiveFsmState& b = *a.State(1);
    a.RemoveState(b);
    EXPECT_FALSE(a.ContainsTransition(0, 1));
    EXPECT_FALSE(a.ContainsTransition(1, 2));
    EXPECT_TRUE(a.ContainsTransition(0, 2));
    EXPECT_EQ(a.State(1), nullptr);
    EXPECT_TRUE(a.PerformState(2));  // C keeps its index
    engine.step(0.02f);
    EXPECT_EQ(a.gameObject().findChild("B"), nullptr);

    // Removing the current state leaves none; Clear destroys everything.
    a.RemoveState(*a.State(2));
    EXPECT_EQ(a.CurrentStateIndex(), -1);
    EXPECT_EQ(a.CurrentState(), nullptr);
    a.Clear();
    engine.step(0.02f);
    EXPECT_EQ(a.StateCount(), 0);
    EXPECT_EQ(a.gameObject().childCount(), 0u);
}

TEST_F(Fsm, AddingStatesAndTransitionsByHand) {
    anvil::ScopedLogCapture capture;
    HiveFsmAgent& a = agent(std::make_shared<HiveFsmPreset>());
    auto& s = engine.createObject("Manual", &a.transform()).addComponent<TraceState>();
    a.AddState(s, true);
    a.AddState(s, false);
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Warning,
                                  "Can't to add state `Manual` because it is already exists!"));
    EXPECT_EQ(a.StateCount(), 1);
    EXPECT_EQ(a.CurrentState(), &s);
    a.AddTransition(0, 0);
    a.AddTransition(0, 0);
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Warning, "already exists!"));
    a.RemoveTransition(0, 0);
    EXPECT_TRUE(a.ContainsTransition(0, 0));  // one of the two copies remains
    a.RemoveTransition(0, 0);
    EXPECT_FALSE(a.ContainsTransition(0, 0));
}

TEST_F(Fsm, AgentWithoutPresetWarns) {
    anvil::ScopedLogCapture capture;
    HiveFsmAgent& a = agent(nullptr);
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Warning, "HiveFsmAgent `Agent` have no FSM preset."));
    EXPECT_EQ(a.CurrentStateIndex(), -1);
    engine.step(0.02f);  // nothing to execute, nothing breaks
}
