// The RenderWorld lists exactly the enabled renderers, lights and cameras of active objects, and
// the main camera it picks is what the engine's taps and world-to-screen read.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/anim/particle_system.h"
#include "engine/render/blob_shadow.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/particle_renderer.h"
#include "engine/render/render_world.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_mesh.h"

using namespace anvil;

namespace {
// Compares addresses, so the item itself must be in the list; another component with equal
// settings does not count.
template <class T>
bool listed(const std::vector<T*>& list, const T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}
}  // namespace

TEST(RenderWorld, ListsFollowEnableActivationAndDestruction) {
    Engine engine;
    RenderWorld& world = RenderWorld::of(engine);
    auto& root = engine.createObject("Root");
    auto& a = root.addComponent<MeshRenderer>();
    // B hangs under Root so that switching the parent off can be seen to reach a child's renderer,
    // while C stays independent.
    auto& b = engine.createObject("B", &root.transform()).addComponent<MeshRenderer>();
    auto& c = engine.createObject("C").addComponent<MeshRenderer>();
    auto& line = engine.createObject("Line").addComponent<LineRenderer>();
    auto& text = engine.createObject("Text").addComponent<TextMesh>();
    auto& sprite = engine.createObject("Sprite").addComponent<SpriteRenderer>();
    auto& skinned = engine.createObject("Body").addComponent<SkinnedMeshRenderer>();
    EXPECT_EQ(world.meshRenderers().size(), 3u);
    EXPECT_TRUE(listed(world.lineRenderers(), &line));
    EXPECT_TRUE(listed(world.texts(), &text));
    EXPECT_TRUE(listed(world.spriteRenderers(), &sprite));
    EXPECT_TRUE(listed(world.skinnedMeshRenderers(), &skinned));
    // The total covers all the kinds: three mesh renderers plus one each of line, text, sprite and
    // skinned mesh.
    EXPECT_EQ(world.rendererCount(), 7u);

    std::uint64_t v = world.version();
    a.setEnabled(false);  // the first entry leaves: the last one moves into its place
    EXPECT_GT(world.version(), v);
    EXPECT_FALSE(listed(world.meshRenderers(), &a));
    EXPECT_TRUE(listed(world.meshRenderers(), &b));
    EXPECT_TRUE(listed(world.meshRenderers(), &c));

    root.setActive(false);  // takes the child's renderer out too
    // The renderer on Root was already disabled and B goes with its parent, which leaves C alone.
    EXPECT_EQ(world.meshRenderers(), std::vector<MeshRenderer*>{&c});
    root.setActive(true);
    // Reactivating Root brings back B but not this renderer, whose own switch is still off. Being
    // listed needs both an active object and an enabled component.
    a.setEnabled(true);
    EXPECT_EQ(world.meshRenderers().size(), 3u);

    // The moved entries kept correct places: removing each in turn leaves no stale pointer.
    b.setEnabled(false);
    c.setEnabled(false);
    EXPECT_EQ(world.meshRenderers(), std::vector<MeshRenderer*>{&a});

    engine.destroy(root);
    EXPECT_TRUE(listed(world.meshRenderers(), &a));  // destruction lands at the end of the frame
    engine.step(1 / 60.0f);
    EXPECT_TRUE(world.meshRenderers().empty());
    // Here the entry that leaves is also the last one, so the swap-and-shrink removal has nothing
    // to move into its place.
    line.setEnabled(false);
    EXPECT_TRUE(world.lineRenderers().empty());
}

TEST(RenderWorld, TemplatesAreNotDrawnButTheirInstancesAre) {
    Engine engine;
    RenderWorld& world = RenderWorld::of(engine);
    // The template is constructed directly and not through the engine, so its components belong to
    // no engine and register nowhere.
    GameObject prefab("Coin");
    prefab.addComponent<MeshRenderer>(meshes::builtin("Cylinder"));
    prefab.createChild("Shine").addComponent<Light>();
    EXPECT_EQ(world.rendererCount(), 0u);

    GameObject& one = engine.instantiate(prefab);
    engine.instantiate(prefab);
    EXPECT_EQ(world.meshRenderers().size(), 2u);
    // Two lights for two instances shows that the copies bring their children along, and that the
    // template's own light is not counted.
    EXPECT_EQ(world.lights().size(), 2u);
    EXPECT_TRUE(listed(world.meshRenderers(), one.getComponent<MeshRenderer>()));
    // Instances point at the same mesh object as the template, so instantiating does not duplicate
    // geometry.
    EXPECT_EQ(world.meshRenderers()[0]->mesh(), meshes::builtin("Cylinder"));
}

