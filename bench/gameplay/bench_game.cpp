// One level frame of the real game, headless: Level 1 with its enemies brought to E chasing the
// player, C crates, two Firestorm shots in flight and the player's Firestorm in hand (a save in a
// scratch folder names it, as the game's record does), animators and particles running.
//   BM_LevelFrame/E/C       the whole frame (engine.step at 60 fps), the physics step included;
//                           targets: 30 enemies and 100 crates <= 0.35 ms, 100 enemies <= 1.2 ms,
//                           300 enemies <= 4 ms; 0 allocations per frame (counter allocs_per_frame)
//   BM_LevelVersusBare/E/C  the same frames, each beside a bare Bullet program of the level's
//                           bodies and joints (bench/common/bare_world.h) that steps when the level
//                           does: counters ours_ms (the whole frame), bare_ms and ratio
//   BM_GameComponents       only the game's own components, called as the frame calls them (the
//                           physics-step hooks once, the frame hooks once); target <= 0.3 ms
// Every repetition builds the level afresh and measures a fixed number of frames, in which the
// enemies walk slowly toward a player far away (half a unit): they chase the whole time, reach
// nothing and nobody, and every repetition measures the same work.
// CS_BENCH_LEVEL=LevelN measures another level the same way (scripts/bench-levels runs every one);
// CS_BENCH_PAIRS=1 prints the level's contact pairs by kind after each run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/common/alloc_counter.h"
#include "bench/common/bare_world.h"
#include "engine/content/asset_database.h"
#include "engine/content/preferences.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/ragdoll.h"
#include "engine/physics/rigidbody.h"
#include "framework/core/hive_engine.h"
#include "framework/inject/inject.h"
#include "gameplay/chase/enemy_movement.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/level_state/game_state_handler.h"
#include "gameplay/player/movement.h"
#include "gameplay/props/box.h"
#include "gameplay/weapons/base_projectile.h"
#include "gameplay/weapons/base_weapon.h"
#include "gameplay/weapons/object_pool.h"
#include "tests/world/game_world.h"

namespace {

using testing_world::registry;

constexpr int kMeasuredFrames = 600;  // 10 s of play: the enemies walk 0.5 units

// A scratch data folder, removed after the store that saves into it.
struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        char dir[] = "/tmp/bench_game_XXXXXX";
        if (!mkdtemp(dir)) throw std::runtime_error("no scratch folder");
        path = dir;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::unique_ptr<anvil::PreferencesStore> firestormSave(const std::string& aDir) {
    auto prefs = std::make_unique<anvil::PreferencesStore>(aDir);
    prefs->setInt("weaponId", 1);  // the record's last crafted weapon: Firestorm
    return prefs;
}

struct Level {
    ScratchFolder data;  // goes last, after the store that saves into it
    std::unique_ptr<anvil::PreferencesStore> prefs = firestormSave(data.path);
    anvil::Engine engine;
    anvil::AssetDatabase db{"assets", registry()};
    std::vector<anvil::Component*> gameComponents;
    std::vector<anvil::Component*> gameFixed;
    std::vector<anvil::Ref<Weapons::Base::BaseProjectile>> shots;

