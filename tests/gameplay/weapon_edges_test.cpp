// The special weapons' limits and edges: star and tentacle limits, a Kraken shot with no floor
// below, the beam pressed twice, one hit operation per frame of beam contact, the particle row's
// size; and the reactions' edges: the chain burst that throws neighbours and crates, the swell
// that stops the walk at once, ice that shatters past its limit, a head changed only once.
#include <gtest/gtest.h>

#include "engine/core/random.h"
#include "engine/physics/ragdoll.h"
#include "engine/render/renderer.h"
#include "gameplay/chase/enemy_movement.h"
#include "gameplay/enemy/blow_up.h"
#include "gameplay/enemy/chain_blow_up.h"
#include "gameplay/enemy/consume_physic_body_behaviour.h"
#include "gameplay/enemy/scale_up_freeze_objects.h"
#include "gameplay/player/movement.h"
#include "gameplay/props/box.h"
#include "gameplay/reactions/swell_reactions.h"
#include "gameplay/weapons/bluestar/bluestar.h"
#include "gameplay/weapons/kraken/kraken_way.h"
#include "gameplay/weapons/rainbow/rainbow_blast.h"
#include "tests/gameplay/weapons_fixture.h"
#include "ui/sound.h"

using namespace testing_world;
using Weapons::Rainbow_Blast::ParticleLaserBeam;

