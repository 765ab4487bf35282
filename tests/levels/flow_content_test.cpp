// The flow's content: the levels preset and the level scenes, loaded from assets/ as the game
// loads them, and the content check of the level list.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/content/content_error.h"
#include "engine/content/validator.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/renderer.h"
#include "levels/level_loader.h"
#include "levels/level_manager.h"
#include "levels/levels_preset.h"
#include "levels/transition_controller.h"
#include "levels/transition_view.h"
#include "shell/menu.h"
#include "tests/world/game_world.h"

using namespace Korvel;
using testing_world::flowRegistry;
using testing_world::FlowWorld;

namespace {

anvil::GameObject* rootNamed(std::vector<std::unique_ptr<anvil::GameObject>>& roots,
                             const std::string& name) {
    for (auto& r : roots)
        if (r->name() == name) return r.get();
    return nullptr;
}

}  // namespace

TEST(FlowContent, EveryLevelOfThePresetIsAPlayableWaypointWalk) {
    anvil::AssetDatabase db("assets", flowRegistry());
    anvil::ContentErrors errors;
    auto preset = db.loadData<LevelsPreset>("data/LevelsPreset", errors);
    ASSERT_TRUE(preset) << anvil::joinErrors(errors);
    ASSERT_GE(preset->levels.size(), 5u);
    std::set<std::string> names;
    for (const LevelItem& item : preset->levels) {
        SCOPED_TRACE(item.sceneName);
        EXPECT_TRUE(names.insert(item.sceneName).second) << "each level once";
        std::vector<std::unique_ptr<anvil::GameObject>> roots;
        ASSERT_TRUE(db.buildScene(item.sceneName, roots, errors)) << anvil::joinErrors(errors);

        anvil::GameObject* light = rootNamed(roots, "Directional Light");
        ASSERT_TRUE(light && light->getComponent<anvil::Light>());
        // The view is the player's: one main camera, on the player rig.
        anvil::GameObject* player = rootNamed(roots, "Player");
        ASSERT_NE(player, nullptr);
        anvil::Camera* camera = player->getComponentInChildren<anvil::Camera>(true);
        ASSERT_TRUE(camera);
        EXPECT_TRUE(camera->isMain());
        EXPECT_EQ(rootNamed(roots, "Main Camera"), nullptr) << "no second main camera";
        anvil::GameObject* ground = rootNamed(roots, "Ground");
        ASSERT_TRUE(ground && ground->getComponent<anvil::MeshRenderer>());
        EXPECT_TRUE(ground->getComponent<anvil::MeshRenderer>()->sharedMaterial()) << "materials resolve";

        anvil::GameObject* stage = rootNamed(roots, "Stage");
        ASSERT_NE(stage, nullptr);
        EXPECT_GE(stage->getComponentsInChildren<Hivekit::Core::HiveEntity>(true).size(), 10u);
        anvil::GameObject* waypoints = stage->findChild("Waypoints");
        ASSERT_NE(waypoints, nullptr);
        ASSERT_GE(waypoints->childCount(), 4u);
        // A walk forward: each waypoint further along than the last, a few metres apart.
        for (std::size_t i = 1; i < waypoints->childCount(); ++i) {
            anvil::Vec3 a = waypoints->child(i - 1).transform().localPosition();
            anvil::Vec3 b = waypoints->child(i).transform().localPosition();
            EXPECT_GT(b.z, a.z) << i;
            EXPECT_GT(glm::distance(a, b), 5.0f) << i;
            EXPECT_EQ(waypoints->child(i).name(), "Waypoint " + std::to_string(i));
        }
        anvil::GameObject* finish = stage->findChild("Finish");
        ASSERT_NE(finish, nullptr);
        anvil::Vec3 last = waypoints->child(waypoints->childCount() - 1).transform().localPosition();
        EXPECT_LT(glm::distance(finish->transform().localPosition(), last), 0.01f)
            << "the finish ends the walk";
        EXPECT_NE(stage->findChild("Finish/Finish Area"), nullptr);
    }
}

TEST(FlowContent, TheContentCheckReportsALevelListTheGameCannotPlay) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "craftstrike-levels-preset-check";
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::create_directories(root / "scenes");
    std::ofstream(root / "scenes/Meadow.scene.json") << R"({"objects": [{"name": "Stage"}]})";
    std::ofstream(root / "data/Levels.json") << R"({"type": "LevelsPreset", "fields": {"levels": [
        {"sceneName": "Meadow", "isAllowForRandomSelection": false},
        {"sceneName": "Glacier", "isAllowForRandomSelection": false},
        {"sceneName": "", "isAllowForRandomSelection": false}]}})";
    std::ofstream(root / "data/Empty.json") << R"({"type": "LevelsPreset", "fields": {"levels": []}})";
    flowRegistry();  // registers the check with the level types
    anvil::ValidationReport report = anvil::validateContent(root, flowRegistry());
    std::string all;
    for (const auto& e : report.errors) all += e.text() + "\n";
    for (const char* line :
         {"data/Levels.json: field \"levels[1].sceneName\": no scene \"Glacier\" (scenes/Glacier.scene.json)",
          "data/Levels.json: field \"levels[2].sceneName\": no scene named",
          "data/Levels.json: field \"levels\": no level is allowed for random selection",
          "data/Empty.json: field \"levels\": the level list is empty"})
        EXPECT_NE(all.find(line), std::string::npos) << line << "\nin:\n" << all;
    EXPECT_EQ(all.find("levels[0]"), std::string::npos) << "Meadow exists\n" << all;
    EXPECT_EQ(report.errors.size(), 4u) << all;
    fs::remove_all(root);
}
