// Ragdolls: building from a description or a bone hierarchy, pinning, death, muscle lookup.
#include "engine/physics/ragdoll.h"

#include <cmath>
#include <vector>

#include "engine/core/log.h"
#include "physics_fixture.h"

using namespace physics_test;

namespace {
// Stands in for an animator: writes a bone's local rotation every frame.
class BonePoser : public Component {
    ANVIL_COMPONENT(BonePoser)
public:
    Transform* bone = nullptr;
    Vec3 euler{0.0f};

protected:
    void onUpdate() override {
        if (bone) bone->setLocalEulerAngles(euler);
    }
};

const char* const kBones[] = {"Pelvis",     "Spine",      "Head",       "UpperArm.L",
                              "LowerArm.L", "UpperArm.R", "LowerArm.R", "UpperLeg.L",
                              "LowerLeg.L", "UpperLeg.R", "LowerLeg.R"};
}  // namespace

TEST_F(PhysicsTest, HumanoidRagdollHasElevenJointedMusclesOnTheRagdollLayer) {
    GameObject& enemy = object("Enemy", {0, 0, 0});
    auto& rc = enemy.addComponent<RagdollController>();
    ASSERT_TRUE(rc.built());
    ASSERT_EQ(rc.muscleCount(), 11u);
    GameObject* root = rc.muscleRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), "Enemy Ragdoll");
    EXPECT_EQ(root->parentObject(), nullptr);  // the bodies do not ride on the moving character
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(rc.muscleName(i), kBones[i]);
        Rigidbody* rb = rc.muscleRigidbody(i);
        ASSERT_NE(rb, nullptr);
        EXPECT_EQ(rb->gameObject().layerName(), "Ragdoll");
        // Bones are made under the character, muscles start on them.
        Transform* bone = rc.muscleBone(i);
        ASSERT_NE(bone, nullptr);
        EXPECT_TRUE(bone->isChildOf(enemy.transform()));
        EXPECT_LT(glm::length(rb->position() - bone->position()), 1e-4f);
        // A collider finds its muscle, the muscle's body and the controller.
        Collider* col = rb->gameObject().getComponent<Collider>();
        MuscleCollision* mc = MuscleCollision::of(*col);
        ASSERT_NE(mc, nullptr);
        EXPECT_EQ(mc->controller(), &rc);
        EXPECT_EQ(mc->rigidbody(), rb);
        EXPECT_EQ(mc->muscleName(), kBones[i]);
    }
    EXPECT_EQ(rc.pelvis(), rc.findMuscle("Pelvis"));
    EXPECT_NEAR(rc.pelvis()->position().y, 0.95f, 1e-4f);
    EXPECT_EQ(rc.findMuscle("Tail"), nullptr);
    // Destroying the character takes its muscles along.
    engine.destroy(enemy);
    engine.step(0.02f);
    EXPECT_EQ(engine.find("Enemy Ragdoll"), nullptr);
}

TEST_F(PhysicsTest, PinnedRagdollHoldsTheAnimatedPoseAndFollowsTheCharacter) {
    floor();
    GameObject& enemy = object("Enemy", {0, 0, 0});
    auto& rc = enemy.addComponent<RagdollController>();
    steps(100);
    auto maxError = [&] {
        float e = 0;
        for (std::size_t i = 0; i < rc.muscleCount(); ++i)
            e = std::max(e, glm::length(rc.muscleRigidbody(i)->position() - rc.muscleBone(i)->position()));
        return e;
    };
    EXPECT_LT(maxError(), 0.01f);
    EXPECT_NEAR(rc.pelvis()->position().y, 0.95f, 0.01f);
    // The character walks (its root moves); the pinned body goes along.
    for (int i = 0; i < 50; ++i) {
        enemy.transform().setPosition(enemy.transform().position() + Vec3(0, 0, 0.02f));
        engine.step(0.02f);
    }
    EXPECT_NEAR(rc.pelvis()->position().z, 1.0f, 0.03f);
    EXPECT_LT(maxError(), 0.03f);
    // An animated bone (a raised arm) is followed by its muscle.
    auto& poser = enemy.addComponent<BonePoser>();
    poser.bone = rc.muscleBone(3);
    poser.euler = {0, 0, -70};  // within the shoulder's 80 degree swing limit
    steps(30);
    Rigidbody* lower = rc.findMuscle("LowerArm.L");
    EXPECT_NEAR(lower->position().y, 1.47f - 0.3f * std::cos(70 * math::kDeg2Rad), 0.01f);
    EXPECT_LT(maxError(), 0.01f);
}

