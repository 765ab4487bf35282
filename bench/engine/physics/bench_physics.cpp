// Physics step cost: 30 ragdoll characters (11 bodies each) and 100 boxes on a floor.
//   BM_PhysicsFrame/alive    pinned characters standing (the game's usual case), one 0.02 s frame
//   BM_PhysicsFrame/dead     limp characters lying on the floor, one 0.02 s frame
//   BM_BareBullet            the same bodies and joints (dead case) stepped in a bare Bullet world
//   BM_OursVersusBare        both, interleaved; counters ours_ms, bare_ms and ratio (target <= 1.15)
//   BM_Queries               two sphere overlaps and a ray cast, with allocations per frame
//   BM_UnloadPhysicsLevel    the unload of a level of N physics objects
// Every body is kept awake so that sleeping does not hide the cost. Targets: <= 2 ms per step.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/common/alloc_counter.h"
#include "engine/core/engine.h"
#include "engine/physics/collider.h"
#include "engine/physics/internal/physics_internal.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/ragdoll.h"
#include "engine/physics/rigidbody.h"

using namespace anvil;

namespace {

struct Scene {
    Engine engine;
    PhysicsWorld& world = PhysicsWorld::of(engine);
    std::vector<RagdollController*> ragdolls;

    explicit Scene(bool dead) {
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
            if (dead) r->setState(RagdollState::Dead);
            for (std::size_t m = 0; m < r->muscleCount(); ++m) keepAwake(*r->muscleRigidbody(m));
        }
        for (auto* rb : engine.findObjectsOfType<Rigidbody>()) keepAwake(*rb);
        for (int i = 0; i < 150; ++i) engine.step(0.02f);  // let the bodies settle
    }
    static void keepAwake(Rigidbody& rb) { rb.proxy()->body->setActivationState(DISABLE_DEACTIVATION); }
};

// A plain Bullet world with copies of every body and joint of ours (shapes shared, read only).
struct Bare {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<std::unique_ptr<btTypedConstraint>> constraints;

    explicit Bare(btDiscreteDynamicsWorld& ours) {
        world.setGravity(ours.getGravity());
        std::vector<std::pair<const btRigidBody*, btRigidBody*>> map;
        auto& list = ours.getCollisionObjectArray();
        for (int i = 0; i < list.size(); ++i) {
            btCollisionObject* o = list[i];
            auto* b = btRigidBody::upcast(o);
            auto* proxy = o->getBroadphaseHandle();
            if (b) {
                btVector3 inertia(0, 0, 0);
                btScalar mass = b->getInvMass() > 0 ? 1 / b->getInvMass() : 0;
                if (mass > 0) b->getCollisionShape()->calculateLocalInertia(mass, inertia);
                btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, b->getCollisionShape(), inertia);
                auto copy = std::make_unique<btRigidBody>(info);
                copy->setWorldTransform(b->getWorldTransform());
                copy->setLinearVelocity(b->getLinearVelocity());
                copy->setAngularVelocity(b->getAngularVelocity());
                copy->setDamping(b->getLinearDamping(), b->getAngularDamping());
                copy->setActivationState(b->getActivationState());
                map.push_back({b, copy.get()});
                world.addRigidBody(copy.get(), proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask);
                objects.push_back(std::move(copy));
            } else {
                auto copy = std::make_unique<btCollisionObject>();
                copy->setCollisionShape(o->getCollisionShape());
                copy->setWorldTransform(o->getWorldTransform());
                copy->setCollisionFlags(o->getCollisionFlags());
                copy->setActivationState(o->getActivationState());
                world.addCollisionObject(copy.get(), proxy->m_collisionFilterGroup,
                                         proxy->m_collisionFilterMask);
                objects.push_back(std::move(copy));
            }
        }
        auto find = [&](const btRigidBody& b) -> btRigidBody& {
            for (auto& [from, to] : map)
                if (from == &b) return *to;
            std::abort();
        };
        for (int i = 0; i < ours.getNumConstraints(); ++i) {
            auto* c = static_cast<btConeTwistConstraint*>(ours.getConstraint(i));
            auto copy = std::make_unique<btConeTwistConstraint>(
                find(c->getRigidBodyA()), find(c->getRigidBodyB()), c->getAFrame(), c->getBFrame());
            copy->setLimit(c->getSwingSpan1(), c->getSwingSpan2(), c->getTwistSpan());
            world.addConstraint(copy.get(), true);
            constraints.push_back(std::move(copy));
        }
    }
    ~Bare() {
        for (auto& c : constraints) world.removeConstraint(c.get());
        for (auto& o : objects) world.removeCollisionObject(o.get());
    }
    void step() { world.stepSimulation(0.02f, 0, 0.02f); }
};

void report(benchmark::State& state, Scene& s) {
    int bodies = 0;
    for (auto* r : s.ragdolls) bodies += int(r->muscleCount());
    state.counters["ragdoll_bodies"] = bodies;
    state.counters["bodies"] = double(physics_detail::bulletWorldOf(s.world).getNumCollisionObjects());
}

void BM_PhysicsFrame(benchmark::State& state) {
    Scene s(state.range(0) == 1);
    long long allocs = 0;
    for (auto _ : state) {
        long long before = bench::allocationCount();
        s.engine.step(0.02f);
        allocs += bench::allocationCount() - before;
    }
    report(state, s);
    state.counters["allocs_per_step"] = double(allocs) / double(state.iterations());
    state.SetLabel(state.range(0) == 1 ? "dead" : "alive");
}
BENCHMARK(BM_PhysicsFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BareBullet(benchmark::State& state) {
    Scene s(true);
    Bare bare(physics_detail::bulletWorldOf(s.world));
    for (auto _ : state) bare.step();
    state.counters["bodies"] = double(bare.world.getNumCollisionObjects());
}
BENCHMARK(BM_BareBullet)->Unit(benchmark::kMillisecond);

void BM_OursVersusBare(benchmark::State& state) {
    Scene s(true);
    Bare bare(physics_detail::bulletWorldOf(s.world));
    using Clock = std::chrono::steady_clock;
    double ours = 0, plain = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        s.engine.step(0.02f);
        auto t1 = Clock::now();
        bare.step();
        auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        plain += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["bare_ms"] = plain / n;
    state.counters["ratio"] = ours / plain;
    report(state, s);
}
BENCHMARK(BM_OursVersusBare)->Unit(benchmark::kMillisecond);

// The game's per-frame queries in the same scene: an enemy finder's overlap (radius 2.5, up to 50
// results), a chain blow-up's overlap (radius 5) and a beam's ray cast.
void BM_Queries(benchmark::State& state) {
    Scene s(false);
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
