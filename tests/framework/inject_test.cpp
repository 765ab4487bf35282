// Dependency injection: registrations, singletons and transients, keys, interfaces, marked
// fields and properties, and the error messages.
#include "framework/inject/inject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/engine.h"

using namespace Hivekit::Inject;

namespace game {
struct Game {
    int id = 1;
};
struct Audio {
    int volume = 3;
};
struct Padding {
    virtual ~Padding() = default;
    long pad = 0;
};
struct IScore {
    virtual ~IScore() = default;
    virtual int Value() const = 0;
};
// The interface is the second base, so the resolved pointer must be adjusted.
struct Score : Padding, IScore {
    int Value() const override { return 42; }
};
struct Missing {};

struct Controller {
    static void InjectMembers(InjectTable<Controller>& t) {
        t.Inject(&Controller::_game)
            .Inject(&Controller::_audio)
            .InjectProperty(&Controller::SetScore, "main");
    }
    Game* _game = nullptr;
    std::shared_ptr<Audio> _audio;
    IScore* score = nullptr;
    void SetScore(IScore* aScore) { score = aScore; }
};
// A derived controller includes the members its base marks.
struct SpecialController : Controller {
    static void InjectMembers(InjectTable<SpecialController>& t) {
        t.Base<Controller>().Inject(&SpecialController::extra);
    }
    Audio* extra = nullptr;
};
struct NeedsMissing {
    static void InjectMembers(InjectTable<NeedsMissing>& t) { t.InjectProperty(&NeedsMissing::SetMissing); }
    void SetMissing(Missing*) {}
};
struct Counter {
    static inline int made = 0;
    Counter() { ++made; }
    static void InjectMembers(InjectTable<Counter>& t) { t.Inject(&Counter::game); }
    Game* game = nullptr;
};
struct Ping;
struct Pong {
    static void InjectMembers(InjectTable<Pong>& t) { t.Inject(&Pong::ping); }
    Ping* ping = nullptr;
};
struct Ping {
    static void InjectMembers(InjectTable<Ping>& t) { t.Inject(&Ping::pong); }
    Pong* pong = nullptr;
};
}  // namespace game

using namespace game;

namespace {
std::string messageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const InjectException& e) {
        return e.what();
    }
    return "(no error)";
}
}  // namespace

TEST(Injection, MarkedFieldsAndPropertiesGetTheRegisteredObjects) {
    HiveInjectContainer c;
    Game game;
    c.RegisterSingleton(game);
    c.RegisterSingleton<Audio>();
    c.Register<IScore, Score>("main");
    Controller a, b;
    c.Inject(a);
    c.Inject(b);
    EXPECT_EQ(a._game, &game);  // the instance given at registration, unchanged
    EXPECT_EQ(b._game, &game);
    ASSERT_TRUE(a._audio);
    EXPECT_EQ(a._audio, b._audio);  // one singleton made on first request
    ASSERT_NE(a.score, nullptr);
    EXPECT_EQ(a.score->Value(), 42);
    EXPECT_NE(a.score, b.score);  // transient: a new one each time
    EXPECT_EQ(c.Resolve<IServiceLocator>().get(), static_cast<IServiceLocator*>(&c));

    SpecialController special;
    c.Inject(special);
    EXPECT_EQ(special._game, &game);
    EXPECT_EQ(special.extra, a._audio.get());
    ASSERT_NE(special.score, nullptr);
}

TEST(Injection, ErrorsNameTheTypeAndTheKey) {
    HiveInjectContainer c;
    NeedsMissing n;
    EXPECT_EQ(messageOf([&] { c.Inject(n); }), "The type `Missing` is not registered.");
    c.Register<IScore, Score>("main");
    EXPECT_EQ(messageOf([&] { c.Resolve<IScore>("other"); }),
              "There is no implementation registered with the key `other` for the type `IScore`.");
    EXPECT_EQ(messageOf([&] { c.Resolve<IScore>(); }),
              "There is no implementation registered with the key `` for the type `IScore`.");
}