TEST(RenderWorld, BindingChangesMoveTheVersionButPerFrameStateDoesNot) {
    Engine engine;
    RenderWorld& world = RenderWorld::of(engine);
    auto& r = engine.createObject("A").addComponent<MeshRenderer>();
    std::uint64_t v = world.version();
    // Visibility and position may change every frame. If they moved the version, anything rebuilt
    // on a version change would be rebuilt each frame.
    r.setVisible(false);
    r.transform().setPosition({1, 2, 3});
    EXPECT_EQ(world.version(), v);
    r.setMesh(meshes::builtin("Box"));
    EXPECT_GT(world.version(), v);
    v = world.version();
    r.setSharedMaterial(std::make_shared<Material>());
    EXPECT_GT(world.version(), v);
    v = world.version();
    r.material();  // a new own copy is a new binding
    EXPECT_GT(world.version(), v);
    v = world.version();
    // The renderer has its own copy by now, so this call returns it without changing the slot. A
    // reader that caches parameters has to watch the material's version as well as the registry's.
    r.material()->setFloat("_Scale", 2);  // an edit is the material's own version
    EXPECT_EQ(world.version(), v);
}

TEST(RenderWorld, ShuttingDownWithLiveRenderersIsClean) {
    auto engine = std::make_unique<Engine>();
    RenderWorld::of(*engine);
    engine->createObject("A").addComponent<MeshRenderer>();
    engine->createObject("Cam").addComponent<Camera>().setMain(true);
    engine->createObject("Sun").addComponent<Light>();
    // The engine goes away while its renderer, camera and light are still enabled, so they leave
    // the registry during teardown. The registry has to stay usable until the last of them has
    // gone.
    engine.reset();
    // A new engine starts with an empty registry and no main camera.
    Engine next;
    CameraView view;
    EXPECT_FALSE(next.mainCameraView(view));
    EXPECT_EQ(RenderWorld::of(next).rendererCount(), 0u);
    // Camera::main() takes no engine, so a pointer kept from the destroyed one would show up here.
    EXPECT_EQ(Camera::main(), nullptr);
}

TEST(MainCamera, SuppliesTheEngineViewAndHandsOverWhenItGoes) {
    Engine engine;
    engine.screen().setSize(400, 800);
    CameraView view;
    EXPECT_FALSE(engine.mainCameraView(view));

    auto& first = engine.createObject("First").addComponent<Camera>();
    EXPECT_FALSE(engine.mainCameraView(view));  // not marked main
    first.setMain(true);
    first.setFieldOfView(40);
    first.transform().setPosition({0, 5, -10});
    ASSERT_TRUE(engine.mainCameraView(view));
    EXPECT_EQ(view.position, Vec3(0, 5, -10));
    EXPECT_EQ(view.fieldOfView, 40);
    EXPECT_EQ(view.screenSize, Vec2(400, 800));
    EXPECT_EQ(Camera::main(), &first);

    // A second main camera waits its turn, by the order of enabling.
    GameObject& secondObject = engine.createObject("Second");
    // The tag alone marks the camera as main, with no call to setMain. It is set before the
    // component is added, so the camera is already main when it is first enabled.
    secondObject.setTag("MainCamera");
    auto& second = secondObject.addComponent<Camera>();
    EXPECT_TRUE(second.isMain());
    EXPECT_EQ(RenderWorld::of(engine).mainCamera(), &first);

    // The queue of main cameras starts as First, Second. Switching First off leaves Second, and
    // switching it on again puts it at the back, so Second keeps the role until it is disabled
    // itself.
    first.gameObject().setActive(false);
    EXPECT_EQ(Camera::main(), &second);
    first.gameObject().setActive(true);  // re-enabled: now it is the later one
    EXPECT_EQ(Camera::main(), &second);
    second.setEnabled(false);
    EXPECT_EQ(Camera::main(), &first);
    first.setMain(false);
    // Second is still disabled and First has just given up the mark, so there is no camera to
    // supply a view.
    EXPECT_FALSE(engine.mainCameraView(view));
}