TEST_F(PhysicsTest, DeadRagdollGoesLimpAndReachesTheFloorWithinTwoSeconds) {
    floor();
    GameObject& enemy = object("Enemy", {0, 0, 0});
    auto& rc = enemy.addComponent<RagdollController>();
    rc.setDeadMuscleWeight(0);
    steps(10);
    // The tentacle's knock-out: a push on one muscle, dead state, pin weight 0.
    rc.findMuscle("Spine")->addForce({0, 0, 3}, ForceMode::VelocityChange);
    rc.setState(RagdollState::Dead);
    rc.setPinWeight(0);
    EXPECT_EQ(rc.muscleWeight(), 0);
    steps(100);
    EXPECT_LT(rc.pelvis()->position().y, 0.3f);
    EXPECT_GT(rc.pelvis()->position().y, 0.0f);  // on the floor, not through it
    // The bones show where the body lies.
    engine.step(0.02f);
    EXPECT_NEAR(rc.muscleBone(0)->position().y, rc.pelvis()->position().y, 0.05f);
    // Joints keep the limbs together.
    float armGap =
        glm::length(rc.findMuscle("LowerArm.R")->position() - rc.findMuscle("UpperArm.R")->position());
    EXPECT_NEAR(armGap, 0.3f, 0.03f);
}

TEST_F(PhysicsTest, AMuscleWeightSetAsPartOfTheDeathIsKept) {
    // A chain blow-up's handler: pin weight 0, muscle weight 0.2, then the dead state. The 0.2 must
    // hold; a muscle weight left from an earlier step gives way to the dead muscle weight.
    struct Case {
        const char* what;
        bool stepBetween;
        float expected;
    };
    const Case cases[] = {{"set in the same step", false, 0.2f}, {"set a step earlier", true, 0.05f}};
    for (const Case& c : cases) {
        GameObject& enemy = object("Enemy", {0, 0, 0});
        auto& rc = enemy.addComponent<RagdollController>();
        rc.setDeadMuscleWeight(0.05f);
        steps(2);
        rc.setPinWeight(0);
        rc.setMuscleWeight(0.2f);
        if (c.stepBetween) steps(1);
        rc.setState(RagdollState::Dead);
        EXPECT_FLOAT_EQ(rc.muscleWeight(), c.expected) << c.what;
        EXPECT_EQ(rc.pinWeight(), 0) << c.what;
        engine.destroy(enemy);
        steps(1);
    }
}

TEST_F(PhysicsTest, UnpinnedLiveRagdollFallsButKeepsItsShape) {
    floor();
    GameObject& enemy = object("Enemy", {0, 0, 0});
    auto& rc = enemy.addComponent<RagdollController>();
    rc.setPinWeight(0);
    rc.setMuscleWeight(1);
    steps(100);
    // Muscles at full strength hold the animated angles: the arm stays straight along the upper arm.
    Vec3 shoulder = rc.findMuscle("UpperArm.L")->position();
    Vec3 elbow = rc.findMuscle("LowerArm.L")->position();
    Vec3 upperAxis = rc.findMuscle("UpperArm.L")->rotation() * Vec3(0, -1, 0);
    EXPECT_GT(glm::dot(glm::normalize(elbow - shoulder), upperAxis), 0.95f);
    EXPECT_LT(rc.pelvis()->position().y, 0.6f);  // but nothing holds it up
}

TEST_F(PhysicsTest, RagdollFromABoneHierarchyUsesTheBonesColliders) {
    // A character template of primitives: named bones, one of them with its own box collider.
    GameObject& character = object("Character", {5, 0, 0});
    GameObject& skeleton = object("Skeleton", {5, 0, 0}, &character.transform());
    GameObject& pelvis = object("Pelvis", {5, 1, 0}, &skeleton.transform());
    auto& pelvisBox = pelvis.addComponent<BoxCollider>();
    pelvisBox.setSize({0.4f, 0.3f, 0.25f});
    auto& pelvisBody = pelvis.addComponent<Rigidbody>();  // what a configured "pelvis body" points at
    GameObject& spine = object("Spine", {5, 1.2f, 0}, &pelvis.transform());
    object("Head", {5, 1.7f, 0}, &spine.transform());
    object("Mesh", {5, 1.7f, 0}, &spine.transform());
    character.setActive(false);
    auto& rc = character.addComponent<RagdollController>();
    rc.setTargetRoot(&skeleton.transform());
    {
        ScopedLogCapture log;
        character.setActive(true);
        EXPECT_EQ(log->count(LogLevel::Warning), 8u);  // the eight missing limbs are reported
        engine.step(0.02f);
        rc.setEnabled(false);
        rc.setEnabled(true);
    }
    ASSERT_EQ(rc.muscleCount(), 3u);
    EXPECT_EQ(rc.muscleBone(1), &spine.transform());
    EXPECT_FALSE(pelvisBox.enabled());   // the muscle took it over
    EXPECT_FALSE(pelvisBody.enabled());  // and its body: the bone stays with the animation
    EXPECT_EQ(rc.muscleForBone(pelvisBody.transform()), rc.pelvis());
    EXPECT_EQ(rc.muscleForBone(skeleton.transform()), nullptr);
    steps(25);
    EXPECT_NEAR(pelvis.transform().position().y, 1, 0.02f);
    auto* muscleBox = rc.pelvis()->gameObject().getComponent<BoxCollider>();
    ASSERT_NE(muscleBox, nullptr);
    EXPECT_EQ(muscleBox->size(), Vec3(0.4f, 0.3f, 0.25f));
    EXPECT_NE(rc.findMuscle("Head")->gameObject().getComponent<SphereCollider>(), nullptr);
    // Re-enabling brought the joints back: a dead body stays in one piece.
    rc.setState(RagdollState::Dead);
    steps(50);
    EXPECT_NEAR(glm::length(rc.findMuscle("Head")->position() - rc.findMuscle("Spine")->position()), 0.5f,
                0.03f);
}

