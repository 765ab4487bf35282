// The weapon and projectile bases: when a weapon fires, and how a shot flies, reacts to its first
// contact only, plays its effects, and leaves (back to the pool) after its lifetime or its hit.
#include <gtest/gtest.h>

#include "engine/audio/audio_module.h"
#include "engine/core/transform.h"
#include "engine/physics/collider.h"
#include "gameplay/props/explosion_barrel.h"
#include "gameplay/weapons/base_projectile.h"
#include "gameplay/weapons/base_weapon.h"
#include "gameplay/weapons/object_pool.h"
#include "tests/world/game_world.h"
#include "ui/sound.h"

using namespace testing_world;
using Weapons::Base::BaseProjectile;

namespace {

// Counts the base weapon's press and release calls.
class CountingWeapon : public Weapons::Base::BaseWeapon {
    ANVIL_COMPONENT(CountingWeapon)
public:
    int starts = 0, stops = 0;
    void StartShooting() override { ++starts; }
    void StopShooting() override { ++stops; }
};

struct Shots : ::testing::Test {
    LevelWorld world;
    anvil::ContentErrors errors;
    std::shared_ptr<anvil::GameObject> prefab =
        world.db.loadTemplate("templates/Projectiles/FirestormProjectile", errors);
    Core::GameplayPool& pool = Core::GameplayPool::of(world.engine);
    int destroyed = 0;

    BaseProjectile& fire(anvil::Vec3 from, anvil::Vec3 direction) {
        anvil::GameObject& shot = pool.Take(*prefab, from, anvil::Quat(1, 0, 0, 0));
        auto* p = shot.getComponent<BaseProjectile>();
        p->Init(glm::normalize(direction));
        pool.Activate(shot);
        p->Destroyed->add([this](BaseProjectile*) { ++destroyed; });
        return *p;
    }
    anvil::GameObject& wall(anvil::Vec3 at) {
        anvil::GameObject& w = world.engine.createObject("Wall");
        w.transform().setPosition(at);
        w.addComponent<anvil::BoxCollider>().setSize({4, 4, 0.2f});
        return w;
    }
};

}  // namespace

TEST_F(Shots, AShotThatHitsNothingGoesAfterItsLifetimeWithoutADestroyEffect) {
    ASSERT_TRUE(prefab) << anvil::joinErrors(errors);
    BaseProjectile& p = fire({0, 50, 0}, {0, 1, 0});
    world.frames(1);
    EXPECT_TRUE(p.CanMove());
    const float y = p.transform().position().y;
    world.seconds(1);
    EXPECT_NEAR(p.transform().position().y - y, p.Speed * 1.0f, 0.5f) << "it flies at its speed";
    world.seconds(2.8);
    EXPECT_TRUE(p.Live());
    EXPECT_EQ(destroyed, 0);
    world.seconds(0.4);
    EXPECT_FALSE(p.Live()) << "removed 4 s after the shot";
    EXPECT_EQ(destroyed, 1) << "and Destroyed is raised";
    EXPECT_TRUE(pool.IsFree(p.gameObject())) << "it went back to the pool";
    EXPECT_EQ(pool.CopiesMade(), 1u) << "no destroy effect was made";
}

TEST_F(Shots, OnlyTheFirstContactCountsThenEffectsPlayAndTheShotLeavesAfterItsDelay) {
    ASSERT_TRUE(prefab);
    wall({0, 1, 5});
    wall({0, 1, 5.5f});
    BaseProjectile& p = fire({0, 1, 0}, {0, 0, 1});
    ASSERT_TRUE(world.until([&] { return p.IsActivated(); }, 1));
    const anvil::Vec3 stoppedAt = p.transform().position();
    EXPECT_EQ(pool.CopiesMade(), 2u) << "one hit effect";
    auto* post = p.PostImpactVfx.get();
    ASSERT_TRUE(post);
    world.seconds(0.3);
    EXPECT_LT(glm::distance(p.transform().position(), stoppedAt), 1e-4f) << "a hit shot stops";
    EXPECT_EQ(pool.CopiesMade(), 2u) << "the second wall starts nothing again";
    EXPECT_GT(post->transform().localScale().x, 1.0f) << "the post-impact effect grows";
    EXPECT_TRUE(p.Live());
    world.seconds(0.6);
    EXPECT_FALSE(p.Live()) << "removed DelayBeforeDestroy after the hit";
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool.CopiesMade(), 3u) << "with its destroy effect";

    // Reused from the pool, it starts over: flying, unhit, its effect back to rest size.
    BaseProjectile& again = fire({0, 20, 0}, {0, 1, 0});
    EXPECT_EQ(&again, &p);
    EXPECT_TRUE(again.CanMove());
    EXPECT_FALSE(again.IsActivated());
    EXPECT_FLOAT_EQ(post->transform().localScale().x, 1.0f);
}

