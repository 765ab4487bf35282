// Particle effects and animators configured in content files, loaded through the real loader
// from a small fixture (tests/engine/anim/content) and used in the world.
#include <gtest/gtest.h>

#include "engine/anim/anim_types.h"
#include "engine/anim/animator.h"
#include "engine/anim/particle_system.h"
#include "engine/content/asset_database.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

using namespace anvil;

namespace {

// Members are destroyed in reverse order, so the registry has to be declared before the database
// that is built on it. The types are registered first, since the database needs them to read
// components from content.
struct Fixture {
    TypeRegistry registry;
    std::unique_ptr<AssetDatabase> db;
    Fixture() {
        registerEngineAnimTypes(registry);
        db = std::make_unique<AssetDatabase>(ANIM_CONTENT_DIR, registry);
    }
};

TEST(AnimContent, EffectAndAnimatorFromATemplate) {
    Fixture f;
    ContentErrors errors;
    auto tpl = f.db->loadTemplate("templates/Effects", errors);
    ASSERT_TRUE(tpl) << joinErrors(errors);

    Engine engine;
    GameObject& sparks = engine.instantiate(*tpl->findChild("Sparks"));
    auto* ps = sparks.getComponent<ParticleSystem>();
    ASSERT_TRUE(ps);
    EXPECT_EQ(ps->settings().shape.shape, ParticleShape::Sphere);
    // Compared exactly: the green channel is 128/255, about 0.502, and not 0.5.
    EXPECT_EQ(ps->settings().startColor.a, Color(1, 128.0f / 255.0f, 0, 1));
    // Can still be asked once the object is destroyed, when sparks and ps are dangling and must
    // not be touched.
    Ref<GameObject> alive(sparks);
    engine.step(0.1f);
    EXPECT_EQ(ps->particleCount(), 12u);
    // Another full second, long enough for the particles to die and the stop action to run.
    for (int i = 0; i < 10; ++i) engine.step(0.1f);
    EXPECT_FALSE(alive.alive());  // one shot, then destroyed by its stop action

    GameObject& hand = engine.instantiate(*tpl->findChild("Hand"));
    auto* anim = hand.getComponent<Animator>();
    ASSERT_TRUE(anim);
    EXPECT_TRUE(anim->validate().empty());
    engine.step(0.05f);
    anim->setTrigger("Attack");
    engine.step(0.05f);
    EXPECT_EQ(anim->currentStateName(), "Attack");
    EXPECT_EQ(anim->boundBoneCount(), 2);
    // 16 steps are 0.8 s, just over the 0.75 s that throw and blend take together.
    for (int i = 0; i < 16; ++i) engine.step(0.05f);  // the 0.6 s throw, then a 0.15 s blend
    EXPECT_EQ(anim->currentStateName(), "Idle");
}

TEST(AnimContent, BadValuesNameTheField) {
    Fixture f;
    ContentErrors errors;
    ScopedLogCapture quiet;
    // One bad value refuses the whole template, and the error text has to give both the value and
    // the field it stands in.
    auto tpl = f.db->loadTemplate("templates/BadEffect", errors);
    EXPECT_FALSE(tpl);
    std::string all = joinErrors(errors);
    EXPECT_NE(all.find("Donut"), std::string::npos) << all;
    EXPECT_NE(all.find("shape"), std::string::npos) << all;
}

TEST(AnimContent, AnAnimatorWithBadNamesReportsThemOnStart) {
    Engine engine;
    auto& obj = engine.createObject("Kraken");
    auto& a = obj.addComponent<Animator>();
    a.setStates({{"Idle", "TentacleIdle", 1, true}});
    // Neither the target state "Attack" nor the parameter "canAttack" exists. Setting the list
    // raises no complaint here; the errors come with the first step, under the object's name, so
    // the capture starts just before it.
    a.setTransitions(
        {{"Idle", "Attack", {{"canAttack", AnimatorConditionMode::If, 0}}, false, 1, 0.1f, false}});
    ScopedLogCapture capture;
    engine.step(0.05f);
    EXPECT_TRUE(capture.sink().contains(LogLevel::Error, "Kraken")) << capture.sink().lines.size();
    EXPECT_TRUE(capture.sink().contains(LogLevel::Error, "canAttack"));
    EXPECT_EQ(a.currentStateName(), "Idle");  // and it goes on
}

}  // namespace
