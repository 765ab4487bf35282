// The first-person view stays clear: a crate the player walks into, or one right in front of the
// eyes, and a tentacle risen close by are hidden while they would fill the screen and shown again
// once they no longer do; what is farther away, and the enemies, always show.
#include "gameplay/player/view_clearance.h"

#include <gtest/gtest.h>

#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "tests/gameplay/weapons_fixture.h"

using namespace testing_world;

namespace {

struct Clearance : ::testing::Test {
    WeaponWorld f;
    Player::ViewClearance* clearance = nullptr;
    anvil::Transform* eye = nullptr;

    void SetUp() override {
        ASSERT_EQ(f.SetUp("Firestorm"), "");
        anvil::Camera* camera = anvil::Camera::main();
        ASSERT_NE(camera, nullptr);
        eye = &camera->transform();
        clearance = camera->getComponent<Player::ViewClearance>();
        ASSERT_NE(clearance, nullptr) << "the player's camera keeps its view clear";
    }
    // A template `aDistance` ahead of the eyes along the ground and `aSide` to the right, on the
    // ground or, with `aAtEyeHeight`, in the air at the height of the eyes.
    anvil::GameObject& Put(const std::string& aTemplate, float aDistance, float aSide = 0,
                           bool aAtEyeHeight = false) {
        anvil::ContentErrors errors;
        auto prefab = f.world.db.loadTemplate(aTemplate, errors);
        EXPECT_TRUE(prefab) << aTemplate;
        anvil::Vec3 ahead = eye->forward();
        ahead.y = 0;
        ahead = glm::normalize(ahead);
        const anvil::Vec3 side = glm::normalize(glm::cross(anvil::Vec3(0, 1, 0), ahead));
        anvil::Vec3 at = eye->position() + ahead * aDistance + side * aSide;
        at.y = aAtEyeHeight ? eye->position().y : 0.0f;
        return f.world.engine.instantiate(*prefab, at, anvil::Quat(1, 0, 0, 0));
    }
    // Whether every renderer of the object is hidden (true) or every one shows (false); fails on a mix.
    bool Hidden(anvil::GameObject& aObject) {
        int hidden = 0, shown = 0;
        for (anvil::Renderer* r : aObject.getComponentsInChildren<anvil::Renderer>())
            (r->visible() ? shown : hidden) += 1;
        EXPECT_TRUE(hidden == 0 || shown == 0)
            << aObject.name() << ": " << hidden << " hidden, " << shown << " shown";
        EXPECT_GT(hidden + shown, 0);
        return hidden > 0;
    }
};

TEST_F(Clearance, ACrateThatWouldFillTheViewIsHiddenWhileItDoes) {
    struct Row {
        const char* name;
        float distance;
        bool atEyeHeight, hidden;
    } rows[] = {
        {"the eyes inside it", 0.0f, true, true},
        {"right ahead", 1.2f, false, true},
        {"a few steps ahead", 6.0f, false, false},
        {"close but behind", -1.5f, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        anvil::GameObject& crate = Put("templates/Props/Crate", row.distance, 0.0f, row.atEyeHeight);
        f.world.frames(2);
        EXPECT_EQ(Hidden(crate), row.hidden);
        f.world.engine.destroy(crate);
        f.world.frames(2);
        EXPECT_EQ(clearance->HiddenCount(), 0u) << "nothing is kept of a crate that is gone";
    }
}

TEST_F(Clearance, WhatIsHiddenShowsAgainOnceItIsOutOfTheWayAndEnemiesAlwaysShow) {
    anvil::GameObject& crate = Put("templates/Props/Crate", 1.2f);
    Enemy::Enemy* enemy = f.Place("Grunt", 1.4f, 0.6f);
    ASSERT_NE(enemy, nullptr);
    f.world.frames(2);
    EXPECT_TRUE(Hidden(crate));
    EXPECT_FALSE(Hidden(enemy->gameObject())) << "an enemy in the face is the point of the game";
    // The camera turns away: the crate is off screen and shows again.
    anvil::Transform& rig = *eye->parent();
    rig.setRotation(rig.rotation() * glm::angleAxis(glm::radians(180.0f), anvil::Vec3(0, 1, 0)));
    f.world.frames(2);
    EXPECT_FALSE(Hidden(crate));
    EXPECT_EQ(clearance->HiddenCount(), 0u);
}

TEST_F(Clearance, ATentacleRisenRightAheadIsHidden) {
    anvil::GameObject& near = Put("templates/Weapons/Kraken/StormTentacle", 1.0f);
    anvil::GameObject& far = Put("templates/Weapons/Kraken/StormTentacle", 8.0f, 1.0f);
    f.world.seconds(0.5);
    EXPECT_TRUE(Hidden(near));
    EXPECT_FALSE(Hidden(far));
}

}  // namespace
