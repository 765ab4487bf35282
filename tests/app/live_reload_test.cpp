// Live content reload through the real watcher (inotify, and the polling one) on a scratch copy of
// assets/: each kind of change, the state a template rebuild keeps, a broken and a half-written
// file, and a long run of reloads. Time goes through the engine's clock only: the kernel hands
// over events as soon as a write returns, so no test waits in real time.
#include "engine/content/live_reload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "crafting/crafting_settings.h"
#include "engine/audio/audio_module.h"
#include "engine/audio/sound_desc.h"
#include "engine/content/asset_database.h"
#include "engine/content/scene_manager.h"
#include "engine/content/validator.h"
#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "gameplay/chase/enemy_movement.h"
#include "tests/scratch_dir.h"
#include "tools/register_all_types.h"
#include "ui/sound.h"

namespace {

namespace fs = std::filesystem;
using anvil::FileWatcher;

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::trunc) << text;
}

class LiveReloadTest : public ::testing::TestWithParam<FileWatcher::Mode> {
protected:
    LiveReloadTest() {
        fs::copy(fs::path(CS_SOURCE_DIR) / "assets", root_, fs::copy_options::recursive);
        tools::registerAllContentTypes(anvil::TypeRegistry::global());
        db_ = std::make_unique<anvil::AssetDatabase>(root_);
        anvil::installContent(engine_, *db_);
        anvil::LiveReloadSettings settings;
        settings.mode = GetParam();
        live_ = &engine_.addModule<anvil::LiveReload>(engine_, *db_, anvil::TypeRegistry::global(),
                                                      anvil::ContentChecks::global(), settings);
        live_->problemsChanged = [this](const anvil::ContentErrors& p) {
            problemReports_.push_back(p.size());
        };
        live_->sceneChanged = [this](const std::string& s) { scenes_.push_back(s); };
        std::string error;
        EXPECT_TRUE(live_->start(&error)) << error;
    }
    ~LiveReloadTest() override { engine_.module<anvil::LiveReload>()->stop(); }

    // Replaces the first `from` in the file by `to`.
    void edit(const std::string& rel, const std::string& from, const std::string& to) {
        std::string text = readText(root_ / rel);
        auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << rel;
        writeText(root_ / rel, text.replace(at, from.size(), to));
    }
    // Frames of engine time, 1/60 s each (the polling watcher looks every 0.25 s).
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine_.step(1.0f / 60);
    }
    void settle() { frames(30); }

    anvil::GameObject& spawn(const std::string& path) {
        anvil::ContentErrors errors;
        auto tpl = db_->loadTemplate(path, errors);
        EXPECT_TRUE(tpl) << anvil::joinErrors(errors);
        return engine_.instantiate(*tpl);
    }

    testing_util::ScratchDir scratch_{"live-reload"};
    fs::path root_ = scratch_.path() / "assets";
    std::unique_ptr<anvil::AssetDatabase> db_;
    anvil::Engine engine_;
    anvil::LiveReload* live_ = nullptr;
    std::vector<std::size_t> problemReports_;
    std::vector<std::string> scenes_;
};

anvil::Renderer* bodyMesh(anvil::GameObject& grunt) {
    anvil::GameObject* mesh = grunt.findChild("Body/Pelvis/Spine/Mesh");
    return mesh ? mesh->getComponent<anvil::Renderer>() : nullptr;
}

