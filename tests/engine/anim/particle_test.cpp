// Particle systems: emission counts from rate and bursts, lifetimes, playback states, spaces,
// shapes, over-life changes, particles placed by code, templates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/anim/particle_system.h"
#include "engine/anim/particle_world.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"

using namespace anvil;

namespace {

class ParticleTest : public ::testing::Test {
protected:
    Engine engine;
    // A quiet starting point: nothing is emitted, nothing moves, and the 10 s lifetime outlasts
    // the tests that keep it. A test then switches on just what it measures.
    ParticleSettings base() {
        ParticleSettings s;
        s.startLifetime = 10;
        s.rateOverTime = 0;
        s.startSpeed = 0;
        return s;
    }
    // The system keeps its own copy of the settings, so a test may change s afterwards and make a
    // second system from it. The engine owns the object, and the reference is good until that
    // object is destroyed.
    ParticleSystem& make(const ParticleSettings& s, const char* name = "fx") {
        return engine.createObject(name).addComponent<ParticleSystem>(s);
    }
    // 0.125 is exact in binary, so eight steps add up to exactly one second and the counts below
    // do not hang on rounding.
    void steps(int n, float dt = 0.125f) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
};

TEST_F(ParticleTest, CountAfterATimeMatchesRateAndBursts) {
    struct Case {
        const char* name;
        float rate;
        std::vector<ParticleBurst> bursts;
        float lifetime;
        int frames;
        std::size_t expected;
    };
    // Burst values are time, count, cycles and interval. The third case gives 8 from the rate, 5
    // at the start and 3 each at 0.5 s and 0.75 s, 19 in all. With a lifetime of 0.5 s, 8 a second
    // leaves 4 alive. The last case runs 3 s and sees three cycles of 2.
    const Case cases[] = {
        {"rate only", 8, {}, 10, 8, 8},
        {"burst at the start", 0, {{0, 5, 1, 0}}, 10, 1, 5},
        {"rate and repeated burst", 8, {{0, 5, 1, 0}, {0.5f, 3, 2, 0.25f}}, 10, 8, 19},
        {"lifetime bounds the count", 8, {}, 0.5f, 16, 4},
        {"a looping cycle bursts again", 0, {{0, 2, 1, 0}}, 10, 24, 6},  // duration 1: bursts at 0, 1, 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSettings s = base();
        // Sets the length of a cycle, and with it how often the bursts of a looping system come
        // round.
        s.duration = 1;
        s.rateOverTime = c.rate;
        s.bursts = c.bursts;
        s.startLifetime = c.lifetime;
        auto& ps = make(s);
        steps(c.frames);
        EXPECT_EQ(ps.particleCount(), c.expected);
        engine.destroy(ps.gameObject());
        // One more step lets the destruction take effect before the next case starts.
        steps(1);
    }
    // The same count whatever the frame rate.
    for (int fps : {30, 60, 144}) {
        SCOPED_TRACE(fps);
        ParticleSettings s = base();
        s.rateOverTime = 10;
        auto& ps = make(s);
        // One second of frames whose length is not exact in binary, so the fractions carried from
        // frame to frame must still add up to 10.
        steps(fps, 1.0f / float(fps));
        EXPECT_EQ(ps.particleCount(), 10u);
        engine.destroy(ps.gameObject());
        steps(1);
    }
}

TEST_F(ParticleTest, MaximumCountCapsEmission) {
    ParticleSettings s = base();
    s.maxParticles = 7;
    s.bursts = {{0, 50, 1, 0}};
    auto& ps = make(s);
    steps(3);
    EXPECT_EQ(ps.particleCount(), 7u);
    // The settings can be changed while the system runs. A lower maximum also removes live
    // particles at the next step, instead of just holding back new ones.
    ps.settings().maxParticles = 3;
    steps(1);
    EXPECT_EQ(ps.particleCount(), 3u);
}

TEST_F(ParticleTest, HugeBurstCyclesAndRatesStayWithinTheMaximum) {
    ParticleSettings s = base();
    s.maxParticles = 100;
    s.rateOverTime = 1e9f;
    // Two billion cycles a microsecond apart, and as many with no interval at all: the work has to
    // be bounded by the maximum, since walking through the cycles one by one would never finish in
    // a frame.
    s.bursts = {{0, 3, 2000000000, 1e-6f}, {0.2f, 5, 2000000000, 0}};
    auto& ps = make(s);
    steps(1);
    EXPECT_EQ(ps.particleCount(), 100u);
    // The second burst, at 0.2 s, falls within the first of these steps, when the system is
    // already full.
    steps(2);
    EXPECT_EQ(ps.particleCount(), 100u);

    // A mistyped maximum is bounded (and named once) instead of reserving gigabytes.
    ScopedLogCapture capture;
    s.maxParticles = 2000000000;
    s.rateOverTime = 0;
    s.bursts = {{0, 2000000000, 1, 0}};
    auto& huge = make(s, "huge");
    // Two steps, to show that the warning does not come back every frame.
    steps(2);
    EXPECT_EQ(huge.particleCount(), std::size_t(ParticleSystem::kMaxParticlesPerSystem));
    EXPECT_EQ(capture.sink().count(LogLevel::Warning), 1u);
}

TEST_F(ParticleTest, RateEmissionIsSpreadOverTheFrame) {
    ParticleSettings s = base();
    // Particles start at the origin and move along z at speed 1, so z equals age in seconds. The
    // first of the five was born half an interval into the frame and is 0.1125 s old at its end.
    s.shape.shape = ParticleShape::Point;
    s.startSpeed = 1;
    s.rateOverTime = 40;  // five per 0.125 s frame
    auto& ps = make(s);
    steps(1);
    ASSERT_EQ(ps.particleCount(), 5u);
    // Born 0.1125, 0.0875, ... 0.0125 s ago: already spaced along their way.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(ps.particles()[i].position.z, 0.125f * (4.5f - float(i)) / 5, 1e-5f);
}

TEST_F(ParticleTest, AMovingWorldEmitterLeavesParticlesAlongItsPath) {
    ParticleSettings s = base();
    s.shape.shape = ParticleShape::Point;
    s.simulationSpace = ParticleSpace::World;
    s.rateOverTime = 40;  // five per 0.125 s frame
    auto& ps = make(s);
    // Gives the emitter a known position at x = 0 to move away from. The particles born in this
    // step are cleared, so that the five counted below come from the moving frame alone.
    steps(1);
    ps.clear();
    // With no start speed the particles stay where they were born: at x = 0.1, 0.3, 0.5, 0.7 and
    // 0.9.
    ps.transform().setPosition({1, 0, 0});  // one unit in this frame
    steps(1);
    ASSERT_EQ(ps.particleCount(), 5u);
    // Born along the way from x = 0 to x = 1, the newest nearest the emitter.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(ps.particles()[i].position.x, (float(i) + 0.5f) / 5, 1e-4f);
}

TEST_F(ParticleTest, OneShotStaysPlayingUntilItsParticlesAreGoneThenActs) {
    ParticleSettings s = base();
    s.looping = false;
    s.duration = 0.5f;
    s.rateOverTime = 8;
    s.startLifetime = 0.5f;
    s.stopAction = ParticleStopAction::Destroy;
    auto& ps = make(s);
    // Taken while the object lives, because ps cannot be used to ask about it after the stop
    // action.
    Ref<GameObject> obj(ps.gameObject());
    steps(4);  // 0.5 s: done emitting
    EXPECT_FALSE(ps.isEmitting());
    // Playing covers the time until the last particle has died, so it outlasts emission on a
    // one-shot system.
    EXPECT_TRUE(ps.isPlaying());
    EXPECT_GT(ps.particleCount(), 0u);
    // 0.625 s, longer than the 0.5 s the youngest particle could still have.
    steps(5);
    EXPECT_FALSE(obj.alive());  // destroyed by its stop action
}

TEST_F(ParticleTest, AStoppedSystemActsWhenItsLastParticleIsGone) {
    ParticleSettings s = base();
    s.rateOverTime = 8;
    s.startLifetime = 0.5f;
    s.stopAction = ParticleStopAction::Destroy;
    auto& looping = make(s, "looping");  // looping: it never ends by itself
    Ref<GameObject> loopingObj(looping.gameObject());
    // Changes the settings for the second system alone; the first keeps Destroy.
    s.stopAction = ParticleStopAction::Disable;
    auto& cleared = make(s, "cleared");
    steps(8);
    ASSERT_TRUE(loopingObj.alive());
    // A plain stop ends emission and leaves the particles to live out their time, so the action
    // has to wait. The cleared system has none left and acts at the next step.
    looping.stop();
    cleared.stop(true, ParticleStopBehavior::StopEmittingAndClear);
    steps(1);
    EXPECT_FALSE(cleared.gameObject().activeSelf());
    EXPECT_TRUE(loopingObj.alive());  // its particles still live
    // With the step before, 0.625 s have passed since the stop, more than the 0.5 s lifetime.
    steps(4);
    EXPECT_FALSE(loopingObj.alive());

    // Stopping what never played does nothing to its object.
    s.playOnAwake = false;
    auto& idle = make(s, "idle");
    idle.stop();
    steps(2);
    EXPECT_TRUE(idle.gameObject().activeSelf());
}

TEST_F(ParticleTest, PlayingAOneShotAgainWhileItsLastParticlesLiveBurstsAgain) {
    ParticleSettings s = base();
    s.looping = false;
    s.duration = 0.5f;
    // Keeps the first five alive through the whole test, 1.25 s, so the counts show just the
    // bursts.
    s.startLifetime = 3;
    s.bursts = {{0, 5, 1, 0}};
    auto& ps = make(s);
    steps(8);  // 1 s: done emitting, the first five still alive
    ASSERT_FALSE(ps.isEmitting());
    ASSERT_EQ(ps.particleCount(), 5u);
    // Emission is over, so this starts a new run from time 0, burst included, without removing
    // what is alive.
    ps.play();
    steps(1);
    EXPECT_EQ(ps.particleCount(), 10u);
    // 0.125 s into a run of 0.5 s, so play has nothing to restart.
    ps.play();  // still emitting: goes on, no second burst
    steps(1);
    EXPECT_EQ(ps.particleCount(), 10u);
}

TEST_F(ParticleTest, StopPlayPauseAndClear) {
    ParticleSettings s = base();
    // One particle per 0.125 s step, born in the middle of it.
    s.rateOverTime = 8;
    s.startLifetime = 0.5f;
    auto& ps = make(s);
    steps(2);
    EXPECT_TRUE(ps.isPlaying());
    ps.stop();
    EXPECT_FALSE(ps.isPlaying());
    EXPECT_TRUE(ps.isAlive());
    // Births were at 0.0625 s and 0.1875 s. Now, at 0.625 s, the first would be 0.5625 s old and
    // is gone, while the second is 0.4375 s old and goes with the next step.
    steps(3);
    EXPECT_EQ(ps.particleCount(), 1u);  // the older one died, nothing new came
    steps(1);
    EXPECT_FALSE(ps.isAlive());

    ps.play();
    steps(2);
    EXPECT_EQ(ps.particleCount(), 2u);
    ps.pause();
    // One second, twice the lifetime: both particles would be dead if pausing stopped emission but
    // not ageing.
    steps(8);
    EXPECT_EQ(ps.particleCount(), 2u);  // frozen
    EXPECT_TRUE(ps.isPaused());
    ps.play();
    EXPECT_TRUE(ps.isPlaying());
    // Clearing takes effect inside the call; the count is 0 without another step.
    ps.stop(true, ParticleStopBehavior::StopEmittingAndClear);
    EXPECT_EQ(ps.particleCount(), 0u);
}

TEST_F(ParticleTest, StartDelayAndPlayOnAwake) {
    ParticleSettings s = base();
    s.startDelay = 0.5f;
    s.bursts = {{0, 4, 1, 0}};
    auto& ps = make(s);
    // 0.375 s, still within the delay. The fourth step reaches 0.5 s and brings the burst that is
    // set for time 0, since burst times count from the end of the delay.
    steps(3);
    EXPECT_EQ(ps.particleCount(), 0u);
    steps(1);
    EXPECT_EQ(ps.particleCount(), 4u);

    s.playOnAwake = false;
    auto& idle = make(s, "idle");
    steps(8);
    EXPECT_EQ(idle.particleCount(), 0u);
    EXPECT_TRUE(idle.isStopped());
}

TEST_F(ParticleTest, PlayAndStopReachChildren) {
    ParticleSettings s = base();
    // With play on awake off, the child can start just because the root was told to play.
    s.playOnAwake = false;
    s.bursts = {{0, 1, 1, 0}};
    auto& root = make(s, "root");
    auto& child = engine.createObject("child", &root.transform()).addComponent<ParticleSystem>(s);
    root.play();
    EXPECT_TRUE(child.isPlaying());
    // Passing false limits the stop to the root; without an argument it reaches the children as
    // well. Both take effect at once, with no step in between.
    root.stop(false);
    EXPECT_TRUE(child.isPlaying());
    root.stop();
    EXPECT_FALSE(child.isPlaying());
}

TEST_F(ParticleTest, LocalParticlesFollowTheObjectWorldOnesStayBehind) {
    ParticleSettings s = base();
    s.shape.shape = ParticleShape::Point;
    s.bursts = {{0, 1, 1, 0}};
    auto& local = make(s, "local");
    s.simulationSpace = ParticleSpace::World;
    auto& world = make(s, "world");
    local.transform().setPosition({1, 0, 0});
    world.transform().setPosition({1, 0, 0});
    steps(1);
    // Moved after the particles were born at x = 1, with no further step, so the difference comes
    // from the space alone.
    local.transform().setPosition({5, 0, 0});
    world.transform().setPosition({5, 0, 0});
    // Brings a particle from its system's own space into the world, so the two systems can be
    // compared. The fourth component is 1 to make the matrix's translation count.
    auto worldPos = [](ParticleSystem& ps) {
        return Vec3(ps.simulationToWorld() * Vec4(ps.particles()[0].position, 1));
    };
    EXPECT_NEAR(worldPos(local).x, 5, 1e-5f);
    EXPECT_NEAR(worldPos(world).x, 1, 1e-5f);
}

TEST_F(ParticleTest, SpeedGravityAndOverLifeChanges) {
    ParticleSettings s = base();
    s.shape.shape = ParticleShape::Cone;
    // No angle and no radius narrow the cone to a line, so the particle starts at the origin and
    // flies straight along z.
    s.shape.angle = 0;
    s.shape.radius = 0;
    s.startSpeed = 2;
    s.gravityModifier = 1;
    s.startLifetime = 2;
    s.startSize = 4;
    s.startColor = Color(1, 0.5f, 0, 1);
    s.bursts = {{0, 1, 1, 0}};
    s.sizeOverLifetime = true;
    s.sizeOverLifetimeCurve = AnimationCurve::linear(0, 1, 1, 0);
    s.colorOverLifetime = true;
    // With no colour keys the gradient is white, and since it multiplies the start colour it
    // changes alpha alone.
    s.colorOverLifetimeGradient = Gradient({}, {{0, 1}, {1, 0}});
    auto& ps = make(s);
    // The burst particle ends this step at age 0, so the eight that follow make it exactly 1 s
    // old, half of its 2 s. Size is then 4 * 0.5 = 2 and alpha 1 * 0.5.
    steps(1);  // emitted
    steps(8);  // 1 s of flight
    const Particle& p = ps.particles()[0];
    EXPECT_NEAR(p.velocity.z, 2, 1e-4f);
    EXPECT_NEAR(p.velocity.y, -9.81f, 1e-3f);
    EXPECT_NEAR(p.position.z, 2, 1e-3f);
    EXPECT_NEAR(p.size, 2, 1e-4f);        // half its life: half its size
    EXPECT_NEAR(p.color.a, 0.5f, 1e-4f);  // and half its alpha
    EXPECT_NEAR(p.color.g, 0.5f, 1e-4f);  // start colour kept
}

TEST_F(ParticleTest, ShapesEmitInsideTheirVolumes) {
    // A fixed seed gives the same random points on each run, so a failure can be repeated.
    Random::seed(11);
    struct Case {
        ParticleShapeSettings shape;
        const char* name;
    };
    ParticleShapeSettings sphere;
    sphere.shape = ParticleShape::Sphere;
    sphere.radius = 2;
    ParticleShapeSettings shell = sphere;
    // Thickness 0 leaves just the surface, so the distance must equal the radius instead of merely
    // staying within it.
    shell.radiusThickness = 0;
    ParticleShapeSettings cone;
    cone.shape = ParticleShape::Cone;
    cone.angle = 30;
    cone.radius = 0.5f;
    ParticleShapeSettings box;
    box.shape = ParticleShape::Box;
    // Full edge lengths around the centre, hence limits of 1, 2 and 3 below.
    box.boxSize = {2, 4, 6};
    const Case cases[] = {{sphere, "sphere"}, {shell, "shell"}, {cone, "cone"}, {box, "box"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSettings s = base();
        s.shape = c.shape;
        // Unit speed makes velocity.z the cosine of the angle to the cone's axis.
        s.startSpeed = 1;
        s.maxParticles = 200;
        s.bursts = {{0, 200, 1, 0}};
        auto& ps = make(s);
        // Burst particles have not moved yet after their first step, so their positions are still
        // the points the shape picked.
        steps(1);
        ASSERT_EQ(ps.particleCount(), 200u);
        for (const Particle& p : ps.particles()) {
            switch (c.shape.shape) {
                case ParticleShape::Sphere:
                    EXPECT_LE(glm::length(p.position), 2 + 1e-4f);
                    if (c.shape.radiusThickness == 0) {
                        EXPECT_NEAR(glm::length(p.position), 2, 1e-3f);
                    }
                    break;
                case ParticleShape::Cone: {
                    EXPECT_NEAR(p.position.z, 0, 1e-6f);
                    EXPECT_LE(glm::length(Vec2(p.position)), 0.5f + 1e-4f);
                    // Rounding can push the cosine slightly past 1, where acos returns NaN, so it
                    // is clamped first.
                    float angle = std::acos(std::clamp(p.velocity.z, -1.0f, 1.0f)) * math::kRad2Deg;
                    EXPECT_LE(angle, 30 + 1e-2f);
                    break;
                }
                case ParticleShape::Box:
                    EXPECT_LE(std::fabs(p.position.x), 1 + 1e-5f);
                    EXPECT_LE(std::fabs(p.position.y), 2 + 1e-5f);
                    EXPECT_LE(std::fabs(p.position.z), 3 + 1e-5f);
                    break;
                default:
                    break;
            }
        }
        engine.destroy(ps.gameObject());
        steps(1);
    }
}

TEST_F(ParticleTest, ParticlesSetFromCodeStayUntilReplaced) {
    ParticleSettings s = base();
    s.maxParticles = 5;
    auto& ps = make(s);
    auto row = [](int n) {
        std::vector<Particle> out(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            out[std::size_t(i)].position = {0, 0, 2.0f * float(i)};
            out[std::size_t(i)].size = 0.5f;
            out[std::size_t(i)].color = Color(1, 0, 1);
            // A lifetime of 0 means no end here: the particles are all still there after 40 steps,
            // which is 5 s.
            out[std::size_t(i)].lifetime = 0;
        }
        return out;
    };
    ps.setParticles(row(3));
    steps(40);
    ASSERT_EQ(ps.particleCount(), 3u);
    EXPECT_FLOAT_EQ(ps.particles()[2].position.z, 4);
    EXPECT_FLOAT_EQ(ps.particles()[2].size, 0.5f);
    // Nine particles against a maximum of 5: the list is cut inside the call, before any step.
    ps.setParticles(row(9));
    EXPECT_EQ(ps.particleCount(), 5u);  // clipped to the maximum
}

TEST_F(ParticleTest, TemplateCopiesSettingsNotParticles) {
    ParticleSettings s = base();
    s.bursts = {{0, 3, 1, 0}};
    // The template lives outside the engine, owned by the test; instantiate makes the copy that
    // runs.
    auto tpl = std::make_unique<GameObject>("Effect");
    tpl->addComponent<ParticleSystem>(s);
    auto& a = engine.instantiate(*tpl);
    steps(1);
    // Copied from an object that already has three live particles, which is where they could
    // wrongly come along.
    auto& b = engine.instantiate(a);
    auto* pa = a.getComponent<ParticleSystem>();
    auto* pb = b.getComponent<ParticleSystem>();
    EXPECT_EQ(pa->particleCount(), 3u);
    EXPECT_EQ(pb->particleCount(), 0u);
    EXPECT_EQ(pb->settings(), s);
    steps(1);
    EXPECT_EQ(pb->particleCount(), 3u);  // played on awake
    // The world's total adds up both systems, three particles each.
    EXPECT_EQ(ParticleWorld::of(engine).liveParticleCount(), 6u);
}

TEST_F(ParticleTest, DisabledSystemsAreNotSimulated) {
    ParticleSettings s = base();
    s.rateOverTime = 8;
    auto& ps = make(s);
    steps(2);
    ps.gameObject().setActive(false);
    // Half a second at 8 a second would have brought four more particles, but an inactive object's
    // system leaves the world's list and is not stepped.
    steps(4);
    EXPECT_EQ(ps.particleCount(), 2u);
    EXPECT_TRUE(ParticleWorld::of(engine).systems().empty());
}

}  // namespace
