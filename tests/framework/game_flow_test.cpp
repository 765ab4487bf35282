// The framework as the game root uses it: a bootstrapper registers the singletons at creation,
// the menu scenario and its controllers join at first activity, controllers inject themselves,
// and every frame runs the menu, then the task manager, then the delayed calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "framework/core/delayed_call.h"
#include "framework/core/hive_engine.h"
#include "framework/inject/inject.h"
#include "framework/tasks/task_manager.h"

using namespace Hivekit;

namespace {
std::vector<std::string> g_flow;

class Root;

class Controller : public Core::ISystem, public Core::IExecuteSystem {
public:
    static void InjectMembers(Inject::InjectTable<Controller>& t) { t.Inject(&Controller::_game); }
    void AddedToEngine() override { Inject::HiveInject::Inject(*this); }
    void RemovedFromEngine() override {}
    void Execute() override;
    Root* _game = nullptr;
};

class Menu : public Core::HiveScenario {
public:
    Menu() : HiveScenario("Menu") {}
};

class Root : public Inject::HiveAbstractBootstrapper {
    ANVIL_COMPONENT_NOCOPY(Root)
public:
    void Configure(Inject::IInjectContainer& aContainer) override { aContainer.RegisterSingleton(*this); }
    int fixedSteps = 0;

protected:
    void onStart() override {
        auto& menu = Core::HiveEngine::Add<Menu>(0);
        menu.Add<Controller>(0);
        Core::HiveDelayed::Call(0.15f, [] { g_flow.push_back("cover faded"); });
        Hivekit::Tasks::HiveTaskManager::Do(false)->InstantTask([] { g_flow.push_back("task"); });
    }
    void onUpdate() override { Core::HiveEngine::Execute(); }
    void onFixedUpdate() override {
        ++fixedSteps;
        Core::HiveEngine::ExecuteFixed();
    }
};

void Controller::Execute() {
    if (g_flow.empty()) g_flow.push_back(_game ? "menu with game" : "menu without game");
}
}  // namespace

TEST(GameFlow, RootMenuTasksAndDelayedCallsRunInTheGamesOrder) {
    Core::HiveEngine::Shutdown();
    g_flow.clear();
    {
        anvil::Engine engine;
        Root& root = engine.createObject("Game").addComponent<Root>();
        engine.step(0.1f);  // first frame: start, 5 fixed steps, then the frame's systems
        EXPECT_EQ(g_flow, (std::vector<std::string>{"menu with game", "task"}));
        EXPECT_EQ(root.fixedSteps, 5);
        engine.step(0.1f);  // 0.2 s of passes: the 0.15 s call fires
        EXPECT_EQ(g_flow, (std::vector<std::string>{"menu with game", "task", "cover faded"}));
        Core::HiveEngine::Shutdown();
    }
    Inject::HiveInject::SetInjector(nullptr);
}