TEST_P(LiveReloadTest, TemplateChangeRebuildsLiveInstancesInPlaceKeepingTheirState) {
    anvil::GameObject& grunt = spawn("templates/Enemies/Grunt");
    anvil::GameObject& other = spawn("templates/Enemies/Grunt");
    frames(2);
    // Run-time state: where it stands and its movement's own speed; and a
    // placement's own value of a configured field.
    grunt.transform().setPosition(anvil::Vec3(3, 0, 7));
    auto* moveA = grunt.getComponent<Enemy::EnemyMovement>();
    auto* moveB = other.getComponent<Enemy::EnemyMovement>();
    ASSERT_TRUE(moveA && moveB);
    moveB->_speed = 0.5f;  // as a level's override would
    const float runSpeed = moveA->Speed();
    anvil::Renderer* mesh = bodyMesh(grunt);
    ASSERT_TRUE(mesh);
    const anvil::Color before = mesh->color();

    edit("templates/Enemies/Grunt.json", "\"_speed\": 1.3", "\"_speed\": 2.1");
    edit("templates/Enemies/Grunt.json", "\"color\": \"#4caf50\"", "\"color\": \"#ff0000\"");
    settle();

    ASSERT_EQ(live_->stats().applied, 1);
    EXPECT_TRUE(live_->problems().empty());
    // The same objects, changed.
    EXPECT_EQ(grunt.getComponent<Enemy::EnemyMovement>(), moveA);
    EXPECT_FLOAT_EQ(moveA->_speed, 2.1f);
    EXPECT_FLOAT_EQ(moveB->_speed, 0.5f) << "a value the instance had of its own stays";
    EXPECT_FLOAT_EQ(moveA->Speed(), 2.1f) << "the running speed follows a new configured one";
    EXPECT_FLOAT_EQ(moveB->Speed(), runSpeed) << "run-time state of an untouched instance stays";
    EXPECT_EQ(grunt.transform().position(), anvil::Vec3(3, 0, 7));
    EXPECT_NE(mesh->color(), before);
    EXPECT_NEAR(mesh->color().r, 1.0f, 1e-4);
    EXPECT_NEAR(mesh->color().g, 0.0f, 1e-4);
    EXPECT_NEAR(bodyMesh(other)->color().r, 1.0f, 1e-4);
    // The cached template changed too: the next instance is made from the new file.
    anvil::GameObject& third = spawn("templates/Enemies/Grunt");
    EXPECT_FLOAT_EQ(third.getComponent<Enemy::EnemyMovement>()->_speed, 2.1f);
}

TEST_P(LiveReloadTest, ShotInFlightKeepsFlyingAcrossAChangeOfItsTemplate) {
    anvil::GameObject& shot = spawn("templates/Projectiles/FirestormProjectile");
    shot.transform().setPosition(anvil::Vec3(0, 1, 4));
    frames(3);
    const anvil::Vec3 at = shot.transform().position();
    const std::size_t parts = shot.childCount();
    std::string text = readText(root_ / "templates/Projectiles/FirestormProjectile.json");
    // A new part in the template: the shot in flight gets it, and stays the shot it was.
    auto children = text.find("\"children\": [");
    ASSERT_NE(children, std::string::npos);
    text.insert(children + 13, "{\"name\": \"Reload Marker\"},");
    writeText(root_ / "templates/Projectiles/FirestormProjectile.json", text);
    settle();
    ASSERT_TRUE(live_->problems().empty()) << anvil::joinErrors(live_->problems());
    EXPECT_EQ(shot.childCount(), parts + 1);
    EXPECT_TRUE(shot.findChild("Reload Marker"));
    EXPECT_FALSE(shot.destroyRequested());
    EXPECT_EQ(shot.transform().position(), at);
}

TEST_P(LiveReloadTest, BrokenFileIsShownWithItsPlaceAndChangesNothingUntilFixed) {
    anvil::GameObject& grunt = spawn("templates/Enemies/Grunt");
    const anvil::Color before = bodyMesh(grunt)->color();
    edit("templates/Enemies/Grunt.json", "\"color\": \"#4caf50\"", "\"color\": 12");
    settle();
    ASSERT_EQ(live_->problems().size(), 1u);
    const anvil::ContentError& e = live_->problems()[0];
    EXPECT_EQ(e.file, "templates/Enemies/Grunt.json");
    EXPECT_EQ(e.objectPath, "Grunt/Body/Pelvis/Spine/Mesh");
    EXPECT_EQ(e.field, "SkinnedMeshRenderer.color");
    const anvil::ContentPlace place = anvil::locateProblem(root_, e);
    // The line of the field in the file as it was saved.
    std::istringstream lines(readText(root_ / e.file));
    std::string line;
    for (int n = 1; n <= place.line; ++n) std::getline(lines, line);
    EXPECT_NE(line.find("\"color\": 12"), std::string::npos) << "line " << place.line << ": " << line;
    EXPECT_EQ(line.find("\"color\""), std::size_t(place.column - 1));
    EXPECT_EQ(bodyMesh(grunt)->color(), before);
    EXPECT_EQ(live_->stats().applied, 0);

    // A second file changed while the first is broken waits with it.
    edit("templates/Enemies/Grunt.json", "\"_speed\": 1.3", "\"_speed\": 1.7");
    settle();
    EXPECT_EQ(live_->stats().applied, 0);
    edit("templates/Enemies/Grunt.json", "\"color\": 12", "\"color\": \"#0000ff\"");
    settle();
    EXPECT_TRUE(live_->problems().empty());
    EXPECT_EQ(problemReports_.back(), 0u);
    EXPECT_NEAR(bodyMesh(grunt)->color().b, 1.0f, 1e-4);
    EXPECT_FLOAT_EQ(grunt.getComponent<Enemy::EnemyMovement>()->_speed, 1.7f);
}

