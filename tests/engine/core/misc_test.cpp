// Tests of the core's smaller pieces: log, layers, random, curves and math.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/camera_math.h"
#include "engine/core/engine.h"
#include "engine/core/event.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/random.h"

using namespace anvil;

// Checks pieces that mostly need no running scene: camera mapping, random numbers, events, log
// capture, screen size, layers, and a frame that survives a throwing hook. The camera is tested by
// round trips, from screen to world and back, with the projection matrix as an independent check.
// Random and Layers are used through static calls, so their state outlives a test: one test seeds
// the generator first, the other resets the layer names at its end. Log output is read through a
// scoped capture that must exist before the code that logs.
TEST(Camera, ScreenRayAndViewportPointAreInverse) {
    CameraView cam;
    cam.position = {1, 5, -10};
    cam.rotation = math::fromEuler({20, 10, 0});
    cam.screenSize = {414, 896};
    for (Vec2 s : {Vec2(0, 0), Vec2(207, 448), Vec2(414, 896), Vec2(50, 800)}) {
        Ray r = cam.screenPointToRay(s);
        Vec3 world = r.point(7.0f);
        Vec3 back = cam.worldToScreenPoint(world);
        EXPECT_NEAR(back.x, s.x, 1e-2f);
        EXPECT_NEAR(back.y, s.y, 1e-2f);
        // A positive depth means the point is in front of the camera; a mirrored point behind it
        // could otherwise match in x and y.
        EXPECT_GT(back.z, 0);
    }
    // The centre of the screen looks along the camera's forward.
    Ray c = cam.viewportPointToRay({0.5f, 0.5f});
    Vec3 f = cam.rotation * Vec3(0, 0, 1);
    EXPECT_NEAR(glm::dot(c.direction, f), 1.0f, 1e-5f);
    // The third number is depth: the point comes back with 12 as its z.
    Vec3 w = cam.viewportToWorldPoint({0.25f, 0.75f, 12});
    Vec3 v = cam.worldToViewportPoint(w);
    EXPECT_NEAR(v.x, 0.25f, 1e-4f);
    EXPECT_NEAR(v.y, 0.75f, 1e-4f);
    EXPECT_NEAR(v.z, 12, 1e-3f);
    // The projection matrix agrees with the viewport mapping.
    Vec4 clip = cam.viewProjection() * Vec4(w, 1);
    // Dividing by w gives -1 to 1, and adding 1 and halving gives 0 to 1, so viewport x 0.25
    // corresponds to -0.5.
    EXPECT_NEAR((clip.x / clip.w + 1) / 2, 0.25f, 1e-4f);

    // The same round trips for an orthographic camera (UI and top-down views).
    cam.orthographic = true;
    cam.orthographicSize = 4;
    for (Vec2 s : {Vec2(0, 0), Vec2(207, 448), Vec2(414, 896), Vec2(50, 800)}) {
        Ray r = cam.screenPointToRay(s);
        // Orthographic rays are parallel: each pixel's ray has the camera's forward direction, and
        // only the origin moves.
        EXPECT_NEAR(glm::dot(r.direction, f), 1.0f, 1e-5f);
        Vec3 back = cam.worldToScreenPoint(r.point(3.0f));
        EXPECT_NEAR(back.x, s.x, 1e-2f);
        EXPECT_NEAR(back.y, s.y, 1e-2f);
    }
    Vec3 ow = cam.viewportToWorldPoint({0.25f, 0.75f, 12});
    Vec3 ov = cam.worldToViewportPoint(ow);
    EXPECT_NEAR(ov.x, 0.25f, 1e-4f);
    EXPECT_NEAR(ov.y, 0.75f, 1e-4f);
    EXPECT_NEAR(ov.z, 12, 1e-3f);
    Vec4 oclip = cam.viewProjection() * Vec4(ow, 1);
    EXPECT_NEAR((oclip.y / oclip.w + 1) / 2, 0.75f, 1e-4f);
}

TEST(Random, SeedReplaysAndCoversBothEnds) {
    Random::seed(42);
    std::vector<float> a;
    for (int i = 0; i < 100; ++i) a.push_back(Random::value());
    Random::seed(42);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Random::value(), a[std::size_t(i)]);
    // Start at the opposite ends so that the samples pull them apart.
    float lo = 1, hi = 0;
    for (int i = 0; i < 200000; ++i) {
        float v = Random::value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    // With 200000 even samples about 20 fall below 0.0001, so a miss by chance is very unlikely.
    EXPECT_LT(lo, 1e-4f);
    EXPECT_GT(hi, 1 - 1e-4f);
    for (int i = 0; i < 1000; ++i) {
        // The upper bound is excluded, so only 3, 4 and 5 may come out.
        int r = Random::range(3, 6);
        ASSERT_GE(r, 3);
        ASSERT_LT(r, 6);
    }
    // An empty range returns its lower bound.
    EXPECT_EQ(Random::range(5, 5), 5);
}