TEST_F(PhysicsTest, RagdollDescriptionErrorsAreReported) {
    struct Case {
        const char* expected;
        void (*edit)(RagdollDescription&);
    };
    const Case cases[] = {
        {"is not an earlier muscle", [](RagdollDescription& d) { d.muscles[2].parent = "Tail"; }},
        {"is used twice", [](RagdollDescription& d) { d.muscles[3].name = "Spine"; }},
        {"must have no parent", [](RagdollDescription& d) { d.muscles[0].parent = "Spine"; }},
        {"mass must be positive", [](RagdollDescription& d) { d.muscles[1].mass = 0; }},
        {"size must be positive", [](RagdollDescription& d) { d.muscles[0].size.y = 0; }},
        {"muscles[4].twistLimit must be 0 to 180 degrees",
         [](RagdollDescription& d) { d.muscles[4].twistLimit = -10; }},
        {"muscles[1].swingLimit must be 0 to 180 degrees",
         [](RagdollDescription& d) { d.muscles[1].swingLimit = std::nanf(""); }},
    };
    EXPECT_EQ(RagdollDescription::humanoid().validate(), "");
    for (const Case& c : cases) {
        RagdollDescription d = RagdollDescription::humanoid();
        c.edit(d);
        EXPECT_NE(d.validate().find(c.expected), std::string::npos) << d.validate();
        // A controller with a broken description says what and where, and builds nothing.
        ScopedLogCapture log;
        GameObject& o = object("Broken", {0, 0, 0});
        o.setActive(false);
        auto& rc = o.addComponent<RagdollController>();
        rc.setDescription(d);
        o.setActive(true);
        EXPECT_EQ(rc.muscleCount(), 0u);
        EXPECT_TRUE(log->contains(LogLevel::Error, "ragdoll on Broken: ")) << c.expected;
        EXPECT_TRUE(log->contains(LogLevel::Error, c.expected));
        engine.destroy(o);
        steps(1);
    }
}

TEST_F(PhysicsTest, KinematicTentacleKnocksARagdollDeadThroughItsMuscle) {
    // The tentacle's rule: on contact with a muscle's collider, a velocity change on that muscle,
    // the dead state and pin weight 0.
    class Tentacle : public Component {
        ANVIL_COMPONENT(Tentacle)
    public:
        int knocks = 0;

    protected:
        void onCollisionEnter(const Collision& c) override {
            MuscleCollision* m = MuscleCollision::of(*c.collider);
            if (!m) return;
            ++knocks;
            m->rigidbody()->addForce(transform().forward() * 30.0f, ForceMode::VelocityChange);
            m->controller()->setState(RagdollState::Dead);
            m->controller()->setPinWeight(0);
        }
    };
    floor();
    GameObject& enemy = object("Enemy", {0, 0, 3});
    auto& rc = enemy.addComponent<RagdollController>();
    steps(5);
    GameObject& tentacle = box("Tentacle", {0, 1, 1.5f}, {0.3f, 0.3f, 1});
    rb(tentacle).setIsKinematic(true);
    auto& t = tentacle.addComponent<Tentacle>();
    for (int i = 0; i < 20 && !rc.isDead(); ++i) {
        rb(tentacle).movePosition(rb(tentacle).position() + Vec3(0, 0, 0.1f));
        engine.step(0.02f);
    }
    ASSERT_TRUE(rc.isDead());
    EXPECT_GE(t.knocks, 1);
    EXPECT_EQ(rc.pinWeight(), 0);
    steps(20);
    EXPECT_GT(rc.pelvis()->position().z, 3.5f);  // thrown along the tentacle's forward
}