TEST(Injection, DuplicateRegistrationsFailAndLeaveNothingBehind) {
    HiveInjectContainer c;
    c.RegisterSingleton<Audio>();
    EXPECT_NE(messageOf([&] { c.RegisterSingleton<Audio>(); }), "(no error)");
    c.Register<IScore, Score>("a");
    // Same implementing type under another key: refused, and the key is not half-registered.
    EXPECT_NE(messageOf([&] { c.Register<IScore, Score>("b"); }), "(no error)");
    EXPECT_FALSE(c.IsRegistered(typeid(IScore), "b"));
}

TEST(Injection, SingletonsAreMadeOnceAndInjectedThemselves) {
    HiveInjectContainer c;
    Game game;
    c.RegisterSingleton(game);
    c.RegisterSingleton<Counter>();
    Counter::made = 0;
    auto first = c.Resolve<Counter>();
    auto second = c.Resolve<Counter>();
    EXPECT_EQ(first, second);
    EXPECT_EQ(Counter::made, 1);
    EXPECT_EQ(first->game, &game);

    // Two singletons that ask for each other share one instance each.
    c.RegisterSingleton<Ping>();
    c.RegisterSingleton<Pong>();
    auto ping = c.Resolve<Ping>();
    ASSERT_NE(ping->pong, nullptr);
    EXPECT_EQ(ping->pong->ping, ping.get());
}

TEST(Injection, UnknownTypesAreInjectedAndRegisteredAsTransients) {
    HiveInjectContainer c;
    Game game;
    c.RegisterSingleton(game);
    Counter counter;
    c.Inject(counter);
    EXPECT_EQ(counter.game, &game);
    ASSERT_TRUE(c.IsRegistered(typeid(Counter)));
    // A later request makes a fresh injected instance each time, never the injected object.
    auto first = c.Resolve<Counter>();
    auto second = c.Resolve<Counter>();
    EXPECT_NE(first.get(), &counter);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->game, &game);
    // A type already registered under the empty key keeps that registration.
    c.Register<IScore, Score>();
    Score byHand;
    c.Inject(static_cast<IScore&>(byHand));
    EXPECT_EQ(c.Resolve<IScore>()->Value(), 42);
}

namespace {
struct UiRoot : anvil::Component {
    ANVIL_COMPONENT(UiRoot)
};
struct View {
    static void InjectMembers(InjectTable<View>& t) { t.Inject(&View::root).Inject(&View::plainRoot); }
    anvil::Ref<UiRoot> root;
    UiRoot* plainRoot = nullptr;  // a plain pointer cannot notice a dead object by itself
};
class Boot : public HiveAbstractBootstrapper {
    ANVIL_COMPONENT_NOCOPY(Boot)
public:
    void Configure(IInjectContainer& aContainer) override {
        configured = true;
        aContainer.RegisterSingleton(*gameObject().getComponent<UiRoot>());
    }
    bool configured = false;
};
}  // namespace

TEST(Injection, BootstrapperInstallsTheGlobalInjectorAtCreation) {
    anvil::Engine engine;
    auto& root = engine.createObject("Game");
    auto& ui = root.addComponent<UiRoot>();
    auto& boot = root.addComponent<Boot>();
    EXPECT_TRUE(boot.configured);
    ASSERT_NE(HiveInject::Container(), nullptr);
    EXPECT_EQ(HiveInject::Injector(), boot.ContainerInstance().get());
    View view;
    HiveInject::Inject(view);
    EXPECT_EQ(view.root.get(), &ui);
    EXPECT_EQ(view.plainRoot, &ui);

    // A destroyed component singleton resolves as empty rather than dangling.
    engine.destroy(ui);
    engine.step(0.02f);
    View later;
    HiveInject::InjectMono(later);
    EXPECT_FALSE(later.root);
    EXPECT_EQ(later.plainRoot, nullptr);
    HiveInject::SetInjector(nullptr);
    EXPECT_NE(messageOf([&] { HiveInject::Inject(later); }), "(no error)");
}
