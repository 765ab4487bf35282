// One level frame of the real game, headless: Level 1 with 30 enemies chasing the player, 100
// crates, two Firestorm shots in flight and the player's weapon, animators and particles running.
//   BM_LevelFrame        the whole frame (engine.step at 60 fps), the physics step included;
//                        target <= 1.5 ms, 0 allocations per frame (counter allocs_per_frame)
//   BM_GameComponents    only the game's own components, called as the frame calls them (the
//                        physics-step hooks once, the frame hooks once); target <= 0.3 ms
// Enemies walk slowly toward a player far away so they chase for the whole run without arriving.
// CS_BENCH_LEVEL=LevelN measures another level the same way (scripts/bench-levels runs every one).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/alloc_counter.h"
#include "bench/gameplay/level_fixture.h"
#include "engine/content/asset_database.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"
#include "engine/physics/physics_world.h"
#include "framework/core/hive_engine.h"
#include "gameplay/core/game_state_handler.h"
#include "gameplay/core/object_pool.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/enemy/enemy_movement.h"
#include "gameplay/player/movement.h"
#include "gameplay/props/box.h"
#include "gameplay/weapons/base_projectile.h"

namespace {

using bench_gameplay::registry;

// Builds one level, fills it up to a fixed load and lets it settle, then times it in two ways: by
// whole engine steps and by direct calls of chosen components' hooks. The constructor does all the
// loading, placing and collecting, so neither timed loop includes it. Both benchmarks share a
// single instance through level(), and each leaves the world further on for whatever runs next.
// The counters they report show whether the intended load was present, so a fast time with few
// enemies chasing can be recognised.
struct Level {
    anvil::Engine engine;
    anvil::AssetDatabase db{"assets", registry()};
    std::vector<anvil::Component*> gameComponents;
    std::vector<anvil::Component*> gameFixed;
    std::vector<anvil::Ref<Weapons::Base::BaseProjectile>> shots;