TEST(MainCamera, ScreenPointsRoundTripThroughTheEngineView) {
    Engine engine;
    engine.screen().setSize(414, 896);
    auto& cam = engine.createObject("Camera").addComponent<Camera>();
    cam.setMain(true);
    cam.transform().setPosition({0, 2, -5});
    Vec3 target(1, 1, 3);
    Vec3 screen = cam.worldToScreenPoint(target);
    // The unrotated camera looks along +Z, and the target is 8 units ahead of it. A positive z
    // marks a point in front, so callers should check the sign before they use x and y.
    EXPECT_GT(screen.z, 0);
    Ray ray = cam.screenPointToRay({screen.x, screen.y});
    // The direction is measured from the ray's own origin and not from the camera position, so the
    // check holds wherever along the line the ray starts. Two unit vectors with a dot product of 1
    // point the same way.
    Vec3 toTarget = glm::normalize(target - ray.origin);
    EXPECT_NEAR(glm::dot(toTarget, ray.direction), 1.0f, 1e-4f);
    // The centre of the screen looks straight ahead.
    Ray centre = cam.screenPointToRay({207, 448});
    // Half of 414 by 896 is (207, 448), and for a camera without rotation straight ahead is +Z.
    EXPECT_NEAR(centre.direction.z, 1.0f, 1e-5f);
}

TEST(CameraSettings, OutOfRangeValuesAreRefused) {
    Camera cam;
    ScopedLogCapture log;
    // Refused values are dropped, not clamped: the field of view must lie strictly between 0 and
    // 180, near must not be negative or pass the far plane at 1000, and far must not come closer
    // than near at 0.3. Each refusal logs one warning, and the defaults below survive all five.
    cam.setFieldOfView(0);
    cam.setFieldOfView(180);
    cam.setNearClip(-1);
    cam.setNearClip(5000);
    cam.setFarClip(0.1f);
    EXPECT_EQ(log->count(LogLevel::Warning), 5u);
    EXPECT_EQ(cam.fieldOfView(), 60);
    EXPECT_EQ(cam.nearClip(), 0.3f);
    EXPECT_EQ(cam.farClip(), 1000);
    EXPECT_TRUE(cam.drawsLayer(0) && cam.drawsLayer(31));
    cam.setCullingMask(1u << 5);
    EXPECT_TRUE(cam.drawsLayer(5));
    // The mask has 32 bits, so layers 32 and -1 lie outside it. Shifting a 32-bit value by such an
    // amount is undefined in C++, so the range has to be tested before the shift.
    EXPECT_FALSE(cam.drawsLayer(0) || cam.drawsLayer(32) || cam.drawsLayer(-1));
}

TEST(Lights, ListedWhileEnabledAndShineAlongTheirForward) {
    Engine engine;
    RenderWorld& world = RenderWorld::of(engine);
    auto& sun = engine.createObject("Sun").addComponent<Light>();
    sun.transform().setEulerAngles({90, 0, 0});
    EXPECT_EQ(world.lights(), std::vector<Light*>{&sun});
    Vec3 d = sun.direction();
    // The light shines along its object's forward axis, and a pitch of 90 degrees turns +Z into
    // -Y.
    EXPECT_NEAR(d.y, -1.0f, 1e-5f);  // pitched down 90 degrees: straight down
    sun.setEnabled(false);
    EXPECT_TRUE(world.lights().empty());
}

