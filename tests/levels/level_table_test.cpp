// The generated levels as the game plays them: every level of the preset loads into a real engine,
// passes the level content rules, has a player walking a route whose stay points own living
// enemies, a finish, and barrels close enough to their enemies for a burst to take some along;
// the difficulty rises from a gentle first level to a crowded last one. And the camera feel on
// the player rig: it trails the walk, leans, shakes on deaths and bursts and settles back.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/core/log.h"
#include "gameplay/chase/enemy_movement.h"
#include "gameplay/content_rules.h"
#include "gameplay/enemy/blow_up.h"
#include "gameplay/level_state/triggers.h"
#include "gameplay/player/camera_feel.h"
#include "gameplay/player/movement.h"
#include "gameplay/props/explosion_barrel.h"
#include "gameplay/waypoints/point.h"
#include "levels/levels_preset.h"
#include "tests/world/game_world.h"

using namespace testing_world;

namespace {

struct LevelFigures {
    std::string scene;
    int enemies = 0;
    int fights = 0;  // stay points that own enemies
    std::set<std::string> templates;
    float fastest = 0;  // the highest enemy speed
};

std::vector<std::string> presetScenes() {
    anvil::AssetDatabase db("assets", registry());
    anvil::ContentErrors errors;
    auto preset = db.loadData<Korvel::LevelsPreset>("data/LevelsPreset", errors);
    std::vector<std::string> out;
    if (preset)
        for (auto& item : preset->levels) out.push_back(item.sceneName);
    return out;
}

// The template an enemy was placed from, by its object name ("Grunt 3-1").
std::string templateOf(const Enemy::Enemy& e) {
    const std::string& n = e.gameObject().name();
    return n.substr(0, n.find(' '));
}

}  // namespace

TEST(LevelTable, EveryLevelLoadsPlaysAndTheDifficultyRises) {
    const std::vector<std::string> scenes = presetScenes();
    ASSERT_GE(scenes.size(), 12u) << "twelve levels at least";
    std::vector<LevelFigures> table;
    for (const std::string& scene : scenes) {
        SCOPED_TRACE(scene);
        LevelWorld world;
        ASSERT_EQ(world.load(scene), "");
        world.frames(2);

        // The content rules the validator runs, on the built scene.
        {
            anvil::AssetDatabase db("assets", registry());
            anvil::ContentErrors errors;
            std::vector<std::unique_ptr<anvil::GameObject>> roots;
            ASSERT_TRUE(db.buildScene(scene, roots, errors)) << anvil::joinErrors(errors);
            Korvel::CheckLevelScene("scenes/" + scene + ".scene.json", roots, errors);
            EXPECT_EQ(anvil::countFailures(errors), 0u) << anvil::joinErrors(errors);
        }

        auto* player = world.engine.findObjectOfType<Player::Movement>();
        ASSERT_TRUE(player);
        ASSERT_TRUE(world.state());
        EXPECT_TRUE(player->transform().find("Main Camera") &&
                    player->transform().find("Main Camera")->gameObject().getComponent<Player::CameraFeel>())
            << "the rig's camera has its feel";
        ASSERT_GE(player->_waypoints.size(), 2u);
        EXPECT_TRUE(world.engine.findObjectOfType<Core::Finish>()) << "a finish";

        LevelFigures f;
        f.scene = scene;
        std::set<Enemy::Enemy*> owned;
        for (std::size_t i = 0; i < player->_waypoints.size(); ++i) {
            Waypoints::Point* p = player->_waypoints[i].get();
            ASSERT_TRUE(p) << "route entry " << i;
            const bool last = i + 1 == player->_waypoints.size();
            if (last) {
                EXPECT_FALSE(p->ShouldStayOnPoint) << "the finish is walked through";
                continue;
            }
            ASSERT_TRUE(p->ShouldStayOnPoint) << "every point but the last is a stay point, " << i;
            if (p->_isTransitionPoint) continue;
            ASSERT_GT(p->RemainingEnemies(), 0u) << "stay point " << i << " owns living enemies";
            ++f.fights;
            for (auto& ref : p->_enemiesRelatedToPoint) {
                Enemy::Enemy* e = ref.get();
                ASSERT_TRUE(e && !e->IsDead());
                EXPECT_TRUE(owned.insert(e).second) << "each enemy belongs to one point";
                ++f.enemies;
                f.templates.insert(templateOf(*e));
                if (auto* m = e->gameObject().getComponent<Enemy::EnemyMovement>())
                    f.fastest = std::max(f.fastest, m->_speed);
                // Fair: nobody stands so close that it starts walking before the player stops.
                const float d = glm::distance(e->transform().position(), p->transform().position());
                EXPECT_GT(d, 9.0f) << e->gameObject().name() << " stands too close to its point";
            }
        }
        EXPECT_EQ(owned.size(), world.livingEnemies().size()) << "every enemy is owned by a stay point";

        // Chain bursts pay off: every fight has a barrel with enemies of that fight within a burst.
        const auto barrels = world.engine.findObjectsOfType<Props::ExplosionBarrel>();
        EXPECT_GE(int(barrels.size()), f.fights) << "a barrel at every fight";
        for (auto* b : barrels) {
            int near = 0;
            for (Enemy::Enemy* e : owned)
                if (glm::distance(e->transform().position(), b->transform().position()) <
                    Enemy::BlowUpPartsController::kRadius)
                    ++near;
            EXPECT_GE(near, 2) << b->gameObject().name() << " throws at least two enemies";
        }
        table.push_back(f);
    }

    ASSERT_FALSE(table.empty());
    const LevelFigures& first = table.front();
    EXPECT_LE(first.enemies, 12) << "small groups";
    EXPECT_EQ(first.templates.size(), 1u) << "one kind of enemy to learn on";
    EXPECT_LE(first.fastest, 1.0f) << "slow ones";
    const LevelFigures& last = table.back();
    EXPECT_GE(last.enemies, 25);
    EXPECT_LE(last.enemies, 30);
    EXPECT_GE(last.fights, 4);
    EXPECT_GE(last.templates.size(), 3u) << "mixed templates";
    for (std::size_t i = 1; i < table.size(); ++i)
        EXPECT_GE(table[i].enemies, table[i - 1].enemies)
            << table[i].scene << " has fewer enemies than the one before";
}