    Level(int aEnemies, int aCrates) {
        anvil::installContent(engine, db);
        anvil::PhysicsWorld::of(engine);
        const char* name = std::getenv("CS_BENCH_LEVEL");
        if (std::string e = anvil::loadSceneNow(engine, name && *name ? name : "Level1", &db); !e.empty())
            throw std::runtime_error(e);
        anvil::ContentErrors errors;
        auto grunt = db.loadTemplate("templates/Enemies/Grunt", errors);
        auto crate = db.loadTemplate("templates/Props/Crate", errors);
        auto shot = db.loadTemplate("templates/Projectiles/FirestormProjectile", errors);
        if (!grunt || !crate || !shot) throw std::runtime_error(anvil::joinErrors(errors));
        auto* state = engine.findObjectOfType<Core::GameStateHandler>();
        auto* player = engine.findObjectOfType<Player::Movement>();
        // Far off down the level: the enemies chase it, away from the level's props, and the chase
        // goes on for the whole run.
        player->transform().setPosition({0, 0, 500});
        auto existing = engine.findObjectsOfType<Enemy::Enemy>();
        // Rows of 20 behind the level's own enemies, 2.2 apart across and 3 deep: 300 fill the
        // ground up to 6 units short of the finish area.
        for (int i = int(existing.size()); i < aEnemies; ++i)
            testing_world::placeEnemy(
                engine, *grunt, anvil::Vec3(float(i % 20) * 2.2f - 20.9f, 0, 25 + float(i / 20) * 3), state);
        testing_world::chaseSlowly(engine);
        // Stacks of crates on the ground behind the enemies, where nobody walks.
        for (int i = int(engine.findObjectsOfType<Props::Box>().size()); i < aCrates; ++i)
            engine.instantiate(*crate, anvil::Vec3(float(i % 10) * 1.6f - 26, 0.5f, 2 + float(i / 10) * 1.6f),
                               anvil::Quat(1, 0, 0, 0));
        state->SetGameStateForTest(Korvel::GameState::LevelInProgress);
        shot->getComponent<Weapons::Base::BaseProjectile>()->DestroyAfterTimeIfNoCollision = 1e6f;
        auto& pool = Core::GameplayPool::of(engine);
        for (int i = 0; i < 2; ++i) {
            anvil::GameObject& s =
                pool.Take(*shot, anvil::Vec3(float(i) * 3, 30, 0), anvil::Quat(1, 0, 0, 0));
            auto* p = s.getComponent<Weapons::Base::BaseProjectile>();
            p->Init({0, 1, 0});
            p->Speed = 2;
            pool.Activate(s);
            shots.emplace_back(p);
        }
        for (int i = 0; i < 270; ++i) engine.step(1.0f / 60);  // settle: crates asleep, enemies walking
        for (auto* c : engine.findObjectsOfType<anvil::Component>()) {
            const std::string_view n = c->typeName();
            for (std::string_view t :
                 {"Enemy", "EnemyMovement", "AnimationHandler", "PlayerKiller", "EnemyMaterialChanger",
                  "FireEffectToggler", "ChainBlowUp", "RagdollHandler", "Box", "ExplosionBarrel",
                  "BlowUpPartsController", "FirestormProjectile", "FirestormWeapon", "PlayerWeaponLook",
                  "GameStateHandler", "Movement", "Point", "Finish", "DeathCollider"})
                if (n == t) {
                    gameComponents.push_back(c);
                    if (n == "EnemyMovement") gameFixed.push_back(c);
                }
        }
    }
    ~Level() {
        Hivekit::Inject::HiveInject::SetInjector(nullptr);
        Hivekit::Core::HiveEngine::Shutdown();
    }

    // The pin weight the level drives each muscle with.
    std::unordered_map<const btRigidBody*, float> pinWeights() {
        std::unordered_map<const btRigidBody*, float> w;
        for (auto* r : engine.findObjectsOfType<anvil::RagdollController>())
            for (std::size_t m = 0; m < r->muscleCount(); ++m)
                if (anvil::Rigidbody* rb = r->muscleRigidbody(m); rb && rb->proxy())
                    w[rb->proxy()->body.get()] = r->pinWeight();
        return w;
    }

    // The contact pairs by the kinds of the two objects (CS_BENCH_PAIRS=1), most first.
    static void printPairs(btDiscreteDynamicsWorld& aWorld) {
        using anvil::physics_detail::ObjectTag;
        using anvil::physics_detail::ProxyKind;
        auto kind = [](const btCollisionObject* o) -> std::string {
            const auto* tag = static_cast<const ObjectTag*>(o->getUserPointer());
            if (!tag) return "?";
            anvil::GameObject* g = nullptr;
            if (tag->kind == ProxyKind::Body && tag->body->rb) g = &tag->body->rb->gameObject();
            if (tag->kind != ProxyKind::Body && tag->collider->collider)
                g = &tag->collider->collider->gameObject();
            if (!g) return "?";
            std::string k = std::string(g->layerName()) + ":" +
                            (o->isStaticObject()      ? "static"
                             : o->isKinematicObject() ? "kinematic"
                                                      : "dynamic");
            if (tag->kind == ProxyKind::Trigger) k += " trigger " + g->path();
            return k + (o->isActive() ? "" : " asleep");
        };
        std::map<std::string, std::pair<int, int>> pairs;  // manifolds, of which with points
        auto* d = aWorld.getDispatcher();
        for (int i = 0; i < d->getNumManifolds(); ++i) {
            const btPersistentManifold* m = d->getManifoldByIndexInternal(i);
            std::string a = kind(m->getBody0()), b = kind(m->getBody1());
            if (b < a) std::swap(a, b);
            auto& n = pairs[a + " / " + b];
            ++n.first;
            n.second += m->getNumContacts() > 0 ? 1 : 0;
        }
        std::fprintf(stderr, "pairs in the broadphase: %d\n",
                     aWorld.getPairCache()->getNumOverlappingPairs());
        for (auto& [k, n] : pairs)
            std::fprintf(stderr, "  %5d manifolds (%d touching)  %s\n", n.first, n.second, k.c_str());
    }

