// The render registry as the backend uses it: walking 5,000 listed mesh renderers per frame
// (material, mesh, world matrix; target at most 0.5 ms and 0 allocations), renderers joining and
// leaving the registry (pooled effects), per-frame blend-shape deformation of swelling bodies, and
// the unload of a level of N objects with a mesh renderer each (linear in N, 50,000 included).
#include <benchmark/benchmark.h>

#include "bench/common/alloc_counter.h"
#include "engine/core/engine.h"
#include "engine/render/render_world.h"
#include "engine/render/renderer.h"

using namespace anvil;

namespace {

// Setup registers the renderers under groups of 50; the timed loop then only reads them.
void BM_WalkRegistry(benchmark::State& state) {
    Engine engine;
    RenderWorld& world = RenderWorld::of(engine);
    const int count = int(state.range(0));
    auto shared = std::make_shared<Material>();
    // 5,000 gives 100 groups of 50. Keep the argument a multiple of 50, or fewer renderers exist
    // than the counter reports.
    for (int p = 0; p < count / 50; ++p) {
        auto& parent = engine.createObject("group");
        for (int c = 0; c < 50; ++c) {
            auto& o = engine.createObject("part", &parent.transform());
            o.transform().setLocalPosition({float(c), 0, float(p)});
            auto& r = o.addComponent<MeshRenderer>(meshes::builtin(c % 2 ? "Box" : "Sphere"), shared);
            // Every fifth renderer is recoloured through material(), 10 per group and 1,000 of
            // 5,000. The timed loop reads through peekMaterial() instead.
            if (c % 5 == 0) r.material()->setColor(Color(1, 0, 0));
        }
    }
    // Taken after the setup, so that only allocations made while walking are counted.
    long long before = bench::allocationCount();
    long long frames = 0;
    for (auto _ : state) {
        float sum = 0;
        for (MeshRenderer* r : world.meshRenderers()) {
            if (!r->visible()) continue;
            const Material* m = r->peekMaterial();
            const Mesh* mesh = r->mesh().get();
            Mat4 model = r->transform().localToWorldMatrix();
            // The sum uses the matrix, the material and the mesh, so together with DoNotOptimize
            // the compiler can't drop any of the reads. model[3][0] is the x translation.
            sum += model[3][0] + (m ? m->color().r : 0) + float(mesh ? mesh->triangleCount() : 0);
        }
        benchmark::DoNotOptimize(sum);
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
    state.counters["renderers"] = count;
}
BENCHMARK(BM_WalkRegistry)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_EnableDisableChurn(benchmark::State& state) {
    Engine engine;
    RenderWorld::of(engine);
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 5000; ++i)
        renderers.push_back(&engine.createObject("r").addComponent<MeshRenderer>(meshes::builtin("Box")));
    const int churn = int(state.range(0));
    std::size_t next = 0;
    long long before = bench::allocationCount();
    long long frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < churn; ++i) {
            MeshRenderer* r = renderers[next];
            // 7919 is prime and shares no factor with 5,000, so the walk (0, 2919, 838, ...)
            // reaches every renderer before repeating one. With a churn of 1,000, five frames
            // disable all of them and the next five enable them again. A new renderer count must
            // also share no factor with the stride.
            next = (next + 7919) % renderers.size();
            r->setEnabled(!r->enabled());
        }
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
}
BENCHMARK(BM_EnableDisableChurn)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Works on bare renderers without an engine or game objects, so only the deformation is measured.
void BM_SwellingBodies(benchmark::State& state) {
    const int count = int(state.range(0));
    std::vector<std::unique_ptr<SkinnedMeshRenderer>> bodies;
    for (int i = 0; i < count; ++i) {
        auto r = std::make_unique<SkinnedMeshRenderer>();
        r->setPrimitive(PrimitiveMesh::Capsule, 0.1f);
        bodies.push_back(std::move(r));
    }
    float weight = 0;
    for (auto& b : bodies) {  // warm the weights and caches
        b->setBlendShapeWeight(0, 1);
        benchmark::DoNotOptimize(b->deformedPositions().data());
    }
    long long before = bench::allocationCount();
    long long frames = 0;
    for (auto _ : state) {
        // Counts up to 150 and then returns to 0, so inside the loop each frame's weight differs
        // from the previous one and a cached deformation can't be reused.
        weight = weight >= 150 ? 0 : weight + 1;
        for (auto& b : bodies) {
            b->setBlendShapeWeight(0, weight);
            benchmark::DoNotOptimize(b->deformedPositions().data());
        }
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
    // The vertex count of one body, not of all; it needs at least one body.
    state.counters["vertices"] = double(bodies[0]->sharedMesh()->vertexCount());
}
BENCHMARK(BM_SwellingBodies)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

void BM_UnloadRenderedLevel(benchmark::State& state) {
    const int count = int(state.range(0));
    // Lives outside the loop, so the material itself outlasts every unload.
    auto shared = std::make_shared<Material>();
    for (auto _ : state) {
        state.PauseTiming();
        {
            Engine engine;
            RenderWorld::of(engine);
            SceneId level = engine.createScene("Level");
            for (int i = 0; i < count; ++i) {
                auto o = std::make_unique<GameObject>("prop");
                o->transform().setLocalPosition({float(i % 100), 0, float(i / 100)});
                o->addComponent<MeshRenderer>(meshes::builtin(i % 2 ? "Box" : "Sphere"), shared);
                engine.adopt(std::move(o), nullptr, level);
            }
            // One frame before the clock starts, so the level has already run when it is unloaded.
            engine.step(1.0f / 60);
            state.ResumeTiming();
            engine.unloadScene(level);
            // The unload is timed together with the frame that follows it.
            engine.step(1.0f / 60);
            // The engine is destroyed at the end of this scope, so pausing first keeps its
            // destruction out of the result.
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["objects"] = count;
}
// Five times the objects should take about five times as long if the unload is linear. The
// iteration count is fixed because the untimed building of each level is costly too.
BENCHMARK(BM_UnloadRenderedLevel)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
