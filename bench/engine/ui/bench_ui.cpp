// UI toolkit: layout and hit-testing of 2,000 widgets per frame (target: at most 0.5 ms), and
// building the draw list for them. Heap allocations per frame are reported too.
#include <benchmark/benchmark.h>

#include "bench/common/alloc_counter.h"
#include "engine/core/engine.h"
#include "engine/ui/camera.h"
#include "engine/ui/label.h"
#include "engine/ui/panel.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/ui_module.h"

using namespace anvil;

namespace {
struct Handler : Component, UIPointerHandler {
    ANVIL_COMPONENT(Handler)
public:
    int notes = 0;
    void onPointerPress(bool) override { ++notes; }
    void onPointerDrag(Vec2) override { ++notes; }
};

// 20 screens (panels anchored over the root) of 100 widgets: rows of sprites, a third of them
// taking input, every tenth a label, every screen's widgets nested three deep.
struct Scene {
    Engine engine;
    GameObject* rootObject = nullptr;
    explicit Scene(int count) {
        engine.screen().setSize(828, 1792);
        rootObject = &engine.createObject("UIRoot");
        rootObject->addComponent<UIRoot>();
        engine.createObject("UICamera").addComponent<UICamera>();
        int screens = count / 100;
        for (int p = 0; p < screens; ++p) {
            GameObject& screen = engine.createObject("Screen", &rootObject->transform());
            screen.addComponent<UIPanel>().setDepth(p);
            auto& sw = screen.addComponent<UIWidget>();
            sw.setAnchor(rootObject, -10, -10, 10, 10);
            Transform* parent = &screen.transform();
            for (int i = 1; i < 100; ++i) {
                GameObject& o = engine.createObject("W", i % 33 == 0 ? &screen.transform() : parent);
                if (i % 33 == 0) parent = &o.transform();
                o.transform().setLocalPosition(
                    {float((i * 37) % 700) - 350, float((i * 53) % 1600) - 800, 0});
                UIWidget* w;
                if (i % 10 == 0) {
                    auto& l = o.addComponent<UILabel>();
                    l.setText("Collect the coins to unlock level " +
                              std::to_string(i));  // longer than a short string
                    l.setFontSize(40);
                    l.setOverflow(i % 20 == 0 ? UILabelOverflow::ResizeFreely
                                              : UILabelOverflow::ShrinkContent);
                    w = &l;
                } else {
                    auto& s = o.addComponent<UISprite>();
                    s.setSpriteName(i % 2 ? "panel" : "circle");
                    s.setType(i % 2 ? UISpriteType::Sliced : UISpriteType::Simple);
                    w = &s;
                }
                w->setSize(120, 80);
                w->setDepth(i % 7);
                if (i % 3 == 0) {
                    w->setTakesInput(true);
                    o.addComponent<Handler>();
                }
            }
        }
        for (int i = 0; i < 3; ++i) engine.step(1.0f / 60);
    }
};

// One frame of the UI's input slot: layout (self-sizing, anchors, draw order) and the hit-testing
// and dispatch of two held, moving pointers.
void BM_LayoutAndHitTest(benchmark::State& state) {
    Scene s(int(state.range(0)));
    UIModule& ui = UIModule::of(s.engine);
    Input& in = s.engine.input();
    in.pointerDown(1, {200, 300});
    in.pointerDown(2, {600, 1500});
    in.beginFrame();
    ui.onInput(s.engine);
    long long before = bench::allocationCount();
    long long frames = 0;
    float x = 0;
    for (auto _ : state) {
        x = x > 400 ? 0 : x + 3;
        in.pointerMove(1, {200 + x, 300});
        in.pointerMove(2, {600 - x, 1500});
        in.beginFrame();
        ui.onInput(s.engine);
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
    state.counters["widgets"] = double(ui.entries().size());
}
BENCHMARK(BM_LayoutAndHitTest)->Arg(2000)->Unit(benchmark::kMicrosecond);

// A resize every frame: every anchor is applied again.
void BM_LayoutWithResize(benchmark::State& state) {
    Scene s(int(state.range(0)));
    UIModule& ui = UIModule::of(s.engine);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        s.engine.screen().setSize(flip ? 1080 : 828, flip ? 2340 : 1792);
        ui.layout(s.engine);
    }
}
BENCHMARK(BM_LayoutWithResize)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The draw list of the same 2,000 widgets (layout included).
void BM_DrawList(benchmark::State& state) {
    Scene s(int(state.range(0)));
    UIModule& ui = UIModule::of(s.engine);
    ui.buildDrawList(s.engine);
    long long before = bench::allocationCount();
    long long frames = 0;
    std::size_t triangles = 0;
    for (auto _ : state) {
        triangles = ui.buildDrawList(s.engine).indices.size() / 3;
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_DrawList)->Arg(2000)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
