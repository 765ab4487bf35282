// The main camera component is what turns a press on the screen into a tap on a collider.
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/render/camera.h"

using namespace anvil;

namespace {
class TapCounter : public Component {
    ANVIL_COMPONENT(TapCounter)
public:
    int taps = 0;

protected:
    void onTapped() override { ++taps; }
};
}  // namespace

TEST(MainCameraTaps, APressOnAnObjectSeenByTheMainCameraTapsIt) {
    Engine engine;
    PhysicsWorld::of(engine);
    engine.screen().setSize(414, 896);
    GameObject& camObject = engine.createObject("Main Camera");
    camObject.setTag("MainCamera");
    auto& cam = camObject.addComponent<Camera>();
    cam.transform().setPosition({0, 6, -8});
    cam.transform().lookAt(Vec3(2, 0, 4));

    GameObject& crate = engine.createObject("Crate");
    crate.transform().setPosition({2, 0, 4});
    crate.addComponent<BoxCollider>();
    auto& counter = crate.addComponent<TapCounter>();

    Vec3 onScreen = cam.worldToScreenPoint(crate.transform().position());
    ASSERT_GT(onScreen.z, 0);
    engine.input().pointerDown(0, {onScreen.x, onScreen.y});
    engine.step(0.02f);
    EXPECT_EQ(counter.taps, 1);
    engine.input().pointerUp(0, {onScreen.x, onScreen.y});
    engine.step(0.02f);

    // Turned away, the same press hits nothing; with no main camera there are no taps at all.
    cam.transform().lookAt(Vec3(-20, 0, 4));
    engine.input().pointerDown(0, {onScreen.x, onScreen.y});
    engine.step(0.02f);
    engine.input().pointerUp(0, {onScreen.x, onScreen.y});
    engine.step(0.02f);
    EXPECT_EQ(counter.taps, 1);
    cam.transform().lookAt(Vec3(2, 0, 4));
    cam.setEnabled(false);
    engine.input().pointerDown(0, {onScreen.x, onScreen.y});
    engine.step(0.02f);
    EXPECT_EQ(counter.taps, 1);
}
