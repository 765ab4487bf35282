// The GL backend on a level-sized scene at 414 x 896 under whatever display is set (Xvfb with
// Mesa llvmpipe in CI): 30 characters built from primitives, 100 boxes, 2,000 particles and a
// full-screen UI. Reports draw calls per frame (target at most 80), CPU time to build and submit a
// frame (target at most 2 ms) and frames per second. With CS_RENDER_SCREENSHOT=FILE in the
// environment the full-frame benchmark also writes one frame of the scene as a PNG.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/common/alloc_counter.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/gfx/image.h"
#include "engine/gfx/renderer.h"
#include "engine/gfx/window.h"
#include "engine/render/blob_shadow.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/render/text_mesh.h"
#include "engine/ui/camera.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/anim/particle_system.h"
#include "engine/anim/particle_world.h"
#include "engine/render/particle_renderer.h"

using namespace anvil;

namespace {


// Each call makes a new material, so callers that want objects to share one must keep the returned
// pointer and pass it on.
MaterialPtr lit(Color c) { return std::make_shared<Material>("Standard", c); }

// Adds one mesh as a child of the given transform, so pos and scale are relative to that parent.
// Mesh and material come in as shared pointers, which lets many parts use the same ones.
void part(Engine& e, Transform& parent, const MeshPtr& mesh, const MaterialPtr& mat, Vec3 pos, Vec3 scale = Vec3(1.0f)) {
    GameObject& o = e.createObject("part", &parent);
    o.transform().setLocalPosition(pos);
    o.transform().setLocalScale(scale);
    o.addComponent<MeshRenderer>(mesh, mat);
}

// A low-poly character: body, head, eyes, arms, legs; some swell through a blend shape.
void character(Engine& e, Vec3 at, Color color, bool swelling) {
    // The meshes and the two neutral materials are made on the first call and reused by all 30
    // characters. That first call happens inside the Rig constructor, so these statics are
    // complete before the static Rig is and are destroyed after it.
    static MeshPtr capsule = meshes::capsule(0.35f, 1.1f, 12, 4), sphere = meshes::sphere(0.3f, 12, 8),
                   eye = meshes::sphere(0.07f, 8, 6), limb = meshes::capsule(0.1f, 0.6f, 8, 3), leg = meshes::box({0.18f, 0.5f, 0.18f});
    static MaterialPtr white = lit({1, 1, 1, 1}), dark = lit({0.1f, 0.1f, 0.15f, 1});
    GameObject& root = e.createObject("Character");
    root.transform().setPosition(at);
    // A material of its own for every character, even where the palette colour repeats: 30
    // characters give 30 body materials, while eyes and legs share white and dark.
    MaterialPtr body = lit(color);
    if (swelling) {
        GameObject& b = e.createObject("Body", &root.transform());
        b.transform().setLocalPosition({0, 1.0f, 0});
        // The swelling body takes the place of the plain capsule, so either way a character has
        // eight mesh parts: body, head, two eyes, two arms and two legs.
        auto& skinned = b.addComponent<SkinnedMeshRenderer>(meshes::builtinInflated("Capsule", 0.2f), body);
        b.transform().setLocalScale({0.7f, 0.55f, 0.7f});
        skinned.setBlendShapeWeight(0, 60);
    } else {
        part(e, root.transform(), capsule, body, {0, 1.0f, 0});
    }
    part(e, root.transform(), sphere, body, {0, 1.85f, 0});
    // The eyes sit on the -z side of the head, which faces the camera at z = -14. Their centres
    // are about 0.29 from the head's centre, just inside its radius of 0.3, so they stick out by
    // most of their own radius of 0.07.
    part(e, root.transform(), eye, white, {-0.11f, 1.9f, -0.26f});
    part(e, root.transform(), eye, white, {0.11f, 1.9f, -0.26f});
    part(e, root.transform(), limb, body, {-0.45f, 1.1f, 0});
    part(e, root.transform(), limb, body, {0.45f, 1.1f, 0});
    part(e, root.transform(), leg, dark, {-0.15f, 0.25f, 0});
    part(e, root.transform(), leg, dark, {0.15f, 0.25f, 0});
    auto& shadow = root.addComponent<BlobShadow>();
    shadow.setRadius(0.6f);
}

void buildScene(Engine& e) {
    GameObject& camObj = e.createObject("Main Camera");
    camObj.transform().setPosition({0, 9, -14});
    // Looks about 29 degrees downward. From a height of 9 the view axis meets the floor at z = -14
    // + 9 / 0.55, about 2.4, among the front rows of characters.
    camObj.transform().setRotation(math::lookRotation(glm::normalize(Vec3(0, -0.55f, 1))));
    Camera& cam = camObj.addComponent<Camera>();
    cam.setMain(true);
    cam.setFieldOfView(60);
    cam.setClearColor({0.36f, 0.62f, 0.9f, 1});

    GameObject& sun = e.createObject("Sun");
    sun.transform().setRotation(math::fromEuler({50, -30, 0}));
    sun.addComponent<Light>().setAmbient({0.45f, 0.47f, 0.55f, 1});

    GameObject& floor = e.createObject("Floor");
    floor.addComponent<MeshRenderer>(meshes::plane({40, 60}), lit({0.55f, 0.75f, 0.45f, 1}));

    const Color palette[] = {{0.95f, 0.35f, 0.3f, 1}, {0.3f, 0.6f, 0.95f, 1}, {0.98f, 0.8f, 0.25f, 1},
                             {0.6f, 0.4f, 0.9f, 1},   {0.3f, 0.85f, 0.6f, 1}, {1.0f, 0.55f, 0.75f, 1}};
    // Five rows of six, x from -5.5 to 5.5 and z from 1 to 13. Every fifth character swells: i =
    // 0, 5, 10, 15, 20 and 25, which take six different palette colours.
    for (int i = 0; i < 30; ++i)
        character(e, {float(i % 6) * 2.2f - 5.5f, 0, float(i / 6) * 3.0f + 1}, palette[i % 6], i % 5 == 0);

    MeshPtr boxMesh = meshes::box();
    MaterialPtr crate = lit({0.78f, 0.55f, 0.33f, 1}), stone = lit({0.7f, 0.7f, 0.75f, 1});
    // Even boxes go to the left side and odd ones to the right, outside the characters. For i = 7:
    // x = 9 + 1 * 1.2 = 10.2, y = 0.5 + 1 = 1.5, z = 3 * 1.3 - 4 = -0.1, turned by 259 % 90 = 79
    // degrees. One mesh and two materials serve all 100, with stone on every third box (34) and
    // crate on the other 66.
    for (int i = 0; i < 100; ++i) {
        GameObject& b = e.createObject("Box");
        float side = i % 2 ? 1.0f : -1.0f;
        b.transform().setPosition({side * (9.0f + float(i % 3) * 1.2f), 0.5f + float((i / 6) % 2), float(i / 2 % 25) * 1.3f - 4});
        b.transform().setEulerAngles({0, float(i * 37 % 90), 0});
        b.addComponent<MeshRenderer>(boxMesh, i % 3 ? crate : stone);
    }

    // A beam and a title, as a level shows them.
    GameObject& beam = e.createObject("Beam");
    auto& line = beam.addComponent<LineRenderer>();
    line.setPositions({{-4, 1.5f, -3}, {4, 1.5f, 10}});
    line.setWidth(0.35f);
    line.setStartColor({1, 0.3f, 0.9f, 1});
    line.setEndColor({0.3f, 0.9f, 1, 1});
    auto beamMat = std::make_shared<Material>("Additive", Color::white());
    beamMat->setTexture("_MainTex", "Textures/Beam");
    beamMat->setTextureScale("_MainTex", {6, 1});
    line.setSharedMaterial(beamMat);

    GameObject& title = e.createObject("Title");
    title.transform().setPosition({0, 4.5f, 14});
    auto& text = title.addComponent<TextMesh>();
    text.setText("CRAFT <color=#ffd23f>STRIKE</color>");
    text.setFontSize(32);
    text.setCharacterSize(0.05f);
    text.setAnchor(TextAnchor::MiddleCenter);

    // The result is dropped: the call is made for its effect on the engine, ahead of the first
    // ParticleSystem.
    ParticleWorld::of(e);
    for (int k = 0; k < 4; ++k) {
        GameObject& fx = e.createObject("Sparks");
        fx.transform().setPosition({float(k) * 4 - 6, 0.5f, 6});
        // The small z keeps the direction off the exact vertical, where a look rotation built with
        // a y-up vector has no defined roll.
        fx.transform().setRotation(math::lookRotation({0, 1, 0.01f}));
        ParticleSettings s;
        // The limit matches the steady state: 200 particles a second living 2.5 s make 500 per
        // system, 2,000 over the four. Change rate, lifetime or limit together, or the particle
        // load of the benchmark shifts.
        s.maxParticles = 500;
        s.startLifetime = FloatRange(2.5f);
        s.rateOverTime = 200;
        s.startSpeed = FloatRange(2, 5);
        s.startSize = FloatRange(0.1f, 0.25f);
        s.gravityModifier = 0.3f;
        s.startColor = ColorRange(Color{1, 0.8f, 0.3f, 1}, Color{1, 0.4f, 0.2f, 1});
        fx.addComponent<ParticleSystem>(s);
        auto& pr = fx.addComponent<ParticleRenderer>();
        // Systems 0 and 2 blend with alpha, 1 and 3 additively, so both particle materials are
        // part of the measured frame.
        pr.setSharedMaterial(std::make_shared<Material>(k % 2 ? "Particles/Additive" : "Particles/Alpha", Color::white()));
    }
}

// A full-screen UI as a level shows it: a top bar with coins and level, a progress bar, hint
// text, two buttons with labels, a row of icons and a translucent backdrop panel.
UISprite& sprite(Engine& e, Transform& parent, const char* name, Vec3 pos, int w, int h, Color c,
                 UISpriteType type = UISpriteType::Sliced) {
    GameObject& o = e.createObject(name, &parent);
    o.transform().setLocalPosition(pos);
    auto& s = o.addComponent<UISprite>();
    // The name serves twice, as the object's name and as the sprite to look up.
    s.setSpriteName(name);
    s.setSize(w, h);
    s.setColor(c);
    s.setType(type);
    return s;
}

// Labels start at depth 5, above the sprites here, which go no higher than 2; callers change that
// through the returned reference. The box is 760 wide whatever the text, so the boxes of
// neighbouring labels such as PLAY and RESTART overlap.
UILabel& label(Engine& e, Transform& parent, const char* text, Vec3 pos, int size, Color c) {
    GameObject& o = e.createObject("Label", &parent);
    o.transform().setLocalPosition(pos);
    auto& l = o.addComponent<UILabel>();
    l.setText(text);
    l.setFontSize(size);
    l.setColor(c);
    l.setSize(760, size + 10);
    l.setDepth(5);
    return l;
}

void buildUi(Engine& e) {
    GameObject& rootObj = e.createObject("UI Root");
    rootObj.addComponent<UIRoot>();
    rootObj.addComponent<UICamera>();
    Transform& root = rootObj.transform();
    sprite(e, root, "panel", {0, 780, 0}, 800, 200, {0, 0, 0, 0.35f});
    sprite(e, root, "coin", {-330, 790, 0}, 90, 90, Color::white(), UISpriteType::Simple).setDepth(2);
    label(e, root, "1,250", {-120, 790, 0}, 64, Color::white()).setDepth(3);
    label(e, root, "LEVEL 7", {200, 790, 0}, 56, {1, 0.85f, 0.3f, 1}).setDepth(3);
    sprite(e, root, "bar_bg", {0, 640, 0}, 700, 48, {1, 1, 1, 0.35f});
    // The fill has the same rectangle as the bar's background and shows 0.6 of it. Its depth is
    // set explicitly so that it does not depend on creation order.
    auto& fill = sprite(e, root, "bar_fill", {0, 640, 0}, 700, 48, {0.3f, 0.9f, 0.45f, 1}, UISpriteType::Filled);
    fill.setFillAmount(0.6f);
    fill.setDepth(1);
    for (int i = 0; i < 5; ++i) {
        const char* icons[] = {"star", "heart", "lock", "check", "play"};
        // Five icons 150 apart, x from -300 to 300.
        sprite(e, root, icons[i], {-300 + i * 150.0f, 520, 0}, 90, 90, {1, 1, 1, 0.9f}, UISpriteType::Simple).setDepth(2);
    }
    label(e, root, "Tap the materials to craft a weapon!", {0, 400, 0}, 44, Color::white());
    label(e, root, "Merge two to see what they make.", {0, 340, 0}, 40, {1, 1, 1, 0.8f});
    sprite(e, root, "shadow", {0, -700, 0}, 820, 260, {0, 0, 0, 0.3f});
    sprite(e, root, "button", {-200, -700, 0}, 340, 150, {0.25f, 0.55f, 1, 1}).setDepth(2);
    sprite(e, root, "button", {200, -700, 0}, 340, 150, {1, 0.4f, 0.3f, 1}).setDepth(2);
    label(e, root, "PLAY", {-200, -690, 0}, 60, Color::white()).setDepth(6);
    label(e, root, "RESTART", {200, -690, 0}, 52, Color::white()).setDepth(6);
}

// Everything both benchmarks need, built once. When the window or the renderer can't be made, the
// constructor returns early with ok still false and the reason in error; the later pointers are
// then null, so check ok before calling frame().
struct Rig {
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Window> window;
    std::unique_ptr<GlRenderer> renderer;
    bool ok = false;
    std::string error;