TEST(Event, MemberHandlersPairUpAndChangesDuringRaiseAreDeferred) {
    struct Listener {
        int hits = 0;
        Event<int>* ev = nullptr;
        void on(int v) { hits += v; }
        void selfRemove(int) {
            ++hits;
            // Removes the handler while it is being called, which must not disturb the handlers
            // after it.
            ev->remove(this, &Listener::selfRemove);
        }
    };
    Event<int> ev;
    Listener a, b;
    b.ev = &ev;
    ev.add(&a, &Listener::on);
    ev.add(&b, &Listener::selfRemove);
    int lambdaHits = 0;
    auto token = ev.add([&](int) {
        ++lambdaHits;
        ev.add(&a, &Listener::on);  // added during the raise: not called in it
    });
    ev.invoke(2);
    EXPECT_EQ(a.hits, 2);
    EXPECT_EQ(b.hits, 1);
    EXPECT_EQ(lambdaHits, 1);
    ev.remove(token);
    ev.remove(&a, &Listener::on);  // removes one of the two
    // Of on, on and the lambda, one on is left, so a goes from 2 to 2 + 3 = 5; with both it would
    // be 8.
    ev.invoke(3);
    EXPECT_EQ(a.hits, 5);
    EXPECT_EQ(b.hits, 1);
    EXPECT_EQ(ev.count(), 1u);
}

TEST(Log, CaptureAndLevels) {
    ScopedLogCapture cap;
    Log::info("hello");
    Log::assertion(true, "never");
    Log::assertion(false, "broken invariant");
    Log::error("bad");
    EXPECT_TRUE(cap->contains(LogLevel::Info, "hello"));
    EXPECT_TRUE(cap->contains(LogLevel::Assert, "broken invariant"));
    EXPECT_FALSE(cap->contains("never"));
    EXPECT_EQ(cap->count(LogLevel::Error), 1u);
}

TEST(Screen, ResizeNotifies) {
    Engine engine;
    int w = 0, h = 0, calls = 0;
    engine.screen().resized.add([&](int a, int b) {
        w = a;
        h = b;
        ++calls;
    });
    engine.screen().setSize(828, 1792);
    // The same size again must not notify, so calls stays at 1.
    engine.screen().setSize(828, 1792);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(w, 828);
    EXPECT_EQ(h, 1792);
}

TEST(Layers, NamesAndMasks) {
    ScopedLogCapture cap;
    Layers::define(8, "Ragdoll");
    EXPECT_EQ(Layers::nameToLayer("Ragdoll"), 8);
    EXPECT_EQ(Layers::nameToLayer("Nope"), -1);
    // The unknown name adds no bit and logs an error; the result is 1 + 256 = 257.
    EXPECT_EQ(Layers::mask({"Default", "Ragdoll", "Nope"}), (1u << 0) | (1u << 8));
    EXPECT_TRUE(cap->contains(LogLevel::Error, "Nope"));
    Engine engine;
    auto& o = engine.createObject("o");
    o.setLayerByName("Ragdoll");
    EXPECT_EQ(o.layer(), 8);
    // An unknown name leaves the object on its current layer.
    o.setLayerByName("Missing");
    EXPECT_EQ(o.layer(), 8);
    // Layer names are shared by the whole process, so "Ragdoll" must not leak into other tests.
    Layers::reset();
}

TEST(Lifecycle, ThrowingHookIsLoggedAndTheFrameGoesOn) {
    struct Bad : Component {
        ANVIL_COMPONENT(Bad)
    protected:
        void onUpdate() override { throw std::runtime_error("boom"); }
    };
    struct Good : Component {
        ANVIL_COMPONENT(Good)
    public:
        int n = 0;

    protected:
        void onUpdate() override { ++n; }
    };
    ScopedLogCapture cap;
    Engine engine;
    auto& o = engine.createObject("o");
    // Added before Good so that the throw comes ahead of Good's update; n reaching 1 then shows
    // that the rest of the frame still ran.
    o.addComponent<Bad>();
    auto& g = o.addComponent<Good>();
    engine.step(0.01f);
    EXPECT_EQ(g.n, 1);
    EXPECT_TRUE(cap->contains(LogLevel::Error, "boom"));
}
