// The framework's types in content files: a pool preset and a state-machine preset loaded from
// an asset root, used by the preloader system and the agent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/content/asset_database.h"
#include "engine/core/log.h"
#include "framework/framework_types.h"
#include "framework/fsm/fsm.h"
#include "framework/pools/pool.h"
#include "framework/pools/pool_loader.h"
#include "framework_fixture.h"

using namespace Hivekit;

namespace {
class Blink : public Hivekit::Fsm::HiveFsmState {
    ANVIL_COMPONENT(Blink)
public:
    static void reflect(anvil::TypeBuilder<Blink>& t) { t.field("rate", &Blink::rate); }
    float rate = 0;
};

class ContentFiles : public fwtest::FrameworkTest {
protected:
    ContentFiles() {
        // One folder per process: ctest runs the tests of this binary side by side.
        root =
            std::filesystem::temp_directory_path() / ("cs_framework_content_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        registerFrameworkTypes(registry);
        registerFrameworkTypes(registry);  // a second call is harmless
        registry.addComponent<Blink>();
        write("templates/Coin.json",
              R"({"objects": [{"name": "Coin", "components": [{"type": "HivePoolable"}]}]})");
        write("resources/Pools/Main.json", R"({"type": "HivePoolPreset", "fields": {"items": [
              {"prefab": "templates/Coin", "initialSize": 2, "isGrow": true, "isLimitCapacity": true, "maxCapacity": 3}]}})");
        write(
            "templates/Blink.json",
            R"({"objects": [{"name": "Blink", "components": [{"type": "Blink", "fields": {"rate": 2.5}}]}]})");
        write("data/Fsm.json", R"({"type": "HiveFsmPreset", "fields": {
              "states": [{"name": "Idle", "prefab": "templates/Blink", "isDefault": true},
                         {"name": "Run", "prefab": "templates/Blink"}],
              "transitions": [{"fromStateIndex": 0, "toStateIndex": 1}],
              "properties": [{"name": "speed", "kind": "Float", "floatValue": 4}]}})");
        db = std::make_unique<anvil::AssetDatabase>(root, registry);
        Hivekit::Pools::HivePool::Clear();
    }
    ~ContentFiles() override {
        Hivekit::Pools::HivePool::Clear();
        db.reset();
        std::filesystem::remove_all(root);
    }
    void write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    }
    std::filesystem::path root;
    anvil::TypeRegistry registry;
    std::unique_ptr<anvil::AssetDatabase> db;
};
}  // namespace

TEST_F(ContentFiles, PoolPresetFromResources) {
    anvil::ScopedLogCapture capture;
    Hivekit::Pools::HivePoolLoaderSystem loader;
    loader.AddPreset("Pools/Main").AddPreset("Pools/Missing");
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Assert, "Can't load `Pools/Missing` pool asset!"));
    ASSERT_EQ(loader.pools.size(), 2u);
    loader.StartLoading();
    loader.Execute();
    EXPECT_FALSE(loader.IsStarted());
    Hivekit::Pools::HivePoolContainer* pool = Hivekit::Pools::HivePool::GetContainer("Coin");
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GrowCount(), 2);
    for (int i = 0; i < 3; ++i) EXPECT_NE(Hivekit::Pools::HivePool::Get("Coin"), nullptr);
    EXPECT_EQ(Hivekit::Pools::HivePool::Get("Coin"), nullptr);  // the limit of 3
}

TEST_F(ContentFiles, StateMachinePresetFromData) {
    anvil::ContentErrors errors;
    auto preset = db->loadData<Hivekit::Fsm::HiveFsmPreset>("data/Fsm", errors);
    ASSERT_TRUE(preset) << (errors.empty() ? "" : errors.front().text());
    EXPECT_EQ(preset->properties.at(0).kind, Hivekit::Fsm::PropKind::Float);
    auto& o = engine.createObject("Agent");
    o.setActive(false);
    auto& agent = o.addComponent<Hivekit::Fsm::HiveFsmAgent>();
    agent.finiteStateMachinePreset = anvil::AssetRef<Hivekit::Fsm::HiveFsmPreset>(preset, "data/Fsm");
    o.setActive(true);
    ASSERT_EQ(agent.StateCount(), 2);
    EXPECT_EQ(agent.CurrentState()->gameObject().name(), "Idle");
    EXPECT_FLOAT_EQ(static_cast<Blink*>(agent.State(1))->rate, 2.5f);
    EXPECT_TRUE(agent.PerformState(1));
}