namespace {

struct CameraFeelPlay : ::testing::Test {
    LevelWorld world;
    Player::Movement* player = nullptr;
    Player::CameraFeel* feel = nullptr;

    void SetUp() override {
        ASSERT_EQ(world.load("Level1"), "");
        world.frames(2);
        player = world.engine.findObjectOfType<Player::Movement>();
        feel = world.engine.findObjectOfType<Player::CameraFeel>();
        ASSERT_TRUE(player && feel);
    }
};

}  // namespace

TEST_F(CameraFeelPlay, TheCameraTrailsTheWalkAndCatchesUpWhenThePlayerStops) {
    world.seconds(0.5);
    EXPECT_LT(glm::length(feel->Offset()), 1e-4f) << "at rest before the walk";
    world.press({207, 448});
    float trail = 0;
    for (int i = 0; i < 60; ++i) {
        world.frames(1);
        trail = std::max(trail, glm::length(feel->Offset()));
    }
    EXPECT_GT(trail, 0.05f) << "the camera lags the walk";
    EXPECT_LE(trail, feel->_maxTrail + 0.1f) << "by a bounded amount";
    // Standing at the first stay point (its enemies live), the camera settles on the rig.
    Waypoints::Point* first = player->_waypoints[0].get();
    ASSERT_TRUE(world.until(
        [&] { return glm::distance(player->transform().position(), first->transform().position()) < 0.02f; },
        6));
    world.seconds(1.5);
    EXPECT_LT(glm::length(feel->Offset()), 0.01f) << "and catches up";
    EXPECT_LT(glm::length(feel->Lean()), 0.2f) << "upright again";
}

TEST_F(CameraFeelPlay, DeathsShakeALittleBurstsMoreAndTheShakeSettles) {
    auto enemies = world.livingEnemies();
    ASSERT_GE(enemies.size(), 2u);
    enemies[0]->CallEnemyDie();
    const float afterDeath = feel->Trauma();
    EXPECT_GT(afterDeath, 0.0f) << "a death shakes";
    enemies[0]->CallEnemyDie();
    EXPECT_FLOAT_EQ(feel->Trauma(), afterDeath) << "one shake per death, repeats of Died ignored";
    world.seconds(1.5);
    EXPECT_FLOAT_EQ(feel->Trauma(), 0.0f) << "the shake dies away";

    auto bursts = world.engine.findObjectsOfType<Enemy::BlowUpPartsController>();
    ASSERT_FALSE(bursts.empty());
    bursts[0]->ChainBlowUp();
    EXPECT_GT(feel->Trauma(), afterDeath) << "a burst shakes more than a death";
    world.frames(3);
    EXPECT_GT(glm::length(feel->Offset()), 0.005f) << "and moves the camera";
    world.seconds(2);
    world.frames(30);
    EXPECT_LT(glm::length(feel->Offset()), 0.01f) << "back at rest";

    feel->Shake(5);
    EXPECT_FLOAT_EQ(feel->Trauma(), 1.0f) << "trauma is capped";
    feel->Shake(-3);
    EXPECT_FLOAT_EQ(feel->Trauma(), 1.0f) << "negative shakes are ignored";
}

TEST_F(CameraFeelPlay, TheCameraOutlivesTheEnemiesItListensTo) {
    // The dead are destroyed 2 s later: the camera's subscriptions must not outlive them badly.
    for (Enemy::Enemy* e : world.livingEnemies()) e->CallEnemyDie();
    world.seconds(2.5);
    EXPECT_TRUE(world.livingEnemies().empty());
    feel->Shake(0.5f);
    world.seconds(0.2);
    EXPECT_GT(feel->Trauma(), 0.0f);
}