    Level() {
        anvil::installContent(engine, db);
        anvil::PhysicsWorld::of(engine);
        const char* name = std::getenv("CS_BENCH_LEVEL");
        // An empty string from the loader means success. CS_BENCH_LEVEL set but empty counts as
        // unset and gives Level1.
        if (std::string e = anvil::loadSceneNow(engine, name && *name ? name : "Level1", &db); !e.empty())
            throw std::runtime_error(e);
        anvil::ContentErrors errors;
        auto grunt = db.loadTemplate("templates/Enemies/Grunt", errors);
        auto crate = db.loadTemplate("templates/Props/Crate", errors);
        auto shot = db.loadTemplate("templates/Projectiles/FirestormProjectile", errors);
        if (!grunt || !crate || !shot) throw std::runtime_error(anvil::joinErrors(errors));
        auto* state = engine.findObjectOfType<Core::GameStateHandler>();
        auto* player = engine.findObjectOfType<Player::Movement>();
        player->transform().setPosition({0, 0, -400});  // far off: the chase goes on
        auto existing = engine.findObjectsOfType<Enemy::Enemy>();
        // Starting at the number already in the level tops the total up to 30 and skips the first
        // grid places. With 4 present, the first one added is i = 4, at x = 4 * 2.2 - 10 = -1.2, z
        // = 24; a level with 30 or more gets none.
        for (int i = int(existing.size()); i < 30; ++i)
            bench_gameplay::placeEnemy(
                engine, *grunt, anvil::Vec3(float(i % 10) * 2.2f - 10, 0, 24 + float(i / 10) * 3), state);
        bench_gameplay::chaseSlowly(engine);
        // The count is read once, before the first crate is added, so new crates don't shift the
        // index. They lie in one layer, ten to a row: i = 57 lands at x = 7 * 1.6 - 26 = -14.8, z
        // = 26 + 5 * 1.6 = 34.
        for (int i = int(engine.findObjectsOfType<Props::Box>().size()); i < 100; ++i)
            engine.instantiate(*crate,
                               anvil::Vec3(float(i % 10) * 1.6f - 26, 0.5f, 26 + float(i / 10) * 1.6f),
                               anvil::Quat(1, 0, 0, 0));
        state->SetGameStateForTest(Korvel::GameState::LevelInProgress);
        // Set on the template before the pool takes from it, with a limit large enough to keep the
        // shots from expiring during a run.
        shot->getComponent<Weapons::Base::BaseProjectile>()->DestroyAfterTimeIfNoCollision = 1e6f;
        auto& pool = Core::GameplayPool::of(engine);
        for (int i = 0; i < 2; ++i) {
            anvil::GameObject& s =
                pool.Take(*shot, anvil::Vec3(float(i) * 3, 30, 0), anvil::Quat(1, 0, 0, 0));
            auto* p = s.getComponent<Weapons::Base::BaseProjectile>();
            // Aimed straight up from a height of 30, away from the crates and enemies. Direction
            // and speed are both set before Activate puts the shot into play.
            p->Init({0, 1, 0});
            p->Speed = 2;
            pool.Activate(s);
            shots.emplace_back(p);
        }
        for (int i = 0; i < 240; ++i) engine.step(1.0f / 60);  // settle: crates asleep, enemies walking
        for (auto* c : engine.findObjectsOfType<anvil::Component>()) {
            const std::string_view n = c->typeName();
            for (std::string_view t :
                 {"Enemy", "EnemyMovement", "AnimationHandler", "PlayerKiller", "EnemyMaterialChanger",
                  "FireEffectToggler", "ChainBlowUp", "RagdollHandler", "Box", "ExplosionBarrel",
                  "BlowUpPartsController", "FirestormProjectile", "FirestormWeapon", "PlayerWeaponLook",
                  "GameStateHandler", "Movement", "Point", "Finish", "DeathCollider"})
                if (n == t) {
                    // Names are matched exactly, so a component type missing from the list above
                    // is left out of BM_GameComponents. EnemyMovement goes into both lists, as it
                    // has physics-step work besides its frame hooks.
                    gameComponents.push_back(c);
                    if (n == "EnemyMovement") gameFixed.push_back(c);
                }
        }
    }
};

// Built on the first call, ahead of the caller's timed loop. The benchmark library may call a
// benchmark function several times to settle on an iteration count, and the static spares it a
// reload each time.
Level& level() {
    static Level l;
    return l;
}

void BM_LevelFrame(benchmark::State& st) {
    Level& l = level();
    // Half a second of untimed play at each call, before counting starts.
    for (int i = 0; i < 30; ++i) l.engine.step(1.0f / 60);
    long long allocs = 0, frames = 0;
    for (auto _ : st) {
        const long long before = bench::allocationCount();
        l.engine.step(1.0f / 60);
        allocs += bench::allocationCount() - before;
        ++frames;
    }
    // Counted once after the loop, so these figures describe the world at the end of the run, not
    // an average.
    int chasing = 0;
    for (auto* m : l.engine.findObjectsOfType<Enemy::EnemyMovement>()) chasing += m->CanChasePlayer() ? 1 : 0;
    int flying = 0;
    // A shot that no longer exists gives a null get() and counts as not flying.
    for (auto& s : l.shots) flying += (s.get() && s.get()->CanMove()) ? 1 : 0;
    st.counters["allocs_per_frame"] = double(allocs) / double(frames ? frames : 1);
    st.counters["enemies_chasing"] = chasing;
    st.counters["crates"] = double(l.engine.findObjectsOfType<Props::Box>().size());
    st.counters["shots_flying"] = flying;
}
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMillisecond);

void BM_GameComponents(benchmark::State& st) {
    Level& l = level();
    long long allocs = 0, frames = 0;
    for (auto _ : st) {
        const long long before = bench::allocationCount();
        // The engine isn't stepped in this loop, so physics and the engine's other per-frame work
        // stay out of the time.
        for (auto* c : l.gameFixed) anvil::HookCaller::fixedUpdate(*c);
        for (auto* c : l.gameComponents) {
            // The mask limits the calls to hooks the component has. Each lateUpdate follows its
            // own component's update directly, not the updates of the whole list.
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