TEST_F(PhysicsTest, CopyingALiveCharacterGivesTheCopyItsOwnMuscles) {
    GameObject& enemy = object("Enemy", {0, 0, 0});
    auto& rc = enemy.addComponent<RagdollController>();
    steps(2);
    std::size_t bones = enemy.childCount();
    GameObject& copy = engine.instantiate(enemy, Vec3(5, 0, 0), math::identity());
    auto* rc2 = copy.getComponent<RagdollController>();
    ASSERT_NE(rc2, nullptr);
    ASSERT_EQ(rc2->muscleCount(), 11u);
    EXPECT_EQ(copy.childCount(), bones);  // the copied bones are reused, not made again
    EXPECT_NE(rc2->muscleRoot(), rc.muscleRoot());
    EXPECT_TRUE(rc2->muscleBone(0)->isChildOf(copy.transform()));
    EXPECT_NEAR(rc2->pelvis()->position().x, 5, 1e-4f);
    // Each controller answers for its own muscles.
    Collider* head = rc2->findMuscle("Head")->gameObject().getComponent<Collider>();
    EXPECT_EQ(MuscleCollision::of(*head)->controller(), rc2);
    steps(20);
    EXPECT_NEAR(rc.pelvis()->position().x, 0, 0.01f);
    EXPECT_NEAR(rc2->pelvis()->position().x, 5, 0.01f);
}

TEST_F(PhysicsTest, AScaledCharacterGetsMusclesOfItsSizeAndHoldsItsPose) {
    floor();
    GameObject& giant = object("Giant", {0, 0, 0});
    giant.transform().setLocalScale(Vec3(2.0f));
    auto& rc = giant.addComponent<RagdollController>();
    EXPECT_NEAR(rc.pelvis()->position().y, 1.9f, 1e-3f);
    auto* head = rc.findMuscle("Head")->gameObject().getComponent<SphereCollider>();
    EXPECT_NEAR(head->radius(), 0.24f, 1e-4f);
    steps(50);
    for (std::size_t i = 0; i < rc.muscleCount(); ++i)
        EXPECT_LT(glm::length(rc.muscleRigidbody(i)->position() - rc.muscleBone(i)->position()), 0.01f)
            << rc.muscleName(i);
    // The bones the frame shows sit where the muscles are.
    EXPECT_LT(glm::length(rc.muscleBone(4)->position() - rc.findMuscle("LowerArm.L")->position()), 1e-3f);
    EXPECT_NEAR(
        glm::length(rc.findMuscle("LowerArm.L")->position() - rc.findMuscle("UpperArm.L")->position()), 0.6f,
        0.01f);
}

TEST_F(PhysicsTest, MappingWeightBlendsPhysicsIntoTheDrawnPose) {
    // The enemy reactions set a partial mapping: at 0.2 the drawn pose is 20 % physics, 80 % animation.
    GameObject& enemy = object("Enemy", {0, 0, 0});
    auto& rc = enemy.addComponent<RagdollController>();
    rc.setMappingWeight(0);
    rc.setPinWeight(0);
    rc.setMuscleWeight(0);
    steps(10);  // the bodies fall about 20 cm; the bones keep the animated pose
    std::vector<Vec3> animated;
    for (std::size_t i = 0; i < rc.muscleCount(); ++i) animated.push_back(rc.muscleBone(i)->position());
    EXPECT_GT(glm::length(rc.pelvis()->position() - animated[0]), 0.1f);
    rc.setMappingWeight(0.2f);
    engine.step(0.02f);
    for (std::size_t i = 0; i < rc.muscleCount(); ++i) {
        Vec3 physics = rc.muscleRigidbody(i)->position();
        Vec3 expected = animated[i] + 0.2f * (physics - animated[i]);
        EXPECT_LT(glm::length(rc.muscleBone(i)->position() - expected), 1e-3f) << rc.muscleName(i);
    }
}