// A frame as long as the window allows (0.1 s) moves the fireball 2.4 units, eight times its own
// radius: without looking along the way, a thin wall between two frames' places was never hit.
TEST_F(Shots, ALongFrameDoesNotCarryAShotThroughWhatStandsInItsWay) {
    ASSERT_TRUE(prefab);
    struct Case {
        float frameTime, wallZ;
    };
    const Case cases[] = {{1.0f / 60, 4.3f}, {0.05f, 5.1f}, {0.1f, 3.7f},
                          {0.1f, 4.3f},      {0.1f, 5.6f},  {0.25f, 9.2f}};
    for (const Case& c : cases) {
        anvil::GameObject& w = wall({0, 1, c.wallZ});
        BaseProjectile& p = fire({0, 1, 0}, {0, 0, 1});
        double flown = 0;
        while (!p.IsActivated() && flown < 1.0) {
            world.engine.step(c.frameTime);
            flown += c.frameTime;
        }
        EXPECT_TRUE(p.IsActivated()) << "frame " << c.frameTime << " s, wall at " << c.wallZ;
        EXPECT_LT(p.transform().position().z, c.wallZ + 0.1f)
            << "it stops at the wall's near side, not past it (frame " << c.frameTime << " s)";
        EXPECT_GT(p.transform().position().z, c.wallZ - 1.0f) << "and not short of it";
        world.engine.destroy(w);
        world.seconds(1.0);  // the shot leaves
    }
    // With nothing in the way it still covers its full distance each frame.
    BaseProjectile& free = fire({0, 1, 0}, {0, 0, 1});
    world.engine.step(0.1f);
    world.engine.step(0.1f);
    EXPECT_FALSE(free.IsActivated());
    EXPECT_NEAR(free.transform().position().z, free.Speed * 0.2f, 0.05f);
}

TEST_F(Shots, ABarrelHitBurstsItAndTheShotGoesAtTheEndOfThatFrame) {
    ASSERT_TRUE(prefab);
    auto barrelTemplate = world.db.loadTemplate("templates/Props/Barrel", errors);
    ASSERT_TRUE(barrelTemplate) << anvil::joinErrors(errors);
    anvil::GameObject& barrel =
        world.engine.instantiate(*barrelTemplate, anvil::Vec3(0, 0, 6), anvil::Quat(1, 0, 0, 0));
    auto* blowable = barrel.getComponent<Props::ExplosionBarrel>();
    world.frames(1);
    BaseProjectile& p = fire({0, 0.7f, 0}, {0, 0, 1});
    ASSERT_TRUE(world.until([&] { return blowable->Exploded() || !p.Live(); }, 1));
    EXPECT_TRUE(blowable->Exploded());
    EXPECT_FALSE(p.Live()) << "gone by the end of the frame of the hit";
    EXPECT_EQ(destroyed, 1);
    // A second shot at the burst barrel does not burst it again.
    BaseProjectile& second = fire({0, 0.7f, 0}, {0, 0, 1});
    world.seconds(0.5);
    EXPECT_FALSE(second.Live() && !second.IsActivated() && second.transform().position().z < 6);
}