    void report(benchmark::State& st, long long aAllocs, long long aFrames) {
        int chasing = 0;
        for (auto* m : engine.findObjectsOfType<Enemy::EnemyMovement>())
            chasing += m->CanChasePlayer() ? 1 : 0;
        int flying = 0;
        for (auto& s : shots) flying += (s.get() && s.get()->CanMove()) ? 1 : 0;
        int awake = 0;
        auto& world = anvil::physics_detail::bulletWorldOf(anvil::PhysicsWorld::of(engine));
        for (int i = 0; i < world.getNumCollisionObjects(); ++i) {
            const btCollisionObject* o = world.getCollisionObjectArray()[i];
            if (btRigidBody::upcast(o) && !o->isStaticOrKinematicObject() && o->isActive()) ++awake;
        }
        if (const char* e = std::getenv("CS_BENCH_PAIRS"); e && *e == '1') printPairs(world);
        st.counters["allocs_per_frame"] = double(aAllocs) / double(aFrames ? aFrames : 1);
        st.counters["enemies_chasing"] = chasing;
        st.counters["crates"] = double(engine.findObjectsOfType<Props::Box>().size());
        st.counters["shots_flying"] = flying;
        st.counters["weapons_in_hand"] = double(engine.findObjectsOfType<Weapons::Base::BaseWeapon>().size());
        st.counters["awake_bodies"] = awake;
        st.counters["contact_manifolds"] = world.getDispatcher()->getNumManifolds();
    }
};

// The level's start-up notes are not the point; its warnings and errors are.
void quietLog() {
    anvil::Log::setMinimumLevel(anvil::LogLevel::Warning);
}

void BM_LevelFrame(benchmark::State& st) {
    quietLog();
    Level l(int(st.range(0)), int(st.range(1)));
    for (int i = 0; i < 30; ++i) l.engine.step(1.0f / 60);
    long long allocs = 0, frames = 0;
    for (auto _ : st) {
        const long long before = bench::allocationCount();
        l.engine.step(1.0f / 60);
        allocs += bench::allocationCount() - before;
        ++frames;
    }
    l.report(st, allocs, frames);
}
BENCHMARK(BM_LevelFrame)
    ->Args({30, 100})
    ->Args({100, 100})
    ->Args({300, 100})
    ->ArgNames({"enemies", "crates"})
    ->Iterations(kMeasuredFrames)
    ->Unit(benchmark::kMillisecond);

void BM_LevelVersusBare(benchmark::State& st) {
    quietLog();
    Level l(int(st.range(0)), int(st.range(1)));
    for (int i = 0; i < 30; ++i) l.engine.step(1.0f / 60);
    anvil::PhysicsWorld& physics = anvil::PhysicsWorld::of(l.engine);
    const auto pins = l.pinWeights();
    bench::BareWorld bare(anvil::physics_detail::bulletWorldOf(physics), [&](const btRigidBody& b) {
        auto it = pins.find(&b);
        return it == pins.end() ? 0.0f : it->second;
    });
    using Clock = std::chrono::steady_clock;
    double ours = 0, plain = 0;
    long long allocs = 0, frames = 0;
    for (auto _ : st) {
        const std::uint64_t steps = physics.stepCount();
        const long long before = bench::allocationCount();
        const auto t0 = Clock::now();
        l.engine.step(1.0f / 60);
        const auto t1 = Clock::now();
        allocs += bench::allocationCount() - before;
        for (std::uint64_t i = steps; i < physics.stepCount(); ++i) bare.step(0.02f);
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        plain += std::chrono::duration<double, std::milli>(t2 - t1).count();
        ++frames;
    }
    st.counters["ours_ms"] = ours / double(frames);
    st.counters["bare_ms"] = plain / double(frames);
    st.counters["ratio"] = ours / plain;
    st.counters["bare_manifolds"] = bare.dispatcher.getNumManifolds();
    l.report(st, allocs, frames);
}
BENCHMARK(BM_LevelVersusBare)
    ->Args({30, 100})
    ->Args({100, 100})
    ->Args({300, 100})
    ->ArgNames({"enemies", "crates"})
    ->Iterations(kMeasuredFrames)
    ->Unit(benchmark::kMillisecond);

Level& sharedLevel() {
    static Level l(30, 100);
    return l;
}

void BM_GameComponents(benchmark::State& st) {
    quietLog();
    Level& l = sharedLevel();
    long long allocs = 0, frames = 0;
    for (auto _ : st) {
        const long long before = bench::allocationCount();
        for (auto* c : l.gameFixed) anvil::HookCaller::fixedUpdate(*c);
        for (auto* c : l.gameComponents) {
            if (c->hookMask() & anvil::kHookUpdate) anvil::HookCaller::update(*c);
            if (c->hookMask() & anvil::kHookLateUpdate) anvil::HookCaller::lateUpdate(*c);
        }
        allocs += bench::allocationCount() - before;
        ++frames;
    }
    st.counters["allocs_per_frame"] = double(allocs) / double(frames ? frames : 1);
    st.counters["components"] = double(l.gameComponents.size());
}
BENCHMARK(BM_GameComponents)->Unit(benchmark::kMillisecond);

}  // namespace

// Also the entry point for the benchmarks of bench_weapons.cpp, which belongs to this program and
// defines no main.
BENCHMARK_MAIN();
