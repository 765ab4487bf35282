// The special weapons' costs in Level 1, headless (part of bench_game):
//   BM_ParticleBeamFrame   a whole frame with 30 enemies chasing and the ice beam held on one of
//                          them (its ice kept growing, never shattering); target <= 4 ms,
//                          0 allocations per frame
//   BM_BeamRowRebuild      the particle beam's own frame: the ray, the row of particles rebuilt
//                          and handed over, the hit operations; 0 allocations
//   BM_ChainBurstFrame     the frame in which 10 neighbouring enemies burst, each burst throwing
//                          the others (pieces, effects, the chain pushes); target <= 4 ms
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "engine/content/asset_database.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"
#include "engine/physics/physics_world.h"
#include "gameplay/enemy/blow_up.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/enemy/scale_up_freeze_objects.h"
#include "gameplay/level_state/game_state_handler.h"
#include "gameplay/player/movement.h"
#include "gameplay/weapons/rainbow/laser_beam.h"
#include "tests/world/game_world.h"

// The counter that bench_game.cpp's replaced operator new keeps (alloc_counter.h is included once
// per program).
namespace bench {
inline std::atomic<long long> g_allocations{0};
inline long long allocationCount() {
    return g_allocations.load(std::memory_order_relaxed);
}
}  // namespace bench

namespace {

struct BeamLevel {
    anvil::Engine engine;
    anvil::AssetDatabase db{"assets", testing_world::registry()};
    std::shared_ptr<anvil::GameObject> grunt;
    Weapons::Rainbow_Blast::ParticleLaserBeam* beam = nullptr;
    Core::GameStateHandler* state = nullptr;

    BeamLevel() {
        anvil::installContent(engine, db);
        anvil::PhysicsWorld::of(engine);
        if (std::string e = anvil::loadSceneNow(engine, "Level1", &db); !e.empty())
            throw std::runtime_error(e);
        anvil::ContentErrors errors;
        grunt = db.loadTemplate("templates/Enemies/Grunt", errors);
        auto beamPrefab = db.loadTemplate("templates/Beams/IceBeam", errors);
        if (!grunt || !beamPrefab) throw std::runtime_error(anvil::joinErrors(errors));
        state = engine.findObjectOfType<Core::GameStateHandler>();
        engine.findObjectOfType<Player::Movement>()->transform().setPosition({0, 0, -400});
        for (Enemy::Enemy* e : engine.findObjectsOfType<Enemy::Enemy>()) engine.destroy(e->gameObject());
        engine.step(1.0f / 60);
        // The target stands in front of the beam; 29 more chase behind it.
        for (int i = 0; i < 30; ++i) {
            const anvil::Vec3 at = i == 0 ? anvil::Vec3(0, 0, 10)
                                          : anvil::Vec3(float(i % 10) * 2.2f - 10, 0, 16 + float(i / 10) * 3);
            anvil::GameObject& g = testing_world::placeEnemy(engine, *grunt, at, state);
            if (i == 0) g.getComponent<Enemy::ScaleUpFreezeObjects>()->_scaleBy = 0;
        }
        testing_world::chaseSlowly(engine);
        state->SetGameStateForTest(Korvel::GameState::LevelInProgress);
        anvil::GameObject& b =
            engine.instantiate(*beamPrefab, anvil::Vec3(0, 1.2f, 0), anvil::Quat(1, 0, 0, 0));
        beam = b.getComponent<Weapons::Rainbow_Blast::ParticleLaserBeam>();
        for (int i = 0; i < 240; ++i) engine.step(1.0f / 60);
    }
};

BeamLevel& beamLevel() {
    static BeamLevel l;
    return l;
}

void BM_ParticleBeamFrame(benchmark::State& st) {
    BeamLevel& l = beamLevel();
    long long allocs = 0, frames = 0;
    for (auto _ : st) {
        const long long before = bench::allocationCount();
        l.engine.step(1.0f / 60);
        allocs += bench::allocationCount() - before;
        ++frames;
    }
    st.counters["allocs_per_frame"] = double(allocs) / double(frames ? frames : 1);
    st.counters["enemies"] = double(l.engine.findObjectsOfType<Enemy::Enemy>().size());
    st.counters["row_particles"] = l.beam ? l.beam->ParticleCount() : 0;
}
BENCHMARK(BM_ParticleBeamFrame)->Unit(benchmark::kMillisecond);

void BM_BeamRowRebuild(benchmark::State& st) {
    BeamLevel& l = beamLevel();
    long long allocs = 0, frames = 0;
    for (auto _ : st) {
        const long long before = bench::allocationCount();
        anvil::HookCaller::update(*l.beam);
        allocs += bench::allocationCount() - before;
        ++frames;
    }
    st.counters["allocs_per_frame"] = double(allocs) / double(frames ? frames : 1);
    st.counters["row_particles"] = l.beam->ParticleCount();
}
BENCHMARK(BM_BeamRowRebuild)->Unit(benchmark::kMicrosecond);

void BM_ChainBurstFrame(benchmark::State& st) {
    BeamLevel& l = beamLevel();
    std::vector<anvil::Ref<Enemy::BlowUpPartsController>> bursts;
    for (auto _ : st) {
        st.PauseTiming();
        bursts.clear();
        for (int i = 0; i < 10; ++i) {
            anvil::GameObject& g = l.engine.instantiate(
                *l.grunt, anvil::Vec3(float(i % 5) * 1.2f - 2.4f, 0, -30 - float(i / 5) * 1.2f),
                anvil::Quat(1, 0, 0, 0));
            bursts.emplace_back(g.getComponent<Enemy::BlowUpPartsController>());
        }
        for (int i = 0; i < 3; ++i) l.engine.step(1.0f / 60);
        st.ResumeTiming();
        for (auto& b : bursts)
            if (auto* c = b.get()) c->ChainBlowUp();
        l.engine.step(1.0f / 60);
        st.PauseTiming();
        for (int i = 0; i < 200; ++i) l.engine.step(1.0f / 60);  // pieces and bodies gone again
        st.ResumeTiming();
    }
    st.counters["bursts"] = 10;
}
BENCHMARK(BM_ChainBurstFrame)->Unit(benchmark::kMillisecond)->Iterations(12);

}  // namespace
