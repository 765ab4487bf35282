// Remote configuration: the order of precedence of remote values, debug keys and defaults for
// plain values, keys and A/B decisions, the fallbacks and their log lines, and the update
// notification, with remote values served by a loopback collector.
#include "services/remote_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "loopback_collector.h"
#include "services_fixture.h"

using namespace Korvel;
using services_test::HttpReply;
using services_test::HttpRequest;

namespace {

enum class Tests { shop_layout, waves, unknown_test };

const anvil::EnumInfo& reflectEnum(Tests) {
    return anvil::enumNames<Tests>("Tests", {{"shop_layout", Tests::shop_layout},
                                             {"waves", Tests::waves},
                                             {"unknown_test", Tests::unknown_test}});
}

struct Variant : Decision {
    ANVIL_COMPONENT(Variant)
public:
    int executed = 0;
    void Execute() override { ++executed; }
};

class Remote : public services_test::ServicesTest {
protected:
    services_test::LoopbackCollector collector;
    Variant* a = nullptr;
    Variant* b = nullptr;

    // Debug keys last for the whole process, so each test names its entries its own way.
    RemoteConfig& StartRemote(const std::string& aRemoteJson, const std::string& aShop = "shop_layout",
                              const std::string& aWaves = "waves") {
        collector.setResponder([aRemoteJson](const HttpRequest&, int) {
            if (aRemoteJson.empty()) return HttpReply{503, "{}"};
            return HttpReply{200, aRemoteJson};
        });
        collector.up();
        Settings(R"({"amplitude": false, "gameAnalytics": false, "remoteConfig": {"url": ")" +
                 collector.url() + R"(/rc"}, "delivery": {"retryBaseSeconds": 10}})");
        Start(true);
        services->setActive(false);
        a = &services->addComponent<Variant>();
        b = &services->addComponent<Variant>();
        RemoteConfig& rc = services->addComponent<RemoteConfig>();
        rc.debugLog = true;
        RemoteConfig::ConfigItem shop;
        shop.kind = RemoteConfig::Kind::ABTest;
        shop.name = aShop;
        shop.defaultValue = "grid";
        shop.decisions = {{"grid", anvil::Ref<Decision>(a)}, {"list", anvil::Ref<Decision>(b)}};
        RemoteConfig::ConfigItem waves;
        waves.kind = RemoteConfig::Kind::Config;
        waves.name = aWaves;
        waves.defaultValue = "3";
        rc.configs = {shop, waves};
        services->setActive(true);
        return rc;
    }
    void WaitForRemote() {
        for (int i = 0; i < 5000 && !StatsWrapper::IsRemoteConfigsReady(); ++i) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(StatsWrapper::IsRemoteConfigsReady());
    }
};

}  // namespace

