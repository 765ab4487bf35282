// Physics step cost: 30 ragdoll characters (11 bodies each) and 100 boxes on a floor. The boxes
// are at rest and asleep, as a level's crates are; the characters as the case says:
//   BM_PhysicsFrame/0        alive: pinned characters standing (the game's usual case)
//   BM_PhysicsFrame/1        dead and falling: limp characters lying on the floor, kept awake (the
//                            two seconds between a death and the body's removal)
//   BM_PhysicsFrame/2        dead and at rest: the same, left to fall asleep as the game lets them
//   BM_OursVersusBare/N      case N stepped beside a bare Bullet program of the same bodies and joints
//                            (bench/common/bare_world.h), interleaved; counters ours_ms, bare_ms and
//                            ratio (target <= 1.05), and ours_tick_ms and bare_tick_ms, Bullet's own
//                            step inside each (ours_ms - ours_tick_ms is our layer's part)
//   BM_Queries               two sphere overlaps and a ray cast, with allocations per frame
//   BM_UnloadPhysicsLevel    the unload of a level of N physics objects
// One frame is one 0.02 s step. Targets: <= 2 ms per step, no allocation per step.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/common/alloc_counter.h"
#include "bench/common/bare_world.h"
#include "engine/core/engine.h"
#include "engine/physics/collider.h"
#include "engine/physics/internal/physics_internal.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/ragdoll.h"
#include "engine/physics/rigidbody.h"

using namespace anvil;

namespace {

enum Case { kAlive = 0, kFalling = 1, kAtRest = 2 };
const char* const kCaseNames[] = {"alive", "dead, falling", "dead, at rest"};

struct Scene {
    Engine engine;
    PhysicsWorld& world = PhysicsWorld::of(engine);
    std::vector<RagdollController*> ragdolls;