// A stopped shot still has its trigger: an enemy or a barrel that walks or rolls into it
// afterwards must not get a second hit sound, hit effect or burst.
TEST_F(Shots, AShotThatHasHitReactsToNothingThatEntersItAfterwards) {
    ASSERT_TRUE(prefab);
    ASSERT_TRUE(Korvel::Sound::Install(world.engine, world.db, {.openOutput = false}));
    anvil::AudioModule& audio = *world.engine.module<anvil::AudioModule>();
    const auto hits = [&] { return audio.playCount(audio.find(Korvel::SfxName(Korvel::Sfx::Hit))); };
    wall({0, 1, 5});
    BaseProjectile& p = fire({0, 1, 0}, {0, 0, 1});
    ASSERT_TRUE(world.until([&] { return p.IsActivated(); }, 1));
    ASSERT_EQ(hits(), 1u);
    ASSERT_EQ(pool.CopiesMade(), 2u) << "the shot and its hit effect";
    // Let the mixer's clock pass the sound's minimum interval, so a second hit would be heard.
    std::vector<float> out(2 * 4096);
    audio.render(out.data(), 4096);

    auto barrelTemplate = world.db.loadTemplate("templates/Props/Barrel", errors);
    ASSERT_TRUE(barrelTemplate) << anvil::joinErrors(errors);
    const anvil::Vec3 at = p.transform().position();
    anvil::GameObject& barrel =
        world.engine.instantiate(*barrelTemplate, at - anvil::Vec3(0, 0.7f, 0), anvil::Quat(1, 0, 0, 0));
    auto* blowable = barrel.getComponent<Props::ExplosionBarrel>();
    ASSERT_TRUE(blowable);
    world.seconds(0.3);
    EXPECT_FALSE(blowable->Exploded()) << "the barrel that rolled into the spent shot does not burst";
    EXPECT_EQ(hits(), 1u) << "no second hit sound";
    EXPECT_EQ(pool.CopiesMade(), 2u) << "no second hit effect";
    EXPECT_TRUE(p.Live()) << "the shot still leaves on its own delay";
}

TEST_F(Shots, WithoutPostImpactEffectTheHitEffectHangsOnThePreImpactEffect) {
    ASSERT_TRUE(prefab);
    anvil::GameObject& shot = pool.Take(*prefab, {0, 1, 0}, anvil::Quat(1, 0, 0, 0));
    auto* p = shot.getComponent<BaseProjectile>();
    p->PostImpactVfx = nullptr;
    p->DestroyVFX = {};
    p->Init({0, 0, 1});
    pool.Activate(shot);
    wall({0, 1, 4});
    ASSERT_TRUE(world.until([&] { return p->IsActivated(); }, 1));
    anvil::Transform& pre = p->PreImpactVfx.get()->transform();
    ASSERT_EQ(pre.childCount(), 2u) << "the trail and the hit effect";
    world.seconds(1.1);
    EXPECT_EQ(pre.childCount(), 1u) << "the hit effect leaves after 1 s";
    world.seconds(1);
    EXPECT_EQ(pool.CopiesMade(), 2u) << "removed without a destroy effect";
}

TEST_F(Shots, TheWeaponFiresOnPressAndStopsOnReleaseOnlyWhileTheLevelIsInProgress) {
    anvil::GameObject& levelState = world.engine.createObject("Level State");
    auto& state = levelState.addComponent<Core::GameStateHandler>();
    auto& weapon = world.engine.createObject("Weapon").addComponent<CountingWeapon>();
    weapon.Init(&state);
    world.frames(1);
    struct Row {
        Korvel::GameState state;
        int starts, stops;
    };
    state.SetGameStateForTest(Korvel::GameState::LevelStarted);
    for (Row row : {Row{Korvel::GameState::LevelCompleted, 0, 0}, Row{Korvel::GameState::PlayerDied, 0, 0},
                    Row{Korvel::GameState::LevelInProgress, 1, 1}}) {
        state.SetGameStateForTest(row.state);
        weapon.starts = weapon.stops = 0;
        // Press and release within one frame.
        world.engine.input().pointerDown(anvil::kMousePointer, {100, 100});
        world.engine.input().pointerUp(anvil::kMousePointer, {100, 100});
        world.frames(2);
        EXPECT_EQ(weapon.starts, row.starts) << int(row.state);
        EXPECT_EQ(weapon.stops, row.stops) << int(row.state);
    }
}

TEST_F(Shots, ALongFightReusesTheSameFewCopies) {
    ASSERT_TRUE(prefab);
    wall({0, 1, 3});
    for (int i = 0; i < 200; ++i) {
        fire({0, 1, 0}, {0, 0, 1});
        world.frames(10);
    }
    EXPECT_LE(pool.CopiesMade(), 20u) << "shots and effects come back and are used again";
}
