// Object pools and their preloaders: growth limits, stack order, activation, callbacks, bad
// templates, and the preloaders' step counts and progress.
#include "framework/pools/pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "framework/pools/pool_loader.h"
#include "framework_fixture.h"

using namespace Hivekit::Pools;

namespace {
struct Coin : anvil::Component {
    ANVIL_COMPONENT(Coin)
};
enum class Loot { Coin, Gem };
inline const anvil::EnumInfo& reflectEnum(Loot) {
    return anvil::enumNames<Loot>("Loot", {{"Coin", Loot::Coin}, {"Gem", Loot::Gem}});
}

std::shared_ptr<anvil::GameObject> makeTemplate(const std::string& name, bool poolable = true) {
    auto t = std::make_shared<anvil::GameObject>(name);
    if (poolable) t->addComponent<HivePoolable>();
    return t;
}

HivePoolPreset::Item item(std::shared_ptr<anvil::GameObject> tpl, int initial, bool grow = false,
                          bool limit = false, int max = 0) {
    HivePoolPreset::Item i;
    i.prefab = anvil::AssetRef<anvil::GameObject>(std::move(tpl), "templates/x");
    i.initialSize = initial;
    i.isGrow = grow;
    i.isLimitCapacity = limit;
    i.maxCapacity = max;
    return i;
}

class Pools : public fwtest::FrameworkTest {
protected:
    Pools() { HivePool::Clear(); }
    ~Pools() override { HivePool::Clear(); }
    int takeAll(const char* name, std::vector<anvil::GameObject*>* out = nullptr) {
        int n = 0;
        while (anvil::GameObject* o = HivePool::Get(name)) {
            if (out) out->push_back(o);
            if (++n > 100) break;
        }
        return n;
    }
};
}  // namespace

TEST_F(Pools, GrowthRules) {
    struct Case {
        const char* name;
        int initial;
        bool grow, limit;
        int max;
        int handedOut;
    };
    const Case cases[] = {
        {"Fixed", 3, false, false, 0, 3},
        {"Limited", 3, true, true, 5, 5},
        {"LimitBelowInitial", 3, true, true, 2, 3},
        {"Empty", 0, false, false, 0, 0},
    };
    for (auto& c : cases) {
        HivePoolContainer* pool =
            HivePool::Add(item(makeTemplate(c.name), c.initial, c.grow, c.limit, c.max));
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->GrowCount(), c.initial);
        EXPECT_EQ(takeAll(c.name), c.handedOut) << c.name;
    }
    // Unlimited growth keeps creating.
    HivePool::Add(item(makeTemplate("Open"), 1, true));
    for (int i = 0; i < 10; ++i) EXPECT_NE(HivePool::Get("Open"), nullptr);
    EXPECT_EQ(HivePool::GetContainer("Open")->GrowCount(), 10);
    EXPECT_EQ(HivePool::GetPoolNames(),
              (std::vector<std::string>{"Fixed", "Limited", "LimitBelowInitial", "Empty", "Open"}));
}

TEST_F(Pools, ObjectsLiveUnderTheirHolderAndGoOutActive) {
    auto& parent = engine.createObject("Pools");
    HivePool::SetParent(&parent.transform());
    HivePool::Add(item(makeTemplate("Coin"), 2));
    ASSERT_EQ(parent.childCount(), 1u);
    anvil::GameObject& holder = parent.child(0);
    EXPECT_EQ(holder.name(), "Coin");
    ASSERT_EQ(holder.childCount(), 2u);
    EXPECT_EQ(holder.child(0).name(), "Coin");
    EXPECT_FALSE(holder.child(0).activeSelf());  // waiting in the pool

    anvil::GameObject* o = HivePool::Get("Coin", anvil::Vec3(1, 2, 3), anvil::math::fromEuler({0, 90, 0}));
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->activeInHierarchy());
    EXPECT_EQ(o->transform().position(), anvil::Vec3(1, 2, 3));
    EXPECT_EQ(o->getComponent<HivePoolable>()->Pool(), HivePool::GetContainer("Coin"));
}