TEST_P(LiveReloadTest, HalfWrittenFileIsReadOnlyOnceItParses) {
    anvil::GameObject& grunt = spawn("templates/Enemies/Grunt");
    const std::string rel = "templates/Enemies/Grunt.json";
    std::string text = readText(root_ / rel);
    text.replace(text.find("\"_speed\": 1.3"), 13, "\"_speed\": 1.9");
    writeText(root_ / rel, text.substr(0, text.size() / 2));  // the editor's first step
    settle();
    EXPECT_EQ(live_->stats().batches, 0) << "a file that does not parse yet is not read";
    EXPECT_TRUE(problemReports_.empty());
    writeText(root_ / rel, text);  // and its second
    settle();
    EXPECT_EQ(live_->stats().applied, 1);
    EXPECT_TRUE(problemReports_.empty()) << "nothing was ever shown";
    EXPECT_FLOAT_EQ(grunt.getComponent<Enemy::EnemyMovement>()->_speed, 1.9f);
    // One that stays cut short is a problem after the grace time.
    writeText(root_ / rel, text.substr(0, 100));
    frames(90);
    ASSERT_EQ(live_->problems().size(), 1u);
    EXPECT_NE(live_->problems()[0].message.find("line"), std::string::npos);
}

TEST_P(LiveReloadTest, LevelChangesReachTheGameAndTheNextBuild) {
    // An enemy's speed and a stay point moved, in the level itself.
    edit("scenes/Level1.scene.json", "\"_speed\": 0.8", "\"_speed\": 1.6");
    edit("scenes/Level1.scene.json",
         "\"name\": \"Waypoint 1\",\n       \"position\": [\n        0.0,\n        0,\n        9.0",
         "\"name\": \"Waypoint 1\",\n       \"position\": [\n        0.0,\n        0,\n        11.5");
    settle();
    ASSERT_EQ(scenes_, std::vector<std::string>{"Level1"});
    std::vector<std::unique_ptr<anvil::GameObject>> roots;
    anvil::ContentErrors errors;
    ASSERT_TRUE(db_->buildScene("Level1", roots, errors)) << anvil::joinErrors(errors);
    float speed = 0;
    anvil::Vec3 point(0.0f);
    for (auto& r : roots)
        r->visit(true, [&](const anvil::GameObject& o) {
            if (auto* m = o.getComponent<Enemy::EnemyMovement>(); m && speed == 0) speed = m->_speed;
            if (o.name() == "Waypoint 1") point = o.transform().localPosition();
            return true;
        });
    EXPECT_FLOAT_EQ(speed, 1.6f);
    EXPECT_FLOAT_EQ(point.z, 11.5f);
}

TEST_P(LiveReloadTest, RecipeAddedIsInTheBookAtTheStationsNextUse) {
    fs::copy_file(root_ / "data/Crafting/Results/Bluestar.json",
                  root_ / "data/Crafting/Results/Bluestar2.json");
    edit("data/Crafting/Results/Bluestar2.json", "\"_id\": 2", "\"_id\": 42");
    fs::copy_file(root_ / "data/Crafting/Recipes/Bluestar.json",
                  root_ / "data/Crafting/Recipes/Bluestar2.json");
    edit("data/Crafting/Recipes/Bluestar2.json", "\"data/Crafting/Results/Bluestar\"",
         "\"data/Crafting/Results/Bluestar2\"");
    edit("data/Crafting/Recipes/Bluestar2.json", "\"_id\": 2", "\"_id\": 42");
    edit("data/Crafting/Recipes/Bluestar2.json", "\"_name\": \"Bluestar\"", "\"_name\": \"Bluestar Two\"");
    edit("data/Crafting/Recipes/Bluestar2.json", "\"data/Crafting/Materials/Moonstone\"",
         "\"data/Crafting/Materials/Ruby\"");
    anvil::ContentErrors errors;
    auto station = db_->loadTemplate("templates/Crafting/CraftingStation", errors);
    ASSERT_TRUE(station);
    using Korvel::FpsEngine::ECS::CraftingSettings;
    const std::size_t before =
        station->getComponentInChildren<CraftingSettings>(true)->GetAllRecipes().size();
    edit("templates/Crafting/CraftingStation.json", "\"data/Crafting/Recipes/Firestorm\",",
         "\"data/Crafting/Recipes/Firestorm\", \"data/Crafting/Recipes/Bluestar2\",");
    settle();
    ASSERT_TRUE(live_->problems().empty()) << anvil::joinErrors(live_->problems());
    anvil::GameObject& next = engine_.instantiate(*station);  // the game keeps this template
    const auto& book = next.getComponentInChildren<CraftingSettings>(true)->GetAllRecipes();
    ASSERT_EQ(book.size(), before + 1);
    EXPECT_EQ(book[1]->Id(), 42);
}