    explicit Scene(int c) {
        GameObject& floor = engine.createObject("Floor");
        floor.transform().setPosition({0, -0.5f, 0});
        floor.addComponent<BoxCollider>().setSize({200, 1, 200});
        for (int i = 0; i < 30; ++i) {
            GameObject& e = engine.createObject("Enemy");
            e.transform().setPosition({float(i % 6) * 2.5f - 6, 0, float(i / 6) * 2.5f});
            ragdolls.push_back(&e.addComponent<RagdollController>());
        }
        for (int i = 0; i < 100; ++i) {
            GameObject& b = engine.createObject("Box");
            b.transform().setPosition({float(i % 10) * 1.2f - 6, 0.25f, float(i / 10) * 1.2f + 16});
            b.addComponent<BoxCollider>().setSize(Vec3(0.5f));
            b.addComponent<Rigidbody>().setMass(2);
        }
        engine.step(0.02f);
        for (auto* r : ragdolls) {
            if (c != kAlive) r->setState(RagdollState::Dead);
            if (c == kFalling)
                for (std::size_t m = 0; m < r->muscleCount(); ++m) keepAwake(*r->muscleRigidbody(m));
        }
        for (int i = 0; i < 250; ++i) engine.step(0.02f);  // let the bodies settle (5 s: crates asleep)
    }
    static void keepAwake(Rigidbody& rb) { rb.proxy()->body->setActivationState(DISABLE_DEACTIVATION); }
    // The pin weight a body is driven with (0 for anything that is not a pinned muscle).
    float pinWeight(const btRigidBody& b) const {
        for (auto* r : ragdolls)
            for (std::size_t m = 0; m < r->muscleCount(); ++m)
                if (r->muscleRigidbody(m)->proxy()->body.get() == &b) return r->pinWeight();
        return 0;
    }
    int awakeBodies() const {
        int n = 0;
        auto& list = physics_detail::bulletWorldOf(world).getCollisionObjectArray();
        for (int i = 0; i < list.size(); ++i)
            if (btRigidBody::upcast(list[i]) && !list[i]->isStaticOrKinematicObject() && list[i]->isActive())
                ++n;
        return n;
    }
};

void report(benchmark::State& state, Scene& s) {
    int bodies = 0;
    for (auto* r : s.ragdolls) bodies += int(r->muscleCount());
    state.counters["ragdoll_bodies"] = bodies;
    state.counters["bodies"] = double(physics_detail::bulletWorldOf(s.world).getNumCollisionObjects());
    state.counters["awake_bodies"] = s.awakeBodies();
    state.counters["contact_manifolds"] =
        physics_detail::bulletWorldOf(s.world).getDispatcher()->getNumManifolds();
    state.SetLabel(kCaseNames[state.range(0)]);
}

void BM_PhysicsFrame(benchmark::State& state) {
    Scene s(int(state.range(0)));
    long long allocs = 0;
    for (auto _ : state) {
        long long before = bench::allocationCount();
        s.engine.step(0.02f);
        allocs += bench::allocationCount() - before;
    }
    report(state, s);
    state.counters["allocs_per_step"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_PhysicsFrame)->Arg(kAlive)->Arg(kFalling)->Arg(kAtRest)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

// Times the inside of Bullet's step in a world (from its pre-tick to its post-tick callback), so
// that ours can be split into Bullet's own work and the rest of the engine's frame.
struct TickTimer {
    Clock::time_point began;
    double total = 0;
    explicit TickTimer(btDynamicsWorld& w) {
        w.setInternalTickCallback(&TickTimer::pre, this, true);
        w.setInternalTickCallback(&TickTimer::post, this, false);
    }
    static void pre(btDynamicsWorld* w, btScalar) {
        static_cast<TickTimer*>(w->getWorldUserInfo())->began = Clock::now();
    }
    static void post(btDynamicsWorld* w, btScalar) {
        auto* t = static_cast<TickTimer*>(w->getWorldUserInfo());
        t->total += std::chrono::duration<double, std::milli>(Clock::now() - t->began).count();
    }
};

void BM_OursVersusBare(benchmark::State& state) {
    Scene s(int(state.range(0)));
    auto bare = std::make_unique<bench::BareWorld>(physics_detail::bulletWorldOf(s.world),
                                                   [&](const btRigidBody& b) { return s.pinWeight(b); });
    TickTimer oursTick(physics_detail::bulletWorldOf(s.world)), bareTick(bare->world);
    double ours = 0, plain = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        s.engine.step(0.02f);
        auto t1 = Clock::now();
        bare->step(0.02f);
        auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        plain += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["bare_ms"] = plain / n;
    state.counters["ratio"] = ours / plain;
    // Bullet's step inside each (the rest of ours is the engine's frame: sync, write-back,
    // contacts, the ragdolls' own work).
    state.counters["ours_tick_ms"] = oursTick.total / n;
    state.counters["bare_tick_ms"] = bareTick.total / n;
    state.counters["bare_manifolds"] = bare->dispatcher.getNumManifolds();
    report(state, s);
}
BENCHMARK(BM_OursVersusBare)->Arg(kAlive)->Arg(kFalling)->Unit(benchmark::kMillisecond);

// The game's per-frame queries in the same scene: an enemy finder's overlap (radius 2.5, up to 50
// results), a chain blow-up's overlap (radius 5) and a beam's ray cast.
void BM_Queries(benchmark::State& state) {
    Scene s(kAlive);
    std::array<Collider*, 50> found{};
    RaycastHit hit;
    long long allocs = 0;
    int total = 0;
    for (auto _ : state) {
        long long before = bench::allocationCount();
        total += s.world.overlapSphere({0, 1, 2.5f}, 2.5f, found);
        total += s.world.overlapSphere({0, 1, 20}, 5, found);
        total += s.world.raycast({-8, 1, -3}, {1, 0, 1}, hit, 50) ? 1 : 0;
        allocs += bench::allocationCount() - before;
    }
    benchmark::DoNotOptimize(total);
    state.counters["allocs_per_frame"] = double(allocs) / double(state.iterations());
    state.counters["results_per_frame"] = double(total) / double(state.iterations());
}
BENCHMARK(BM_Queries)->Unit(benchmark::kMicrosecond);

}  // namespace

// The unload of a level of N boxes with colliders, every second one a kinematic body. Removing a
// collider or a body still scans the world's lists, so this grows faster than N (2,000: ~8 ms,
// 10,000: ~110 ms); levels hold far fewer physics objects than render ones.
void BM_UnloadPhysicsLevel(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            Engine engine;
            PhysicsWorld::of(engine);
            SceneId level = engine.createScene("Level");
            for (int i = 0; i < count; ++i) {
                auto o = std::make_unique<GameObject>("box");
                o->transform().setLocalPosition({float(i % 100) * 2, 0, float(i / 100) * 2});
                o->addComponent<BoxCollider>();
                if (i % 2) o->addComponent<Rigidbody>().setIsKinematic(true);
                engine.adopt(std::move(o), nullptr, level);
            }
            engine.step(1.0f / 60);
            state.ResumeTiming();
            engine.unloadScene(level);
            engine.step(1.0f / 60);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["objects"] = count;
}
BENCHMARK(BM_UnloadPhysicsLevel)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