TEST_F(Pools, LastReturnedIsFirstOutWithCallbacksAndEvents) {
    HivePool::Add(item(makeTemplate("Coin"), 3));
    std::vector<anvil::GameObject*> out;
    ASSERT_EQ(takeAll("Coin", &out), 3);
    std::vector<std::string> trace;
    HivePoolable& second = *out[1]->getComponent<HivePoolable>();
    second.EventPlacedToPool.add([&] { trace.push_back("placed"); });
    second.EventExtractedFromPool.add([&] { trace.push_back("extracted"); });
    second.OnReturned([&] { trace.push_back("returned-cb"); }).OnExtracted([&] {
        trace.push_back("extracted-cb");
    });

    out[0]->getComponent<HivePoolable>()->ReturnToPool();
    second.ReturnToPool();
    second.ReturnToPool();  // a second return does not make a second entry
    EXPECT_FALSE(out[1]->activeSelf());
    EXPECT_EQ(HivePool::GetContainer("Coin")->AvailableCount(), 2);

    EXPECT_EQ(HivePool::Get("Coin"), out[1]);
    EXPECT_EQ(HivePool::Get("Coin"), out[0]);
    EXPECT_EQ(HivePool::Get("Coin"), nullptr);
    second.ReturnToPool();
    EXPECT_EQ(HivePool::Get("Coin"), out[1]);
    // The one-shot callbacks ran once each; the events every time.
    EXPECT_EQ(trace, (std::vector<std::string>{"returned-cb", "placed", "extracted-cb", "extracted", "placed",
                                               "extracted"}));
}

TEST_F(Pools, DestroyedObjectsAreSkipped) {
    HivePool::Add(item(makeTemplate("Coin"), 2));
    std::vector<anvil::GameObject*> out;
    takeAll("Coin", &out);
    out[0]->getComponent<HivePoolable>()->ReturnToPool();
    out[1]->getComponent<HivePoolable>()->ReturnToPool();
    engine.destroy(*out[1]);
    engine.step(0.02f);
    EXPECT_EQ(HivePool::Get("Coin"), out[0]);
    EXPECT_EQ(HivePool::Get("Coin"), nullptr);
}

TEST_F(Pools, BadTemplatesAndNamesAreReported) {
    anvil::ScopedLogCapture capture;
    HivePoolContainer* pool = HivePool::Add(item(makeTemplate("Plain", false), 2, true));
    ASSERT_NE(pool, nullptr);
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Warning, "`HivePoolable`"));
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Warning, "`Plain`"));
    EXPECT_TRUE(
        capture->contains(anvil::LogLevel::Warning, "Can't add object into pool because it is null!"));
    EXPECT_EQ(HivePool::Get("Plain"), nullptr);  // growing fails too, and hands out nothing
    EXPECT_EQ(pool->GrowCount(), 3);
    engine.step(0.02f);
    EXPECT_EQ(engine.find("Plain/Plain"), nullptr);  // the unusable copies were destroyed

    EXPECT_EQ(HivePool::Get("Nope"), nullptr);
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Warning,
                                  "HivePool</color> \u25BA Can't find the `Nope` in the pool!"));

    HivePoolPreset::Item noTemplate;
    EXPECT_EQ(HivePool::Add(noTemplate), nullptr);
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Error, "has no template"));

    auto& loose = engine.createObject("Loose");
    loose.addComponent<HivePoolable>().ReturnToPool();
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Warning, "Object `Loose` is not polled"));
}

TEST_F(Pools, PoolNamesByComponentAndDebugInfo) {
    auto coin = makeTemplate("Coin");
    coin->addComponent<Coin>();
    HivePool::Add(item(coin, 0, true));  // empty: gets one object to look at
    HivePool::Add(item(makeTemplate("Gem"), 1));
    EXPECT_EQ(HivePool::GetPoolNames<Coin>(), std::vector<std::string>{"Coin"});
    EXPECT_EQ(HivePool::GetContainer("Coin")->AvailableCount(), 1);
    EXPECT_NE(HivePool::Get<Coin>("Coin"), nullptr);
    EXPECT_NE(HivePool::Get(Loot::Gem, anvil::Vec3(0, 1, 0)), nullptr);  // a pool named by an enum value
    EXPECT_NE(HivePool::Get<Coin>(Loot::Coin), nullptr);

    anvil::ScopedLogCapture capture;
    HivePool::DebugInfo();
    EXPECT_TRUE(capture->contains("Pool `Coin` grew by 2"));
    EXPECT_TRUE(capture->contains("Pool `Gem` grew by 1"));
}

