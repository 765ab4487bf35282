// Every craftable weapon against every enemy template, fired through the engine's input in the
// weapon fixture: the weapon's own reaction shows on the enemy and the enemy dies within the time
// the table gives.
#include <gtest/gtest.h>

#include <functional>

#include "engine/physics/ragdoll.h"
#include "gameplay/enemy/blow_up.h"
#include "gameplay/enemy/consume_physic_body_behaviour.h"
#include "gameplay/enemy/fire_effect_toggler.h"
#include "gameplay/enemy/scale_up_freeze_objects.h"
#include "gameplay/reactions/swell_reactions.h"
#include "gameplay/weapons/kraken/kraken_tentacle.h"
#include "tests/gameplay/weapons_fixture.h"

using namespace testing_world;

namespace {

enum class Fire { Shots, Beam };

struct Case {
    const char* weapon;
    const char* enemy;
    Fire how;
    double limit;  // seconds from the first press to the death
    const char* reaction;
};

// The reaction each case must show, read from the enemy's object while it lives.
bool ReactionShown(const std::string& aReaction, anvil::GameObject& aEnemy, anvil::Engine& aEngine) {
    if (aReaction == "burns")
        if (auto* f = aEnemy.getComponent<Enemy::FireEffectToggler>()) return f->Fired();
    if (aReaction == "swallowed")
        if (auto* c = aEnemy.getComponent<Enemy::ConsumePhysicBodyBehaviour>()) return c->IsConsumed();
    if (aReaction == "knocked") {
        auto* e = aEnemy.getComponent<Enemy::Enemy>();
        return e && e->_puppet.get() && e->_puppet->isDead() &&
               !aEngine.findObjectsOfType<Weapons::Kraken_Way::KrakenDissapearEffect>().empty();
    }
    if (aReaction == "swells")
        if (auto* s = aEnemy.getComponent<Enemy::ChangeBlendShapeWeight>()) return s->IsBlown();
    if (aReaction == "reddens")
        if (auto* s = aEnemy.getComponent<Enemy::SirenHeadColorChanger>()) return s->IsBlown();
    if (aReaction == "freezes")
        if (auto* s = aEnemy.getComponent<Enemy::ScaleUpFreezeObjects>()) return s->IceShown();
    return false;
}

class WeaponTable : public ::testing::TestWithParam<Case> {};

TEST_P(WeaponTable, TheWeaponsReactionShowsAndTheEnemyDies) {
    const Case& c = GetParam();
    WeaponWorld f;
    ASSERT_EQ(f.SetUp(c.weapon), "");
    Enemy::Enemy* enemy = f.Place(c.enemy, 7);
    ASSERT_TRUE(enemy);
    anvil::Ref<anvil::GameObject> object(&enemy->gameObject());
    anvil::Ref<Enemy::Enemy> alive(enemy);
    auto& engine = f.world.engine;
    auto& input = engine.input();
    bool reacted = false, died = false;
    const double start = engine.time().time();
    double lastShot = -10;
    bool held = false;
    while (engine.time().time() - start < c.limit + 0.5) {
        Enemy::Enemy* e = alive.get();
        if (object.get() && !reacted) reacted = ReactionShown(c.reaction, *object.get(), engine);
        if (!e || e->IsDead()) {
            died = true;
            break;
        }
        const anvil::Vec2 at = f.ScreenOf(LevelWorld::chest(*e));
        if (c.how == Fire::Shots) {
            if (engine.time().time() - lastShot > 1.0) {
                input.pointerDown(anvil::kMousePointer, at);
                engine.step(LevelWorld::kDt);
                input.pointerUp(anvil::kMousePointer, at);
                lastShot = engine.time().time();
            }
        } else if (!held) {
            input.pointerDown(anvil::kMousePointer, at);
            held = true;
        } else {
            input.pointerMove(anvil::kMousePointer, at);
        }
        engine.step(LevelWorld::kDt);
    }
    const double took = engine.time().time() - start;
    if (held) input.pointerUp(anvil::kMousePointer, {0, 0});
    EXPECT_TRUE(reacted) << c.weapon << " on " << c.enemy << ": no sign that it " << c.reaction;
    EXPECT_TRUE(died) << c.weapon << " on " << c.enemy << ": still alive after " << took << " s";
    EXPECT_LE(took, c.limit) << c.weapon << " on " << c.enemy;
    EXPECT_EQ(f.world.state()->GetGameState(), Korvel::GameState::LevelInProgress)
        << "the enemy never reached the player";
}

std::vector<Case> Cases() {
    std::vector<Case> out;
    for (const char* enemy : {"Grunt", "Brute", "Imp"}) {
        const bool siren = std::string(enemy) == "Brute";
        out.push_back({"Firestorm", enemy, Fire::Shots, 2.5, "burns"});
        out.push_back({"Bluestar", enemy, Fire::Shots, 3.5, "swallowed"});
        out.push_back({"SunStar", enemy, Fire::Shots, 3.5, "swallowed"});
        out.push_back({"KrakenWay", enemy, Fire::Shots, 3.0, "knocked"});
        out.push_back({"StormKraken", enemy, Fire::Shots, 3.0, "knocked"});
        out.push_back({"RainbowBlast", enemy, Fire::Beam, siren ? 2.5 : 4.0, siren ? "reddens" : "swells"});
        out.push_back({"IceBeam", enemy, Fire::Beam, 2.0, "freezes"});
        out.push_back({"FireBeam", enemy, Fire::Beam, 1.0, "burns"});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryWeaponOnEveryEnemy, WeaponTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.weapon) + "_" + i.param.enemy;
                         });

}  // namespace
