// Small framework rules that are easy to get subtly wrong, one table row each: a null sender is no
// sender, injecting a new type registers it, the pool loaders' texts carry no sender, and a state
// machine's refused move is silent unless its debug log is on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/log.h"
#include "framework/fsm/fsm.h"
#include "framework/inject/inject.h"
#include "framework/log/a.h"
#include "framework/pools/pool.h"
#include "framework/pools/pool_loader.h"
#include "framework_fixture.h"

using namespace Hivekit;

namespace {
struct Service {
    int id = 7;
};
// `made` counts constructions across all instances, which tells a transient from a singleton.
// InjectMembers names the pointers that the container is to fill.
struct Client {
    static inline int made = 0;
    Client() { ++made; }
    static void InjectMembers(Inject::InjectTable<Client>& t) { t.Inject(&Client::service); }
    Service* service = nullptr;
};

class IdleState : public Fsm::HiveFsmState {
    ANVIL_COMPONENT(IdleState)
};

// The members are public because the table's rows are lambdas outside the class that work on the
// fixture through a reference.
class FrameworkDetails : public fwtest::FrameworkTest {
public:
    using fwtest::FrameworkTest::engine;
    FrameworkDetails() {
        // The log settings are static and shared by every test, so they are set here and not taken
        // as an earlier test left them.
        A::verbosity = Verbosity::Normal;
        A::editorVerbosity = Verbosity::Normal;
        A::stripHtmlTags = true;
        Pools::HivePool::Clear();
    }
    ~FrameworkDetails() override {
        A::stripHtmlTags = false;
        Pools::HivePool::Clear();
    }
    // Every line written meanwhile, as "level: text", one per line.
    std::string logOf(const std::function<void()>& aRun) {
        // The capture lasts for this one run. Lines are joined without a trailing break, so the
        // result compares exactly with a row's text, and an empty string means that nothing was
        // written.
        anvil::ScopedLogCapture capture;
        aRun();
        std::string out;
        for (auto& l : capture->lines) {
            if (!out.empty()) out += "\n";
            out += std::string(anvil::logLevelName(l.level)) + ": " + l.text;
        }
        return out;
    }
    // An agent whose preset has a state A (default, current) and an empty slot 1.
    Fsm::HiveFsmAgent& agentWithEmptySlot(bool aDebugLog) {
        // The template is built in memory and wrapped in an asset reference, so no content files
        // are needed.
        auto tpl = std::make_shared<anvil::GameObject>("State");
        tpl->addComponent<IdleState>();
        auto preset = std::make_shared<Fsm::HiveFsmPreset>();
        // The second item gets a name but no prefab, so slot 1 exists in the machine without a
        // state in it.
        Fsm::HiveFsmPreset::StateItem a, broken;
        a.name = "A";
        a.isDefault = true;
        a.prefab = anvil::AssetRef<anvil::GameObject>(tpl, "templates/State");
        broken.name = "Broken";
        preset->states = {a, broken};
        // The transition to slot 1 is declared, so a refusal comes from the empty slot and not
        // from a missing transition.
        preset->transitions = {{0, 1}};
        auto& o = engine.createObject("Agent");
        // The agent reads its preset on activation, so it stays inactive until the preset and the
        // debug flag are set.
        o.setActive(false);
        auto& agent = o.addComponent<Fsm::HiveFsmAgent>();
        agent.finiteStateMachinePreset = anvil::AssetRef<Fsm::HiveFsmPreset>(preset, "data/Fsm");
        agent.debugLog = aDebugLog;
        {
            anvil::ScopedLogCapture quiet;  // the broken item's own report is not what is checked
            o.setActive(true);
        }
        return agent;
    }
};

// Each rule is observed as one string, so rules about logs, counts and moves can share a single
// comparison.
struct Row {
    const char* behaviour;
    std::function<std::string(FrameworkDetails&)> observe;
    std::string expected;
};
}  // namespace