namespace {

struct Edges : ::testing::Test {
    WeaponWorld f;
    anvil::Engine& engine() { return f.world.engine; }
    void Tap(anvil::Vec2 at) { f.world.press(at); }
    anvil::Vec2 Center() { return {207, 448}; }
};

TEST_F(Edges, AThirdStarRetiresTheFirstAtOnce) {
    ASSERT_EQ(f.SetUp("Bluestar"), "");
    auto* weapon = dynamic_cast<Bluestar::BluestarWeapon*>(f.weapon);
    ASSERT_TRUE(weapon);
    // Shots into the sky: nothing stops them, each lives 4 s.
    const anvil::Vec2 sky{207, 60};
    Tap(sky);
    f.world.seconds(0.7);
    Tap(sky);
    f.world.seconds(0.7);
    ASSERT_EQ(weapon->ActiveProjectiles().size(), 2u);
    anvil::GameObject* first = weapon->ActiveProjectiles()[0].get();
    ASSERT_TRUE(first);
    auto* firstStar = first->getComponent<Weapons::Base::BaseProjectile>();
    int destroyedRaised = 0;
    struct Counter {
        int* n;
        void On(Weapons::Base::BaseProjectile*) { ++*n; }
    } counter{&destroyedRaised};
    firstStar->Destroyed->add(&counter, &Counter::On);
    Tap(sky);
    f.world.seconds(0.62);
    EXPECT_EQ(weapon->ActiveProjectiles().size(), 2u) << "back to two at once";
    f.world.frames(2);
    EXPECT_EQ(destroyedRaised, 1) << "the first star was retired with its Destroyed";
    EXPECT_FALSE(firstStar->Live());
    for (auto& r : weapon->ActiveProjectiles()) EXPECT_NE(r.get(), first);
    firstStar->Destroyed->remove(&counter, &Counter::On);
}

TEST_F(Edges, AStoppedStarGrowsAndSwallowsEveryBodyItReachesOnce) {
    ASSERT_EQ(f.SetUp("Bluestar"), "");
    Enemy::Enemy* near = f.Place("Grunt", 7);
    Enemy::Enemy* aside = f.Place("Imp", 9, 3.5f);
    ASSERT_TRUE(near && aside);
    anvil::Ref<anvil::GameObject> a(&near->gameObject()), b(&aside->gameObject());
    auto* consumeB = aside->gameObject().getComponent<Enemy::ConsumePhysicBodyBehaviour>();
    Tap(f.ScreenOf(LevelWorld::chest(*near)));
    ASSERT_TRUE(f.world.until([&] { return consumeB->IsConsumed(); }, 3))
        << "the growing reach takes the neighbour too";
    auto* star = engine().findObjectOfType<Bluestar::BluestarProjectile>();
    ASSERT_TRUE(star);
    EXPECT_TRUE(star->IsColliderExpanded());
    ASSERT_TRUE(f.world.until([&] { return !a && !b; }, 4)) << "both bodies are pulled in and removed";
}

TEST_F(Edges, AStarSwallowsAKinematicPropIntoItself) {
    ASSERT_EQ(f.SetUp("Bluestar"), "");
    anvil::GameObject& prop = engine().createObject("Prop");
    prop.transform().setPosition(f.hand->position() + anvil::Vec3(0, -1, 6));
    auto& k = prop.addComponent<Bluestar::ConsumeKinematicBodyBehaviour>();
    anvil::GameObject& point = engine().createObject("Point");
    point.transform().setPosition(prop.transform().position() + anvil::Vec3(0, 2, 0));
    anvil::Ref<anvil::GameObject> alive(&prop);
    k.Consume(point.transform());
    k.Consume(point.transform());  // repeats are ignored
    f.world.seconds(0.55);
    ASSERT_TRUE(alive);
    EXPECT_LT(glm::distance(prop.transform().position(), point.transform().position()), 0.05f)
        << "at the point after _duration";
    EXPECT_LT(prop.transform().localScale().x, 1.0f) << "shrinking";
    f.world.seconds(1.1);
    EXPECT_FALSE(alive) << "removed when the sequence ends";
}

TEST_F(Edges, KrakenLimitsNoFloorAndTheFourthTentacle) {
    ASSERT_EQ(f.SetUp("KrakenWay"), "");
    auto* weapon = dynamic_cast<Weapons::Kraken_Way::KrakenWayWeapon*>(f.weapon);
    ASSERT_TRUE(weapon);
    // A shot into the sky lands nowhere: no tentacle.
    Tap({207, 60});
    f.world.seconds(4.8);
    EXPECT_TRUE(engine().findObjectsOfType<Weapons::Kraken_Way::KrakenDissapearEffect>().empty());

    // Four shots at the ground: the fourth tentacle makes the oldest sink at once.
    anvil::Transform& cam = *f.hand->parent();
    anvil::Vec3 ahead = cam.forward();
    ahead.y = 0;
    ahead = glm::normalize(ahead);
    const anvil::Vec3 side = glm::normalize(glm::cross(anvil::Vec3(0, 1, 0), ahead));
    auto ground = [&](float x) {
        anvil::Vec3 p = cam.position() + ahead * 6.0f + side * x;
        p.y = 0;
        return f.ScreenOf(p);
    };
    for (int i = 0; i < 3; ++i) {
        Tap(ground(-1.5f + 1.5f * float(i)));
        f.world.seconds(1.0);
    }
    ASSERT_EQ(weapon->ActiveTentacles().size(), 3u);
    Weapons::Kraken_Way::KrakenDissapearEffect* oldest = weapon->ActiveTentacles()[0].get();
    ASSERT_TRUE(oldest);
    EXPECT_FALSE(oldest->Dissapearing()) << "still in its 3 s wait";
    anvil::Ref<anvil::GameObject> oldestObject(&oldest->gameObject());
    Tap(ground(2.5f));
    f.world.seconds(1.0);
    EXPECT_EQ(weapon->ActiveTentacles().size(), 3u);
    ASSERT_TRUE(oldestObject);
    EXPECT_TRUE(oldest->Dissapearing()) << "the oldest sinks with no wait";
    f.world.seconds(1.1);
    EXPECT_FALSE(oldestObject) << "and is gone after the two 0.5 s shrinks";
}

// The rising tentacle draws its size from its list: every size must come up, the last and
// largest included (an off-by-one in the draw never picks it).
TEST(KrakenTentacle, EveryListedSizeComesUpTheLargestIncluded) {
    LevelWorld world;
    anvil::ContentErrors errors;
    for (const char* path : {"templates/Weapons/Kraken/Tentacle", "templates/Weapons/Kraken/StormTentacle"}) {
        auto prefab = world.db.loadTemplate(path, errors);
        ASSERT_TRUE(prefab) << anvil::joinErrors(errors);
        std::vector<anvil::Vec3> sizes;
        std::vector<bool> seen;
        for (std::uint64_t seed = 1; seed <= 40; ++seed) {
            anvil::Random::seed(seed);
            anvil::GameObject& t =
                world.engine.instantiate(*prefab, anvil::Vec3(0, -50, 0), anvil::Quat(1, 0, 0, 0));
            auto* appear = t.getComponentInChildren<Weapons::Kraken_Way::KrakenAppearEffect>();
            ASSERT_TRUE(appear && appear->_tentacle.get()) << path;
            if (sizes.empty()) {
                sizes = appear->_tentacleMaxSizes;
                ASSERT_GE(sizes.size(), 2u) << path;
                seen.assign(sizes.size(), false);
            }
            anvil::Transform& tentacle = *appear->_tentacle.get();
            world.seconds(appear->_durationScaling + 0.1);
            for (std::size_t i = 0; i < sizes.size(); ++i)
                if (glm::distance(tentacle.localScale(), sizes[i]) < 1e-3f) seen[i] = true;
            world.engine.destroy(t);
            world.frames(1);
        }
        for (std::size_t i = 0; i < sizes.size(); ++i)
            EXPECT_TRUE(seen[i]) << path << ": size " << i << " of " << sizes.size() << " never came up";
    }
}

TEST_F(Edges, ATentacleRaisedWhileANewerShotFliesLeavesThatShotUncounted) {
    ASSERT_EQ(f.SetUp("KrakenWay"), "");
    auto* weapon = dynamic_cast<Weapons::Kraken_Way::KrakenWayWeapon*>(f.weapon);
    ASSERT_TRUE(weapon);
    anvil::Transform& cam = *f.hand->parent();
    anvil::Vec3 ahead = cam.forward();
    ahead.y = 0;
    ahead = glm::normalize(ahead);
    auto groundAt = [&](float d) {
        anvil::Vec3 p = cam.position() + ahead * d;
        p.y = 0;
        return f.ScreenOf(p);
    };
    // Two presses 0.2 s apart: the second shot leaves before the first has landed far off.
    Tap(groundAt(9));
    f.world.seconds(0.2);
    Tap(groundAt(9));
    using Tentacle = Weapons::Kraken_Way::KrakenDissapearEffect;
    ASSERT_TRUE(f.world.until([&] { return engine().findObjectsOfType<Tentacle>().size() >= 2; }, 3))
        << "both shots raise a tentacle";
    EXPECT_EQ(weapon->ActiveTentacles().size(), 1u)
        << "raising the first tentacle stopped the weapon listening to the newer shot, so its tentacle is "
           "not counted";
}

TEST_F(Edges, AKrakenShotWithNoFloorBelowRaisesNoTentacle) {
    ASSERT_EQ(f.SetUp("KrakenWay"), "");
    // A wall hanging far above any floor, straight ahead of the camera.
    anvil::Transform& cam = *f.hand->parent();
    anvil::GameObject& wall = engine().createObject("Wall");
    wall.transform().setPosition(cam.position() + cam.forward() * 8.0f);
    wall.transform().setRotation(cam.rotation());
    wall.addComponent<anvil::BoxCollider>().setSize(anvil::Vec3(30, 30, 0.5f));
    f.world.frames(2);
    // Raise the whole level far below: the ground is more than 100 units under the wall.
    for (anvil::Collider* c : engine().findObjectsOfType<anvil::Collider>())
        if (c->gameObject().layer() == anvil::Layers::nameToLayer("Floor"))
            c->gameObject().transform().translate({0, -150, 0});
    f.world.frames(2);
    Tap({207, 448});
    f.world.seconds(2);
    auto* p = engine().findObjectOfType<Weapons::Kraken_Way::KrakenWayProjectile>(true);
    ASSERT_TRUE(p);
    EXPECT_TRUE(engine().findObjectsOfType<Weapons::Kraken_Way::KrakenDissapearEffect>().empty());
    EXPECT_FALSE(p->IsTentacleSpawned());
}

TEST_F(Edges, PressPressOnTheBeamReplacesTheFirstBeamAndReleaseDissolves) {
    ASSERT_EQ(f.SetUp("IceBeam"), "");
    auto* weapon = dynamic_cast<Weapons::Rainbow_Blast::RainbowBlastWeapon*>(f.weapon);
    ASSERT_TRUE(weapon);
    auto& input = engine().input();
    input.pointerDown(anvil::kMousePointer, Center());
    f.world.frames(3);
    anvil::Ref<anvil::GameObject> first(weapon->Instance());
    ASSERT_TRUE(first);
    // A second press without a release (another finger ends the first touch unseen).
    input.pointerUp(anvil::kMousePointer, Center());
    input.pointerDown(anvil::kMousePointer, Center());
    f.world.frames(1);
    EXPECT_FALSE(first) << "the first beam is destroyed at once";
    ASSERT_TRUE(weapon->Instance());
    EXPECT_NE(weapon->Instance(), first.get());
    f.world.frames(3);
    ParticleLaserBeam* beam = weapon->LaserScript2();
    ASSERT_TRUE(beam);
    anvil::Ref<anvil::GameObject> second(weapon->Instance());
    input.pointerUp(anvil::kMousePointer, Center());
    f.world.frames(1);
    EXPECT_TRUE(beam->Dissolving());
    EXPECT_EQ(beam->transform().parent(), nullptr) << "it stays where it was released";
    f.world.seconds(0.5);
    ASSERT_TRUE(beam->LaserMaterial());
    EXPECT_NEAR(beam->LaserMaterial()->getFloat("_Dissolve"), beam->DissolveTimer() * 5, 1e-4);
    EXPECT_GT(beam->LaserMaterial()->getFloat("_Dissolve"), 2.0f);
    f.world.seconds(0.6);
    EXPECT_FALSE(second) << "removed 1 s after the release";
}

// The finger is still down when the level ends: no release will come, so the beam is let go as
// the level stops (its hum with it), for both endings and both kinds of beam.
TEST(BeamAtLevelEnd, AHeldBeamAndItsHumStopWhenTheLevelEndsWithoutARelease) {
    struct Row {
        const char* weapon;
        bool finish;  // reach the finish, else game over
    };
    for (Row row : {Row{"RainbowBlast", true}, Row{"RainbowBlast", false}, Row{"IceBeam", true},
                    Row{"FireBeam", false}}) {
        SCOPED_TRACE(std::string(row.weapon) + (row.finish ? ", finish" : ", game over"));
        WeaponWorld f;
        ASSERT_EQ(f.SetUp(row.weapon), "");
        ASSERT_TRUE(Korvel::Sound::Install(f.world.engine, f.world.db, {.openOutput = false}));
        auto* weapon = dynamic_cast<Weapons::Rainbow_Blast::RainbowBlastWeapon*>(f.weapon);
        ASSERT_TRUE(weapon);
        f.world.engine.input().pointerDown(anvil::kMousePointer, {207, 448});
        f.world.frames(3);
        anvil::Ref<anvil::GameObject> beam(weapon->Instance());
        ASSERT_TRUE(beam);
        ASSERT_TRUE(weapon->HumPlaying());
        Core::GameStateHandler* state = f.world.state();
        if (row.finish)
            state->LevelComplete();
        else
            state->GameOver();
        f.world.frames(1);
        EXPECT_FALSE(weapon->HumPlaying()) << "the hum stops with the level";
        f.world.seconds(1.1);
        EXPECT_FALSE(beam) << "the beam is let go and gone within its release time";
        EXPECT_FALSE(weapon->Instance());
        f.world.engine.input().pointerUp(anvil::kMousePointer, {207, 448});
        f.world.frames(2);
        EXPECT_FALSE(weapon->Instance()) << "the late release starts nothing";
    }
}

TEST_F(Edges, NFramesOfLineBeamContactSwellNTimesAndTheWalkStopsAtOnce) {
    ASSERT_EQ(f.SetUp("RainbowBlast"), "");
    Enemy::Enemy* e = f.Place("Grunt", 6);
    ASSERT_TRUE(e);
    auto* swell = e->gameObject().getComponent<Enemy::ChangeBlendShapeWeight>();
    auto* movement = e->gameObject().getComponent<Enemy::EnemyMovement>();
    auto* body = swell->_meshRenderer.get();
    ASSERT_TRUE(swell && movement && body);
    // Placed by hand, it gets the level's state a level enemy is given, and the level a player
    // where the camera stands (the fixture's player has no walk), so it chases.
    anvil::GameObject& standIn = engine().createObject("Player stand-in");
    standIn.setActive(false);
    standIn.transform().setPosition(f.hand->parent()->position());
    f.world.state()->_playerMovement = anvil::Ref(&standIn.addComponent<Player::Movement>());
    movement->_gameStateHandler = anvil::Ref(f.world.state());
    const anvil::Vec3 placed = e->transform().position();
    f.world.seconds(0.5);
    ASSERT_GT(glm::distance(e->transform().position(), placed), 0.3f) << "it walks at the player";
    const anvil::Vec3 scale0 = e->transform().localScale();
    auto& input = engine().input();
    const anvil::Vec2 at = f.ScreenOf(LevelWorld::chest(*e));
    input.pointerDown(anvil::kMousePointer, at);
    int frames = 0;
    while (body->getBlendShapeWeight(0) == 0 && frames < 10) {
        f.world.frames(1);
        ++frames;
    }
    ASSERT_GT(body->getBlendShapeWeight(0), 0) << "the beam reaches the body";
    const anvil::Vec3 spot = e->transform().position();
    const int n = 40;
    const float w0 = body->getBlendShapeWeight(0);
    for (int i = 0; i < n; ++i) {
        input.pointerMove(anvil::kMousePointer, f.ScreenOf(LevelWorld::chest(*e)));
        f.world.frames(1);
    }
    EXPECT_FLOAT_EQ(body->getBlendShapeWeight(0) - w0, float(n)) << "one BlendWeight per frame of contact";
    EXPECT_NEAR(e->transform().localScale().x, scale0.x + 0.01f * (n + w0), 1e-3);
    EXPECT_LT(glm::distance(e->transform().position(), spot), 0.02f) << "the swelling enemy stands still";
    input.pointerUp(anvil::kMousePointer, at);
}

TEST(ParticleBeamRow, ParticlesFollowTheLengthAndTheSpacing) {
    EXPECT_EQ(ParticleLaserBeam::RowCount(5, 1), 3) << "5 / 2 = 2.5, rounded up";
    EXPECT_EQ(ParticleLaserBeam::RowCount(4, 1), 2);
    EXPECT_EQ(ParticleLaserBeam::RowCount(30, 0.5f), 30);
    EXPECT_EQ(ParticleLaserBeam::RowCount(0, 1), 0);
    EXPECT_EQ(ParticleLaserBeam::RowCount(5, 0), 0) << "a zero spacing makes no row (and no endless one)";
}

TEST_F(Edges, TheParticleBeamRowMatchesItsHitDistance) {
    ASSERT_EQ(f.SetUp("FireBeam"), "");
    auto* weapon = dynamic_cast<Weapons::Rainbow_Blast::RainbowBlastWeapon*>(f.weapon);
    // A wall 5 units straight ahead of the muzzle.
    auto& input = engine().input();
    input.pointerDown(anvil::kMousePointer, Center());
    f.world.frames(2);
    ParticleLaserBeam* beam = weapon->LaserScript2();
    ASSERT_TRUE(beam);
    beam->laserScale = 1;
    const anvil::Transform& t = beam->transform();
    anvil::GameObject& wall = engine().createObject("Wall");
    wall.transform().setPosition(t.position() + t.forward() * 5.25f);
    wall.transform().setRotation(t.rotation());
    wall.addComponent<anvil::BoxCollider>().setSize(anvil::Vec3(6, 6, 0.5f));
    f.world.frames(3);
    EXPECT_EQ(beam->ParticleCount(), 3);
    EXPECT_EQ(beam->LaserPS()->particleCount(), 3u);
    EXPECT_NEAR(beam->LaserMaterial()->getFloat("_Distance"), 5.0f, 0.05f);
    input.pointerUp(anvil::kMousePointer, Center());
}

}  // namespace

TEST(WindUp, AWindUpThatEndsAfterTheLevelEndedFiresNothing) {
    enum class End { None, Finish, Caught };
    struct Row {
        const char* weapon;
        End end;
    };
    for (const Row& row :
         {Row{"Bluestar", End::None}, Row{"Bluestar", End::Finish}, Row{"Bluestar", End::Caught},
          Row{"KrakenWay", End::None}, Row{"KrakenWay", End::Finish}, Row{"KrakenWay", End::Caught}}) {
        SCOPED_TRACE(std::string(row.weapon) + " " + std::to_string(int(row.end)));
        WeaponWorld world;
        ASSERT_EQ(world.SetUp(row.weapon), "");
        ASSERT_EQ(world.weapon->LastProjectile(), nullptr);
        world.world.press({207, 300});  // the press starts the 0.6 s wind-up
        world.world.seconds(0.2);
        if (row.end == End::Finish) world.world.state()->LevelComplete();
        if (row.end == End::Caught) world.world.state()->GameOver();
        world.world.seconds(0.6);
        EXPECT_EQ(world.weapon->LastProjectile() != nullptr, row.end == End::None)
            << "a shot leaves only while the level is played";
    }
}