TEST_P(LiveReloadTest, SoundBankChangeIsRenderedAgainAndSwappedIn) {
    ASSERT_TRUE(Korvel::Sound::Install(engine_, *db_, {.openOutput = false}));
    live_->onDataReloaded("SoundBank", [](anvil::DataAsset& bank) {
        Korvel::Sound::ReloadBank(static_cast<anvil::SoundBank&>(bank));
    });
    anvil::AudioModule* audio = engine_.module<anvil::AudioModule>();
    const std::vector<float> before = audio->buffer(audio->find("tap"))->samples;
    edit("data/SoundBank.json", "\"frequency\": 1250", "\"frequency\": 2500");  // the tap's pitch
    settle();
    ASSERT_EQ(live_->stats().applied, 1);
    EXPECT_NE(audio->buffer(audio->find("tap"))->samples, before);
}

TEST_P(LiveReloadTest, ManyReloadsKeepTheWorldAndTheCacheAsTheyWere) {
    anvil::GameObject& grunt = spawn("templates/Enemies/Grunt");
    frames(2);
    std::size_t objects = 0;
    grunt.visit(true, [&](const anvil::GameObject&) { return ++objects > 0; });
    const int runs = GetParam() == FileWatcher::Mode::Polling ? 20 : 200;
    for (int i = 0; i < runs; ++i) {
        edit("templates/Enemies/Grunt.json", i % 2 ? "\"color\": \"#ff0000\"" : "\"color\": \"#4caf50\"",
             i % 2 ? "\"color\": \"#4caf50\"" : "\"color\": \"#ff0000\"");
        frames(GetParam() == FileWatcher::Mode::Polling ? 30 : 6);
    }
    EXPECT_EQ(live_->stats().applied, runs);
    std::size_t after = 0;
    grunt.visit(true, [&](const anvil::GameObject&) { return ++after > 0; });
    EXPECT_EQ(after, objects);
    EXPECT_NEAR(bodyMesh(grunt)->color().g, runs % 2 ? 0.0f : 0.686f, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Watchers, LiveReloadTest,
                         ::testing::Values(FileWatcher::Mode::Kernel, FileWatcher::Mode::Polling),
                         [](const auto& info) {
                             return info.param == FileWatcher::Mode::Kernel ? "inotify" : "polling";
                         });

}  // namespace

namespace {
// A level's placed templates carry their template's mark, so a change of the template finds them.
TEST(LiveReloadMarks, PlacedTemplatesInALevelAreFound) {
    tools::registerAllContentTypes(anvil::TypeRegistry::global());
    anvil::AssetDatabase db(std::filesystem::path(CS_SOURCE_DIR) / "assets");
    anvil::Engine engine;
    anvil::installContent(engine, db);
    ASSERT_EQ(anvil::loadSceneNow(engine, "Level1", &db), "");
    int n = 0, any = 0;
    for (auto s : engine.scenes())
        for (auto* r : engine.roots(s))
            r->visit(true, [&](const anvil::GameObject& o) {
                if (!o.templatePath().empty()) ++any;
                if (o.templatePath() == "templates/Enemies/Grunt") ++n;
                return true;
            });
    // As many as the level's file places.
    const std::string text =
        readText(std::filesystem::path(CS_SOURCE_DIR) / "assets/scenes/Level1.scene.json");
    int placed = 0;
    for (auto at = text.find("\"template\": \"templates/Enemies/Grunt\""); at != std::string::npos;
         at = text.find("\"template\": \"templates/Enemies/Grunt\"", at + 1))
        ++placed;
    ASSERT_GT(placed, 0);
    EXPECT_EQ(n, placed);
    EXPECT_GT(any, n);
}
}  // namespace