TEST_F(FrameworkDetails, EachRuleHolds) {
    const Row rows[] = {
        {"a null component sender writes the message alone",
         [](FrameworkDetails& f) {
             // The variable gives the null a type, so the call is made with a component sender and
             // not with a bare nullptr.
             const anvil::Component* sender = nullptr;
             return f.logOf([&] { A::Log("msg", sender); });
         },
         "info: msg"},
        {"a null text sender writes the message alone, in logs and assertions",
         [](FrameworkDetails& f) {
             const char* sender = nullptr;
             return f.logOf([&] {
                 A::Warning("msg", sender);
                 // Assert writes its message when the condition is true: the argument states the
                 // failure, not the expectation.
                 A::Assert(true, "failed", sender);
                 A::Log(static_cast<const char*>(nullptr), "S");  // a null text message prints as Null
             });
         },
         "warning: msg\nassert: failed\ninfo: S \u25BA Null"},
        {"an empty shared sender is no sender",
         [](FrameworkDetails& f) { return f.logOf([] { A::Error("msg", std::shared_ptr<Service>()); }); },
         "error: msg"},
        {"injecting a type never seen registers it as a transient",
         [](FrameworkDetails&) {
             Inject::HiveInjectContainer c;
             Service service;
             c.RegisterSingleton(service);
             Client client;
             // This first injection is what registers Client. No explicit registration precedes
             // it.
             c.Inject(client);
             // Constructing `client` above already counted once. After the reset, "made 2" covers
             // just the two Resolve calls, so each of them built a new object.
             Client::made = 0;
             auto a = c.Resolve<Client>();
             auto b = c.Resolve<Client>();
             // The injected pointers are compared with the registered object's address, so a copy
             // of the service would not pass.
             return std::string(c.IsRegistered(typeid(Client)) ? "registered" : "not registered") +
                    ", made " + std::to_string(Client::made) + ", injected " +
                    (a && a->service == &service && b->service == &service ? "yes" : "no");
         },
         "registered, made 2, injected yes"},
        {"the pool loader component reports an empty preset list without a sender",
         [](FrameworkDetails& f) {
             // The component is created outside the capture, so only what StartLoading writes is
             // compared.
             auto& loader = f.engine.createObject("Loader").addComponent<Pools::HivePoolLoader>();
             return f.logOf([&] { loader.StartLoading(); });
         },
         "assert: Nothing for pooling!"},
        {"the pool loader system reports an empty preset list and a second start without a sender",
         [](FrameworkDetails& f) {
             Pools::HivePoolLoaderSystem loader;
             return f.logOf([&] {
                 // With no presets the first start reports the empty list but still counts as
                 // started, which is why the second one warns.
                 loader.StartLoading();
                 loader.StartLoading();
             });
         },
         "assert: Nothig for loading!\nwarning: [Editor] Already started!"},
        {"the pool loader system reports a missing preset without a sender",
         [](FrameworkDetails& f) {
             Pools::HivePoolLoaderSystem loader;
             std::string log = f.logOf([&] { loader.AddPreset("Pools/Missing"); });
             // If no assertion was written, find gives npos and substr throws. The loop below
             // catches that and reports it as this row's result.
             return log.substr(log.find("assert: "));  // after the resource lookup's own error
         },
         "assert: Can't load `Pools/Missing` pool asset!"},
        {"a move to an empty state slot is refused, forced or not, and silent without the debug log",
         [](FrameworkDetails& f) {
             Fsm::HiveFsmAgent& agent = f.agentWithEmptySlot(false);
             bool moved = false;
             std::string log = f.logOf([&] {
                 // The `||` chain goes on only while moves are refused, so all three are tried:
                 // unforced, forced, and forced to index 9, beyond the two slots.
                 moved = agent.PerformState(1) || agent.PerformState(1, true) || agent.PerformState(9, true);
             });
             return std::string(moved ? "moved" : "refused") + " [" + log + "] current " +
                    std::to_string(agent.CurrentStateIndex());
         },
         "refused [] current 0"},
        {"with the debug log on, a refused move warns the transition text only",
         [](FrameworkDetails& f) {
             // An empty slot has no state to take a name from, so the warning shows it by index,
             // as `#1`.
             Fsm::HiveFsmAgent& agent = f.agentWithEmptySlot(true);
             return f.logOf([&] { agent.PerformState(1, true); });
         },
         "warning: Can't find transition from `A` to `#1` state!"},
    };
    // The rows share one fixture, so objects made by earlier rows are still in the engine when
    // later ones run.
    for (const Row& row : rows) {
        std::string observed;
        // An exception becomes the row's observed text, so it fails that row alone and the
        // remaining rows still run.
        try {
            observed = row.observe(*this);
        } catch (const std::exception& e) {
            observed = std::string("threw: ") + e.what();
        }
        EXPECT_EQ(observed, row.expected) << row.behaviour;
    }
}
