// Content loading costs:
//  - BM_BuildScene: parsing and building a generated scene of 5,000 objects with 3 components
//    each, the work the loader thread does (target: at most 100 ms).
//  - BM_AsyncSceneLoad: the same scene through the SceneManager while frames run at 60 per
//    second; reports the longest main-thread frame of the load, the activation frame and the one
//    after it (first-active hooks) included (target: at most 4 ms), and the wall time from
//    request to activation.
//  - BM_InstantiateTemplate: copying a 50-object template into the world with its references
//    remapped (time per instance, 1,000 instances per batch).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/content/asset_database.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"

using namespace anvil;
namespace fs = std::filesystem;

namespace {

struct Spin : Component {
    ANVIL_COMPONENT(Spin)
public:
    static void reflect(TypeBuilder<Spin>& t) {
        t.field("speed", &Spin::speed);
        t.field("axis", &Spin::axis);
    }
    float speed = 0;
    Vec3 axis{0, 1, 0};
};

struct Link : Component {
    ANVIL_COMPONENT(Link)
public:
    static void reflect(TypeBuilder<Link>& t) {
        t.field("target", &Link::target);
        t.field("others", &Link::others);
    }
    Ref<Transform> target;
    std::vector<Ref<GameObject>> others;
};

struct Tint : Component {
    ANVIL_COMPONENT(Tint)
public:
    static void reflect(TypeBuilder<Tint>& t) {
        t.field("color", &Tint::color);
        t.field("label", &Tint::label);
    }
    Color color;
    std::string label;
};

TypeRegistry& registry() {
    static TypeRegistry r = [] {
        TypeRegistry reg;
        reg.addComponent<Spin>();
        reg.addComponent<Link>();
        reg.addComponent<Tint>();
        return reg;
    }();
    return r;
}

std::string object(int id, int parent, const std::string& children) {
    std::string s = "{\"name\": \"Obj" + std::to_string(id) + "\", \"id\": \"o" + std::to_string(id) +
                    "\", \"position\": [" + std::to_string(id % 17) + ", 0, " + std::to_string(id % 5) +
                    "], \"rotation\": [0, " + std::to_string(id % 360) + ", 0], \"components\": [" +
                    "{\"type\": \"Spin\", \"fields\": {\"speed\": " + std::to_string(id % 90) +
                    ".5, \"axis\": [0, 1, 0]}}," +
                    "{\"type\": \"Link\", \"fields\": {\"target\": {\"ref\": \"o" + std::to_string(parent) +
                    "\"}, \"others\": [{\"ref\": \"o" + std::to_string(parent) + "\"}]}}," +
                    "{\"type\": \"Tint\", \"fields\": {\"color\": \"#ff8040\", \"label\": \"item " +
                    std::to_string(id) + "\"}}]";
    if (!children.empty()) s += ", \"children\": [" + children + "]";
    return s + "}";
}

// `groups` roots of `perGroup` objects each (one root and its children).
std::string sceneJson(int groups, int perGroup) {
    std::string s = "{\"objects\": [";
    int id = 0;
    for (int g = 0; g < groups; ++g) {
        int root = id++;
        std::string children;
        for (int c = 1; c < perGroup; ++c) {
            if (c > 1) children += ",";
            children += object(id++, root, "");
        }
        if (g) s += ",";
        s += object(root, root, children);
    }
    return s + "]}";
}

struct Fixture {
    fs::path root = fs::temp_directory_path() / ("cs-bench-content-" + std::to_string(::getpid()));
    Fixture() {
        fs::create_directories(root / "scenes");
        fs::create_directories(root / "templates");
        std::ofstream(root / "scenes/Big.scene.json") << sceneJson(100, 50);  // 5,000 objects
        // A 50-object template: the root and 49 children that reference it.
        std::string t = sceneJson(1, 50);
        std::ofstream(root / "templates/Squad.json") << t;
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_BuildScene(benchmark::State& state) {
    AssetDatabase db(fixture().root, registry());
    for (auto _ : state) {
        std::vector<std::unique_ptr<GameObject>> roots;
        ContentErrors errors;
        if (!db.buildScene("Big", roots, errors)) state.SkipWithError(joinErrors(errors).c_str());
        benchmark::DoNotOptimize(roots.data());
    }
    state.counters["objects"] = 5000;
}
BENCHMARK(BM_BuildScene)->Unit(benchmark::kMillisecond);

void BM_AsyncSceneLoad(benchmark::State& state) {
    AssetDatabase db(fixture().root, registry());
    double worstFrameMs = 0, worstActivationMs = 0, worstFirstFrameMs = 0, totalLoadMs = 0;
    long long frames = 0;
    for (auto _ : state) {
        Engine engine;
        SceneManager& scenes = installContent(engine, db);
        auto start = std::chrono::steady_clock::now();
        auto op = scenes.loadSceneAsync("Big");
        // Frames are paced at 60 per second, as on a device, while the loader thread works.
        auto nextFrame = start;
        while (!op->isDone() && !op->failed()) {
            auto t0 = std::chrono::steady_clock::now();
            engine.step(1 / 60.0f);
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (op->isDone()) worstActivationMs = std::max(worstActivationMs, ms);
            worstFrameMs = std::max(worstFrameMs, ms);
            ++frames;
            nextFrame += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(nextFrame);
        }
        if (op->failed()) state.SkipWithError(op->error().c_str());
        totalLoadMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The frame after activation runs the new components' first-active hooks: still the load's cost.
        auto t0 = std::chrono::steady_clock::now();
        engine.step(1 / 60.0f);
        double firstMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worstFirstFrameMs = std::max(worstFirstFrameMs, firstMs);
        worstFrameMs = std::max(worstFrameMs, firstMs);
    }
    state.counters["longest_frame_ms"] = worstFrameMs;
    state.counters["activation_frame_ms"] = worstActivationMs;
    state.counters["first_frame_after_ms"] = worstFirstFrameMs;
    state.counters["frames_per_load"] = double(frames) / double(state.iterations());
    state.counters["load_ms"] = totalLoadMs / double(state.iterations());
}
BENCHMARK(BM_AsyncSceneLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_InstantiateTemplate(benchmark::State& state) {
    AssetDatabase db(fixture().root, registry());
    ContentErrors errors;
    auto squad = db.loadTemplate("templates/Squad", errors);
    if (!squad) {
        state.SkipWithError(joinErrors(errors).c_str());
        return;
    }
    const int batch = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>();
        installReflectedRemapping(*engine, registry());
        state.ResumeTiming();
        for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(&engine->instantiate(*squad));
        state.PauseTiming();
        // One frame first: it runs the copies' first-active hooks, so the engine is torn down as
        // it would be in play rather than with 150,000 components still queued.
        engine->step(1 / 60.0f);
        engine.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    // Seconds per instance (printed with an SI prefix: "33u" is 33 microseconds).
    state.counters["per_instance"] = benchmark::Counter(
        double(state.iterations() * batch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InstantiateTemplate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
