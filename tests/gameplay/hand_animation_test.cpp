// The player rig's right hand from its template: the weapon sits in the hand's grip, a throw
// swings the arm's bones (and the weapon with them) away from the rest pose and back, a Firestorm
// shot kicks the hand, and holding a beam pushes the arm out into a held pose until it is let go.
#include "gameplay/player/hand_animation.h"

#include <gtest/gtest.h>

#include "crafting/created_weapon.h"
#include "engine/anim/animator.h"
#include "engine/core/transform.h"
#include "gameplay/weapons/base_weapon.h"
#include "tests/world/game_world.h"

using namespace testing_world;

namespace {

anvil::Transform* find(anvil::Transform& root, std::string_view name) {
    if (root.gameObject().name() == name) return &root;
    for (std::size_t i = 0; i < root.childCount(); ++i)
        if (anvil::Transform* t = find(root.child(i), name)) return t;
    return nullptr;
}

struct Hand : ::testing::Test {
    LevelWorld world;
    anvil::GameObject* rig = nullptr;
    Player::HandAnimation* hand = nullptr;
    anvil::Transform* shoulder = nullptr;
    anvil::Transform* wrist = nullptr;
    anvil::GameObject* weapon = nullptr;
    anvil::Quat shoulderRest, wristRest;
    anvil::Vec3 weaponRest;

    void SetUp() override {
        anvil::ContentErrors errors;
        auto rigTemplate = world.db.loadTemplate("templates/Player/PlayerRig", errors);
        ASSERT_TRUE(rigTemplate) << anvil::joinErrors(errors);
        rig = &world.engine.instantiate(*rigTemplate);
        world.frames(2);
        hand = rig->getComponent<Player::HandAnimation>();
        ASSERT_NE(hand, nullptr);
        shoulder = find(rig->transform(), "UpperArm.R");
        wrist = find(rig->transform(), "LowerArm.R");
        ASSERT_TRUE(shoulder && wrist) << "the hand has arm bones";
        auto* receiver = world.engine.findObjectOfType<Korvel::FpsEngine::ECS::WeaponReceiver>();
        ASSERT_NE(receiver, nullptr);
        weapon = receiver->SpawnedWeapon();
        ASSERT_NE(weapon, nullptr) << "the stored Firestorm is in the hand";
        shoulderRest = shoulder->localRotation();
        wristRest = wrist->localRotation();
        weaponRest = weapon->transform().position();
    }
    float shoulderTurn() const { return anvil::math::angle(shoulderRest, shoulder->localRotation()); }
    float wristTurn() const { return anvil::math::angle(wristRest, wrist->localRotation()); }
    float weaponMoved() const { return glm::distance(weaponRest, weapon->transform().position()); }
};

}  // namespace

TEST_F(Hand, TheWeaponIsHeldByTheArmBonesTheAnimatorPoses) {
    auto* animator = hand->_rightHandAnimator.get();
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->boundBoneCount(), 2);
    EXPECT_EQ(weapon->parentObject()->name(), "Grip");
    bool underWrist = false;
    for (anvil::Transform* t = &weapon->transform(); t; t = t->parent()) underWrist |= t == wrist;
    EXPECT_TRUE(underWrist) << "the weapon moves with the hand";
    EXPECT_TRUE(animator->validate().empty());
}

TEST_F(Hand, AThrowSwingsTheArmBackThenForwardAndSettlesAtRest) {
    hand->PlayAttackWithProjectileAnimation();
    world.seconds(0.35);  // cocked back
    EXPECT_GT(wristTurn(), 20);
    EXPECT_GT(shoulderTurn(), 15);
    EXPECT_GT(weaponMoved(), 0.05f) << "the weapon goes with the hand";
    const anvil::Vec3 cocked = weapon->transform().position();
    world.seconds(0.25);  // snapped forward, as the shot leaves
    EXPECT_GT(glm::distance(cocked, weapon->transform().position()), 0.05f);
    EXPECT_GT(wristTurn(), 5);
    world.seconds(0.6);  // the throw is over
    EXPECT_LT(wristTurn(), 3);
    EXPECT_LT(shoulderTurn(), 3);
    EXPECT_LT(weaponMoved(), 0.02f);

    // Shot after shot, each press throws again.
    hand->PlayAttackWithProjectileAnimation();
    world.seconds(0.35);
    EXPECT_GT(wristTurn(), 20);
}

TEST_F(Hand, AFirestormShotKicksTheHandAndItSettles) {
    auto* firestorm = weapon->getComponent<Weapons::Base::BaseWeapon>();
    ASSERT_NE(firestorm, nullptr);
    firestorm->StartShooting();
    ASSERT_NE(firestorm->LastProjectile(), nullptr) << "the shot left";
    world.seconds(0.08);
    EXPECT_GT(wristTurn(), 10) << "the muzzle kicks up";
    world.seconds(0.1);
    firestorm->StartShooting();  // a quick second shot kicks again from where the hand is
    world.seconds(0.08);
    EXPECT_GT(wristTurn(), 10);
    world.seconds(0.6);
    EXPECT_LT(wristTurn(), 3);
    EXPECT_LT(weaponMoved(), 0.02f);
}

TEST_F(Hand, HoldingABeamHoldsTheArmOutUntilItIsLetGo) {
    hand->PlayAttackWithBeamAnimation();
    world.seconds(0.3);
    EXPECT_GT(shoulderTurn(), 8);
    EXPECT_GT(wristTurn(), 8);
    world.seconds(1.5);
    EXPECT_GT(shoulderTurn(), 8) << "the pose holds for as long as the beam";
    // Towards the middle of the view: the hand rests right of the centre line.
    const anvil::Transform& camera = *find(rig->transform(), "Main Camera");
    const float restRight = glm::dot(weaponRest - camera.position(), camera.right());
    const float heldRight = glm::dot(weapon->transform().position() - camera.position(), camera.right());
    EXPECT_LT(heldRight, restRight - 0.03f);
    hand->StopAttackWithBeamAnimation();
    world.seconds(0.5);
    EXPECT_LT(shoulderTurn(), 3);
    EXPECT_LT(wristTurn(), 3);
}
