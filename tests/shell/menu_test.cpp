// Tests of the menu: controller creation and screen switching.
#include "shell/menu.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"

using namespace Korvel;

namespace {

// A controller whose view is a plain scene object, so the tests see its life.
struct PlainController : IController, Hivekit::Core::ISystem {
    static inline std::vector<std::string>* journal = nullptr;
    anvil::Ref<anvil::GameObject> view;
    void AddedToEngine() override {
        view = &anvil::Engine::current().createObject(std::string(name()));
        if (journal) journal->push_back(std::string("added ") + name());
    }
    void RemovedFromEngine() override {
        if (view) anvil::Engine::current().destroy(*view);
        view.reset();
        if (journal) journal->push_back(std::string("removed ") + name());
    }
    void Show() override {}
    void Hide() override {}
    virtual const char* name() const { return "Plain"; }
};

struct DerivedController : PlainController {
    const char* name() const override { return "Derived"; }
};

struct TickingController : IController, Hivekit::Core::ISystem, Hivekit::Core::IExecuteSystem {
    int ticks = 0;
    void AddedToEngine() override {}
    void RemovedFromEngine() override {}
    void Execute() override { ++ticks; }
    void Show() override {}
    void Hide() override {}
};

}  // namespace

TEST(Menu, ControllersAreCreatedFoundByTypeAndDestroyedWithTheirViews) {
    anvil::Engine engine;
    std::vector<std::string> journal;
    PlainController::journal = &journal;
    Menu menu;
    EXPECT_EQ(menu.GetController<PlainController>(), nullptr);
    EXPECT_FALSE(menu.ContainsController<PlainController>());

    PlainController& first = menu.Create<PlainController>();
    EXPECT_EQ(journal, std::vector<std::string>{"added Plain"}) << "the view is built before Create returns";
    ASSERT_TRUE(first.view);
    PlainController& second = menu.Create<PlainController>();
    EXPECT_NE(&first, &second);
    EXPECT_EQ(menu.GetController<PlainController>(), &first) << "the first created wins";
    EXPECT_EQ(menu.Count(), 2u);

    anvil::Ref<anvil::GameObject> firstView = first.view;
    menu.DestroyController<PlainController>();
    engine.step(0.02f);
    EXPECT_FALSE(firstView) << "the destroyed controller's view is gone";
    EXPECT_EQ(menu.GetController<PlainController>(), &second);
    menu.DestroyController<PlainController>();
    EXPECT_EQ(menu.GetController<PlainController>(), nullptr);
    EXPECT_EQ(menu.Count(), 0u);
    menu.DestroyController<PlainController>();  // nothing left: nothing happens
    EXPECT_EQ(journal,
              (std::vector<std::string>{"added Plain", "added Plain", "removed Plain", "removed Plain"}));
    PlainController::journal = nullptr;
}

TEST(Menu, ADerivedControllerAnswersForItsBase) {
    anvil::Engine engine;
    Menu menu;
    DerivedController& d = menu.Create<DerivedController>();
    menu.Create<PlainController>();
    EXPECT_EQ(menu.GetController<PlainController>(), &d);
    EXPECT_TRUE(menu.ContainsController<DerivedController>());
    menu.DestroyController<DerivedController>();
    EXPECT_NE(menu.GetController<PlainController>(), nullptr);
    EXPECT_FALSE(menu.ContainsController<DerivedController>());
}

TEST(Menu, ExecutingControllersRunInTheMenusStep) {
    anvil::Engine engine;
    Hivekit::Core::HiveScenario root("Systems");
    Menu& menu = root.Add<Menu>(0);
    TickingController& ticking = menu.Create<TickingController>();
    menu.Create<PlainController>();
    root.Execute();
    root.Execute();
    EXPECT_EQ(ticking.ticks, 2);
    menu.Disable();
    root.Execute();
    EXPECT_EQ(ticking.ticks, 2) << "a disabled menu runs none of its controllers";
}