namespace {
std::shared_ptr<HivePoolPreset> preset(const std::string& prefix, int items) {
    auto p = std::make_shared<HivePoolPreset>();
    for (int i = 0; i < items; ++i) p->items.push_back(item(makeTemplate(prefix + std::to_string(i)), 1));
    return p;
}
}  // namespace

TEST_F(Pools, LoaderSystemStepsThroughPresets) {
    HivePoolLoaderSystem loader;
    loader.AddPreset(preset("a", 3)).AddPreset(std::make_shared<HivePoolPreset>()).AddPreset(preset("b", 4));
    std::vector<std::string> trace;
    loader.EventStart.add([&](HivePoolLoaderSystem&) { trace.push_back("start"); });
    loader.EventProcess.add([&](HivePoolLoaderSystem&, float p) {
        trace.push_back("process " + std::to_string(int(p * 700 + 0.5f)));
    });
    loader.EventComplete.add([&](HivePoolLoaderSystem& s) {
        trace.push_back(std::string("complete ") + (s.IsStarted() ? "started" : "stopped"));
    });
    int completions = 0;
    loader.OnComplete([&](HivePoolLoaderSystem&) { ++completions; });
    loader.Execute();  // not started: nothing
    EXPECT_TRUE(trace.empty());

    loader.StartLoading();
    EXPECT_EQ(trace, std::vector<std::string>{"start"});
    loader.Execute();
    EXPECT_EQ(HivePool::GetPoolNames(), (std::vector<std::string>{"a0", "a1", "a2", "b0", "b1"}));
    loader.Execute();
    loader.Execute();
    EXPECT_EQ(HivePool::GetPoolNames().size(), 7u);
    EXPECT_EQ(trace, (std::vector<std::string>{"start", "process 500", "process 700", "complete stopped"}));
    EXPECT_EQ(completions, 1);
    ASSERT_NE(engine.find("Pools/b3"), nullptr);  // holders live under the "Pools" object

    anvil::ScopedLogCapture capture;
    loader.AddPreset(preset("c", 1)).StartLoading();
    loader.StartLoading();
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Warning, "Already started!"));
}

TEST_F(Pools, LoaderComponentWaitsAFrameThenStepsOncePerFrame) {
    auto& o = engine.createObject("Loader");
    o.setActive(false);
    auto& loader = o.addComponent<HivePoolLoader>();
    loader.pools = {anvil::AssetRef<HivePoolPreset>(preset("a", 3)),
                    anvil::AssetRef<HivePoolPreset>(preset("b", 4))};
    loader.loadOnStart = true;
    std::vector<float> progress;
    bool started = false, completed = false;
    loader.EventProcess.add([&](HivePoolLoader&, float p) { progress.push_back(p); });
    loader.OnStart([&](HivePoolLoader&) { started = true; }).OnComplete([&](HivePoolLoader&) {
        completed = true;
    });
    o.setActive(true);

    engine.step(0.02f);  // first active: loading starts, the routine waits a frame
    EXPECT_TRUE(loader.IsStarted());
    EXPECT_FALSE(started);
    EXPECT_TRUE(HivePool::GetPoolNames().empty());
    engine.step(0.02f);
    EXPECT_TRUE(started);
    EXPECT_EQ(HivePool::GetPoolNames().size(), 5u);
    engine.step(0.02f);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_FLOAT_EQ(progress[0], 5.0f / 7.0f);
    EXPECT_FLOAT_EQ(progress[1], 1.0f);
    EXPECT_TRUE(completed);
    EXPECT_FALSE(loader.IsStarted());
}

TEST_F(Pools, LoaderWithNothingToLoadReportsAndCompletes) {
    anvil::ScopedLogCapture capture;
    auto& loader = engine.createObject("Loader").addComponent<HivePoolLoader>();
    float last = -1;
    loader.EventProcess.add([&](HivePoolLoader&, float p) { last = p; });
    loader.countPerStep = 0;
    loader.StartLoading();
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Assert, "Nothing for pooling!"));
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Error, "countPerStep"));
    engine.step(0.02f);
    EXPECT_EQ(last, 1.0f);
    EXPECT_FALSE(loader.IsStarted());
}