TEST_F(PhysicsTest, PartialPinWeightsHoldTheBodyAgainstGravityInProportion) {
    // Each step a pin of weight w takes w of the velocity error away and cancels w of gravity, so
    // a body comes to rest (1 - w) g dt^2 / w below its target: none at 1, more the weaker the pin.
    const float g = 9.81f, dt = 0.02f;
    for (float w : {1.0f, 0.8f, 0.5f, 0.2f}) {
        SCOPED_TRACE(w);
        GameObject& enemy = object("Enemy", {0, 0, 0});
        auto& rc = enemy.addComponent<RagdollController>();
        rc.setMappingWeight(0);
        rc.setPinWeight(w);
        steps(150);
        const float sag = (1 - w) * g * dt * dt / w;
        for (std::size_t i = 0; i < rc.muscleCount(); ++i) {
            Vec3 offset = rc.muscleBone(i)->position() - rc.muscleRigidbody(i)->position();
            EXPECT_NEAR(offset.y, sag, 1e-4f) << rc.muscleName(i);
            EXPECT_NEAR(glm::length(Vec2(offset.x, offset.z)), 0, 1e-4f) << rc.muscleName(i);
        }
        engine.destroy(enemy);
        steps(1);
    }
}

TEST_F(PhysicsTest, ARagdollsMusclesNeverTouchEachOtherButTouchOtherBodies) {
    // A character's limbs overlapping its own body are no contact, falling or lying. Another character's
    // muscles and a crate dropped on the body still are.
    floor();
    // Thick limbs: the arms lie in the spine and the legs in each other.
    RagdollDescription thick = RagdollDescription::humanoid();
    for (auto& m : thick.muscles)
        if (m.shape == ColliderShape::Capsule) m.size.x = 0.15f;
    auto character = [&](const char* name, Vec3 at) -> RagdollController& {
        GameObject& o = object(name, at);
        o.setActive(false);
        auto& r = o.addComponent<RagdollController>();
        r.setDescription(thick);
        o.setActive(true);
        return r;
    };
    auto& ra = character("A", {0, 0, 0});
    auto& rb2 = character("B", {0.6f, 0, 0});  // shoulder to shoulder: the arms overlap
    // Limp, so that every muscle is simulated (pinned ones are moved, and meet only what is).
    ra.setState(RagdollState::Dead);
    rb2.setState(RagdollState::Dead);
    std::vector<ContactLog*> logs;
    for (auto* r : {&ra, &rb2})
        for (std::size_t i = 0; i < r->muscleCount(); ++i)
            logs.push_back(&r->muscleRigidbody(i)->gameObject().addComponent<ContactLog>());
    box("Crate", {0, 2.3f, 0}, Vec3(0.3f));
    steps(60);
    int withOther = 0, withCrate = 0;
    for (ContactLog* log : logs) {
        GameObject* selfRoot = log->gameObject().parentObject();
        for (const Collision& c : log->collisionData) {
            GameObject& other = c.collider->gameObject();
            if (other.name() == "Crate") ++withCrate;
            if (other.name() == "Crate" || other.name() == "Floor") continue;
            EXPECT_NE(other.parentObject(), selfRoot)
                << selfRoot->name() << ": " << log->gameObject().name() << " touched " << other.name();
            ++withOther;
        }
    }
    EXPECT_GT(withOther, 0);
    EXPECT_GT(withCrate, 0);
}

TEST_F(PhysicsTest, ALimpBodyComesToRestAndSleepsAPinnedOneNever) {
    // Killed by a neighbour's burst (pin 0, muscle weight 0.2) or simply dead (muscle weight 0), a
    // body lying still falls asleep within a few seconds; a pinned body follows its animation and
    // stays awake; a crate landing on a sleeping body wakes it.
    floor();
    GameObject& thrown = object("Thrown", {0, 0, 0});
    GameObject& dead = object("Dead", {3, 0, 0});
    GameObject& alive = object("Alive", {-3, 0, 0});
    auto& rt = thrown.addComponent<RagdollController>();
    auto& rd = dead.addComponent<RagdollController>();
    auto& ra = alive.addComponent<RagdollController>();
    steps(5);
    rt.setPinWeight(0);
    rt.setMuscleWeight(0.2f);
    rt.setState(RagdollState::Dead);
    rd.setState(RagdollState::Dead);
    auto asleep = [](RagdollController& r) {
        int n = 0;
        for (std::size_t i = 0; i < r.muscleCount(); ++i) n += r.muscleRigidbody(i)->isSleeping() ? 1 : 0;
        return n;
    };
    steps(300);  // 6 s: fallen, still, and two seconds of rest
    EXPECT_EQ(asleep(rt), 11);
    EXPECT_EQ(asleep(rd), 11);
    EXPECT_EQ(asleep(ra), 0);
    EXPECT_LT(rt.pelvis()->position().y, 0.3f);
    const Vec3 lying = rt.pelvis()->position();
    box("Crate", lying + Vec3(0, 1.5f, 0), Vec3(0.4f));
    steps(30);
    EXPECT_LT(asleep(rt), 11);
}