TEST_F(Remote, DefaultsApplyUntilRemoteValuesArriveThenTheOrderOfPrecedenceHolds) {
    anvil::ScopedLogCapture log;
    RemoteConfig& rc = StartRemote(R"({"shop_layout": "list", "waves": 5})");
    EXPECT_TRUE(log->contains("[RemoteConfig] Remote Config Initialize!"));
    int events = 0, once = 0;
    rc.EventConfigUpdate->add([&] { ++events; });
    RemoteConfig::OnConfigUpdate([&] { ++once; });
    if (!StatsWrapper::IsRemoteConfigsReady()) {
        EXPECT_EQ(RemoteConfig::GetConfig(Tests::waves), "3") << "the default before the remote values";
        EXPECT_EQ(RemoteConfig::GetDecision(Tests::shop_layout), a);
    }
    WaitForRemote();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(once, 1);
    EXPECT_TRUE(log->contains("[RemoteConfig] Got configuration from GA."));
    EXPECT_TRUE(log->contains("[RemoteConfig] JSON: {\"shop_layout\":\"list\",\"waves\":5}"));

    EXPECT_EQ(RemoteConfig::GetConfig(Tests::waves), "5");
    EXPECT_EQ(RemoteConfig::GetConfig(std::string("waves")), "5") << "a string id is matched as it is";
    EXPECT_EQ(RemoteConfig::GetKey(Tests::shop_layout), "list");
    EXPECT_EQ(RemoteConfig::GetDecision(Tests::shop_layout), b);

    // A debug key wins for keys and decisions, not for plain values once remote values are in.
    RemoteConfig::SetDebugKey(Tests::shop_layout, "nothing");
    RemoteConfig::SetDebugKey(Tests::shop_layout, "grid");
    RemoteConfig::SetDebugKey(Tests::waves, "9");
    EXPECT_TRUE(log->contains("[RemoteConfig] Set debug key `grid` for `shop_layout` test."));
    EXPECT_EQ(RemoteConfig::GetKey(Tests::shop_layout), "grid") << "the last debug key counts";
    EXPECT_EQ(RemoteConfig::GetDecision(Tests::shop_layout), a);
    EXPECT_TRUE(log->contains("[RemoteConfig] Select decision `grid` by debug key."));
    EXPECT_EQ(RemoteConfig::GetConfig(Tests::waves), "5");
    RemoteConfig::GetDecision(Tests::shop_layout)->Execute();
    EXPECT_EQ(a->executed, 1);

    // Kind mismatches: a value still comes back; a decision does not.
    EXPECT_EQ(RemoteConfig::GetConfig(Tests::shop_layout), "list");
    EXPECT_TRUE(
        log->contains(anvil::LogLevel::Warning,
                      "[RemoteConfig] Requesting `shop_layout` as config value but it's a `ABTest` value."));
    EXPECT_EQ(RemoteConfig::GetDecision(Tests::waves), nullptr);
    EXPECT_TRUE(
        log->contains(anvil::LogLevel::Warning,
                      "[RemoteConfig] Requesting `waves` as ABTest value but it's a `Config` value."));

    // Unknown names: the error, an empty entry, no variants, no decision.
    EXPECT_EQ(RemoteConfig::GetConfigItem(Tests::unknown_test).name, "");
    EXPECT_TRUE(log->contains(anvil::LogLevel::Error, "[RemoteConfig] Can't find `unknown_test` test! (-1)"));
    ASSERT_NE(RemoteConfig::GetKeys(Tests::unknown_test), nullptr);
    EXPECT_TRUE(RemoteConfig::GetKeys(Tests::unknown_test)->empty());
    EXPECT_EQ(RemoteConfig::GetDecision(Tests::unknown_test), nullptr);
    EXPECT_EQ(*RemoteConfig::GetKeys(Tests::shop_layout), (std::vector<std::string>{"grid", "list"}));
}

TEST_F(Remote, AVariantTheEntryDoesNotListFallsBackToTheDefault) {
    anvil::ScopedLogCapture log;
    RemoteConfig& rc = StartRemote(R"({"shop_2": "carousel"})", "shop_2", "waves_2");
    WaitForRemote();
    EXPECT_EQ(RemoteConfig::GetDecision(std::string("shop_2")), a);
    EXPECT_TRUE(
        log->contains(anvil::LogLevel::Warning,
                      "[RemoteConfig] Can't find `carousel` decision! Try to select default decision."));
    EXPECT_TRUE(log->contains("[RemoteConfig] Selected default `grid` decision."));
    rc.configs[0].defaultValue = "missing";
    EXPECT_EQ(RemoteConfig::GetDecision(std::string("shop_2")), nullptr) << "nor the default: nothing";
}

TEST_F(Remote, WithoutRemoteValuesTheDebugKeyComesBeforeTheDefault) {
    StartRemote("", "shop_3", "waves_3");
    Step(3);
    ASSERT_FALSE(StatsWrapper::IsRemoteConfigsReady());
    const std::string waves = "waves_3";
    EXPECT_EQ(RemoteConfig::GetConfig(waves), "3");
    RemoteConfig::SetDebugKey(waves, "7");
    EXPECT_EQ(RemoteConfig::GetConfig(waves), "7");
    EXPECT_EQ(RemoteConfig::GetKey(waves), "7");
}

TEST(RemoteBeforeStartUp, AsksLogThatItIsNotInitialized) {
    if (RemoteConfig::Current() != nullptr) GTEST_SKIP();
    anvil::ScopedLogCapture log;
    EXPECT_FALSE(RemoteConfig::IsInitialized());
    EXPECT_TRUE(log->contains(anvil::LogLevel::Error, "[RemoteConfig] Not initialized yet!"));
    EXPECT_EQ(RemoteConfig::GetKeys(std::string("x")), nullptr);
    EXPECT_EQ(RemoteConfig::GetDecision(std::string("x")), nullptr);
    EXPECT_EQ(RemoteConfig::GetConfigItem(std::string("x")).name, "");
}