    Rig() {
        Log::setMinimumLevel(LogLevel::Error);  // missing textures are expected here
        engine = std::make_unique<Engine>();
        WindowSettings s;
        // With vsync on, swapBuffers would wait for the display and cap the measured frame rate.
        s.vsync = false;
        window = Window::open(s, &error);
        if (!window) return;
        // frame() takes its size from engine->screen(), so the screen has to be set from the
        // window before anything is rendered.
        window->syncScreen(*engine);
        renderer = GlRenderer::create("assets", &error);
        if (!renderer) return;
        buildScene(*engine);
        buildUi(*engine);
        // 240 steps are 4 simulated seconds, longer than the 2.5 s a particle lives, so births and
        // deaths are in balance when measuring starts.
        for (int i = 0; i < 240; ++i) engine->step(1.0f / 60);  // particles fill up to 2,000
        ok = true;
    }
    // The renderer goes first, while the window and its GL context still exist. Without these
    // resets the members would be destroyed in reverse order of declaration, which puts the window
    // before the engine.
    ~Rig() {
        renderer.reset();
        engine.reset();
        window.reset();
    }
    // Builds and submits one frame; its stats say what it cost.
    FrameStats frame() {
        // Neither steps the engine nor swaps buffers; the caller decides on both.
        const int w = engine->screen().width(), h = engine->screen().height();
        renderer->render(*engine, w, h);
        return renderer->stats();
    }
};

// Built when the first benchmark asks for it, then shared. The library may call a benchmark
// function several times to find its iteration count, and a failed setup is not tried again.
Rig& rig() {
    static Rig r;
    return r;
}

// The engine is not stepped in the loop, so every iteration draws the same scene state. The *_ms
// counters average the renderer's own timings, while draw calls, instances and triangles come from
// the last frame.
void BM_BuildAndSubmitFrame(benchmark::State& state) {
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError(("no window: " + r.error).c_str());
        return;
    }
    double cpu = 0, scene = 0, ui = 0, build = 0;
    long long allocations = 0;
    FrameStats last;
    for (auto _ : state) {
        long long before = bench::allocationCount();
        last = r.frame();
        allocations += bench::allocationCount() - before;
        cpu += last.cpuMilliseconds;
        scene += last.sceneMilliseconds;
        ui += last.uiMilliseconds;
        build += last.buildMilliseconds;
        state.PauseTiming();
        // Waiting here also empties the GL queue, so one iteration's backlog does not slow the
        // submission of the next.
        glFinish();  // the GPU's share is not part of this measure
        r.window->swapBuffers();
        state.ResumeTiming();
    }
    state.counters["draw_calls"] = last.drawCalls;
    state.counters["instances"] = double(last.instances);
    state.counters["triangles"] = double(last.triangles);
    state.counters["cpu_ms"] = cpu / double(state.iterations());
    state.counters["scene_ms"] = scene / double(state.iterations());
    state.counters["ui_ms"] = ui / double(state.iterations());
    state.counters["scene_build_ms"] = build / double(state.iterations());
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_BuildAndSubmitFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole frame: events, simulation, rendering and swap. The step is a fixed 1/60 s however long
// the frame really took, so the simulated work does not depend on the machine's speed.
void BM_FullFrame(benchmark::State& state) {
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError(("no window: " + r.error).c_str());
        return;
    }
    for (auto _ : state) {
        r.window->pollEvents(*r.engine);
        r.engine->step(1.0f / 60);
        r.frame();
        r.window->swapBuffers();
        // Inside the timed part here, so the rendering work counts towards fps.
        glFinish();
    }
    // kIsRate divides by the elapsed time: 300 iterations in 3 s report 100.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["width"] = r.engine->screen().width();
    state.counters["height"] = r.engine->screen().height();
    if (const char* shot = std::getenv("CS_RENDER_SCREENSHOT"); shot && *shot) {
        // Drawn again because the back buffer's content is undefined after a swap; it must be read
        // before the next one. This runs after the loop and is not timed.
        r.frame();
        Image img = readFramebuffer(r.window->drawableWidth(), r.window->drawableHeight());
        std::string error;
        if (!writePng(shot, img, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();  // fps is wall-clock

}  // namespace

BENCHMARK_MAIN();