TEST(BlobShadows, ListedInTheirOwnEngineWhileEnabledAndActive) {
    Engine engine, other;
    RenderWorld& world = RenderWorld::of(engine);
    auto& a = engine.createObject("A").addComponent<BlobShadow>();
    auto& b = engine.createObject("B").addComponent<BlobShadow>();
    auto& c = engine.createObject("C").addComponent<BlobShadow>();
    // A second engine alive at the same time shows that the lists belong to each engine and are
    // not global.
    auto& elsewhere = other.createObject("Far").addComponent<BlobShadow>();
    EXPECT_EQ(world.blobShadows().size(), 3u);
    EXPECT_EQ(RenderWorld::of(other).blobShadows(), std::vector<BlobShadow*>{&elsewhere});
    EXPECT_EQ(world.rendererCount(), 0u);  // a shadow is not a renderer

    std::uint64_t v = world.version();
    a.setEnabled(false);  // the last entry moves into the first place and keeps its index right
    EXPECT_GT(world.version(), v);
    // Removing A from [A, B, C] gives [C, B]. C now has to know that it sits at index 0, because
    // with its old index of 2 this removal would miss the list or hit the wrong entry.
    c.setEnabled(false);
    EXPECT_EQ(world.blobShadows(), std::vector<BlobShadow*>{&b});
    b.gameObject().setActive(false);
    EXPECT_TRUE(world.blobShadows().empty());
    b.gameObject().setActive(true);
    a.setEnabled(true);
    EXPECT_EQ(world.blobShadows().size(), 2u);

    // A template's shadow is not drawn; its instances' are, each on its own.
    GameObject prefab("Rock");
    prefab.addComponent<BlobShadow>().setRadius(2);
    GameObject& rock = engine.instantiate(prefab);
    // A and B were listed, and the new instance makes three; the template's shadow would have made
    // four.
    EXPECT_EQ(world.blobShadows().size(), 3u);
    EXPECT_TRUE(listed(world.blobShadows(), rock.getComponent<BlobShadow>()));
    EXPECT_FALSE(listed(world.blobShadows(), prefab.getComponent<BlobShadow>()));

    // After the step B and the instance remain, so destroying an object takes its shadow out
    // without an explicit disable.
    engine.destroy(a.gameObject());
    engine.step(1 / 60.0f);
    EXPECT_EQ(world.blobShadows().size(), 2u);
    EXPECT_TRUE(listed(world.blobShadows(), &b));
}

// Scene activation runs inside a module slot; the first renderer enabled there adds the registry
// to the engine while the engine walks its modules.
TEST(RenderWorld, FirstRendererMayAppearInsideAModuleSlot) {
    struct Spawner : Module {
        int frames = 0;
        void onSceneLoading(Engine& e) override {
            // Spawning happens on the first call alone, so the count stays at 8 however many steps
            // follow. The later step runs with the registry already among the modules.
            if (frames++ == 0)
                for (int i = 0; i < 8; ++i) e.createObject("Loaded").addComponent<MeshRenderer>(meshes::builtin("Box"));
        }
    };
    struct Filler : Module {};
    Engine engine;
    engine.addModule<Spawner>();
    // The list may reallocate when the registry is added during the walk. A loop that kept an
    // iterator or a reference into it would then read freed memory, so the walk has to survive
    // growth.
    engine.addModule<Filler>();  // a full module list walked past the spawner, so adding one moves it
    engine.step(1 / 60.0f);
    engine.step(1 / 60.0f);
    // find does not create a registry, unlike of, so a non-null result proves that the renderers
    // added it themselves.
    RenderWorld* world = RenderWorld::find(engine);
    ASSERT_TRUE(world);
    EXPECT_EQ(world->meshRenderers().size(), 8u);
}

TEST(RenderWorld, ParticleSystemsAreListedWithOrWithoutARenderer) {
    Engine engine;
    RenderWorld& world = RenderWorld::of(engine);
    EXPECT_TRUE(world.particleSystems().empty());
    GameObject& sparks = engine.createObject("Sparks");
    auto& withRenderer = sparks.addComponent<ParticleSystem>();
    auto& pr = sparks.addComponent<ParticleRenderer>();
    auto& bare = engine.createObject("Smoke").addComponent<ParticleSystem>();
    // The renderer finds the particle system on its own object. It is added second here, so the
    // system already exists when it looks.
    EXPECT_EQ(pr.system(), &withRenderer);
    EXPECT_EQ(world.particleRenderers(), std::vector<ParticleRenderer*>{&pr});
    EXPECT_TRUE(listed(world.particleSystems(), &withRenderer));
    EXPECT_TRUE(listed(world.particleSystems(), &bare));
    // Particle systems follow their own enabled switch, since this one has no renderer that could
    // take it out of the list.
    bare.setEnabled(false);
    EXPECT_FALSE(listed(world.particleSystems(), &bare));
    // A renderer on an object without a particle system reports null, so drawing code must check
    // before using it.
    EXPECT_EQ(engine.createObject("Lonely").addComponent<ParticleRenderer>().system(), nullptr);
}
