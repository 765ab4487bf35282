// Animator: parameters, triggers consumed once, the current state following transitions, exit
// times, blends, speed, and the procedural clips posing a rig found by bone names.
#include "engine/anim/animator.h"

#include <gtest/gtest.h>

#include "engine/anim/anim_types.h"
#include "engine/content/reflect.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

using namespace anvil;

namespace {

using P = AnimatorParameterType;
using M = AnimatorConditionMode;

// The enemy set-up: triggers "Idle" and "Move", plus the hand's "Attack" trigger and "HoldRay".
void configureCharacter(Animator& a) {
    // Trigger and bool parameters differ in who clears them: taking a transition uses up a
    // trigger, while HoldRay keeps its value until a test sets it again. That is why leaving
    // HoldBeam needs its own IfNot condition.
    a.setParameters({{"Idle", P::Trigger, 0},
                     {"Move", P::Trigger, 0},
                     {"Attack", P::Trigger, 0},
                     {"HoldRay", P::Bool, 0},
                     {"Speed", P::Float, 1}});
    // Attack is the one state here that does not loop, so it plays through once and can be left by
    // exit time.
    a.setStates({{"Idle", "Idle", 1, true},
                 {"Move", "Move", 1, true},
                 {"Attack", "Attack", 1, false},
                 {"HoldBeam", "HoldBeam", 1, true}});
    // Order matters, because the first transition whose conditions hold is taken. Idle lists
    // Attack before HoldBeam, so a pending Attack trigger beats a true HoldRay. Attack to Idle has
    // no condition and waits for exit time 1, the end of the clip. The two "Any" transitions blend
    // over 0.1 s, while those with duration 0 switch within one step.
    a.setTransitions({
        {"Any", "Idle", {{"Idle", M::If, 0}}, false, 1, 0.1f, false},
        {"Any", "Move", {{"Move", M::If, 0}}, false, 1, 0.1f, false},
        {"Idle", "Attack", {{"Attack", M::If, 0}}, false, 1, 0, false},
        {"Attack", "Idle", {}, true, 1, 0, false},
        {"Idle", "HoldBeam", {{"HoldRay", M::If, 0}}, false, 1, 0, false},
        {"HoldBeam", "Idle", {{"HoldRay", M::IfNot, 0}}, false, 1, 0, false},
    });
}

class AnimatorTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the engine has to stay ahead of the two
    // references taken from it.
    Engine engine;
    GameObject& body = engine.createObject("Enemy");
    Animator& anim = body.addComponent<Animator>();
    // Runs before the test body and so before any engine step, which means the animator's first
    // frame already sees the full set-up.
    void SetUp() override { configureCharacter(anim); }
    // At the default 0.05 s, 20 steps make one second and the 0.1 s blends last two steps.
    void steps(int n, float dt = 0.05f) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
};

TEST_F(AnimatorTest, CurrentStateFollowsTheTransitions) {
    EXPECT_EQ(anim.currentStateName(), "Idle");  // before its first frame: the state it starts in
    steps(1);
    EXPECT_EQ(anim.currentStateName(), "Idle");
    anim.setTrigger("Move");
    steps(1);
    EXPECT_TRUE(anim.isInTransition());
    EXPECT_EQ(anim.currentStateName(), "Idle");  // still leaving it while blending
    EXPECT_EQ(anim.nextStateName(), "Move");
    // The step above started the blend; two more of 0.05 s cover its 0.1 s, and Move becomes the
    // current state.
    steps(2);
    EXPECT_EQ(anim.currentStateName(), "Move");
    EXPECT_FALSE(anim.isInTransition());
    anim.setTrigger("Idle");
    // One step takes the trigger and starts the blend, and two finish it.
    steps(3);
    EXPECT_EQ(anim.currentStateName(), "Idle");
}

TEST_F(AnimatorTest, ATriggerIsConsumedOnce) {
    steps(1);
    anim.setTrigger("Attack");
    EXPECT_TRUE(anim.getTrigger("Attack"));
    // This transition has no blend, so a single step both uses up the trigger and makes Attack
    // current.
    steps(1);
    EXPECT_EQ(anim.currentStateName(), "Attack");
    EXPECT_FALSE(anim.getTrigger("Attack"));
    // 13 steps are 0.65 s, just past the end of the clip. Twelve would land exactly on 0.6 s,
    // where float rounding could decide the result.
    steps(13);  // the 0.6 s throw has played: back to idle by exit time
    EXPECT_EQ(anim.currentStateName(), "Idle");
    steps(20);
    EXPECT_EQ(anim.currentStateName(), "Idle");  // no second throw without a new trigger

    // A trigger set where no transition can use it waits; resetting it drops it.
    anim.setTrigger("Attack");
    // Both ways out of Idle are now open at once, so the result depends on the order of the
    // transition list.
    anim.setBool("HoldRay", true);
    steps(1);
    EXPECT_EQ(anim.currentStateName(), "Attack");  // first matching transition in order wins
    // Attack is already the current state and no transition out of it reads this trigger. Left
    // set, it would still be pending on the return to Idle and start a second throw ahead of
    // HoldBeam.
    anim.setTrigger("Attack");
    anim.resetTrigger("Attack");
    // One second is enough for the throw to end and for Idle to be left again, since HoldRay is
    // still true.
    steps(20);
    EXPECT_EQ(anim.currentStateName(), "HoldBeam");
    anim.setBool("HoldRay", false);
    steps(1);
    EXPECT_EQ(anim.currentStateName(), "Idle");
}

TEST_F(AnimatorTest, SpeedScalesPlayback) {
    steps(1);
    // Entering the state directly needs no trigger and no blend, so the measured time starts from
    // zero.
    anim.play("Move");
    anim.setSpeed(0.5f);
    steps(10);
    EXPECT_NEAR(anim.normalizedTime(), 0.25f, 1e-4f);  // 0.5 s at half speed, one-second cycle
    // Zero speed holds the clip where it is: a further 0.5 s neither advances nor rewinds it.
    anim.setSpeed(0);
    steps(10);
    EXPECT_NEAR(anim.normalizedTime(), 0.25f, 1e-4f);
}

TEST_F(AnimatorTest, ParametersOfEachKindAndUnknownNames) {
    anim.setFloat("Speed", 0.25f);
    EXPECT_FLOAT_EQ(anim.getFloat("Speed"), 0.25f);
    anim.setBool("HoldRay", true);
    EXPECT_TRUE(anim.getBool("HoldRay"));
    // The capture starts after the valid calls. The three warnings are one for "Jump" despite two
    // calls, one for setting HoldRay as a float and one for reading "Nothing".
    ScopedLogCapture capture;
    anim.setTrigger("Jump");
    anim.setTrigger("Jump");
    anim.setFloat("HoldRay", 3);  // wrong kind: ignored
    EXPECT_FALSE(anim.getBool("Nothing"));
    EXPECT_TRUE(anim.getBool("HoldRay"));
    EXPECT_EQ(capture.sink().count(LogLevel::Warning), 3u);  // each unknown name or misuse once
}

TEST_F(AnimatorTest, ValidateNamesTheProblems) {
    // Validation works on a bare animator, with no game object or engine behind it.
    Animator bad;
    bad.setParameters({{"A", P::Trigger, 0}, {"A", P::Bool, 0}, {"F", P::Float, 0}});
    bad.setStates({{"S", "NoSuchClip", 1, true}});
    bad.setTransitions({{"S", "T", {{"F", M::If, 0}, {"X", M::If, 0}}, false, 1, 0, false}});
    bad.setDefaultState("Q");
    auto problems = bad.validate();
    // The six are the repeated parameter A, the unknown clip, the missing target state T, the
    // float F tested with If, the unknown parameter X and the missing default state Q.
    EXPECT_EQ(problems.size(), 6u);
    for (auto& p : problems) SCOPED_TRACE(p);
    EXPECT_TRUE(Animator().validate().empty());
    Animator good;
    configureCharacter(good);
    EXPECT_TRUE(good.validate().empty());
}

TEST_F(AnimatorTest, ClipsPoseTheRigFoundByBoneNames) {
    // The bones must exist under the animator's object with these names. The left leg gets its own
    // offset before the first step, so the test can tell whether a clip overwrites it.
    auto& pelvis = engine.createObject("Pelvis", &body.transform());
    auto& legL = engine.createObject("UpperLeg.L", &pelvis.transform());
    auto& armR = engine.createObject("UpperArm.R", &pelvis.transform());
    legL.transform().setLocalPosition({0.2f, -0.5f, 0});
    // Copied by value before any step runs, because the clips write to this same transform.
    const Quat legRest = legL.transform().localRotation();
    steps(1);
    EXPECT_EQ(anim.boundBoneCount(), 3);
    anim.play("Move");
    steps(5);  // a quarter of the walk cycle: the left leg swings fully
    float swing = math::angle(legRest, legL.transform().localRotation());
    EXPECT_NEAR(swing, 30, 0.5f);
    EXPECT_FLOAT_EQ(legL.transform().localPosition().y, -0.5f);  // only the pelvis moves
    EXPECT_GT(pelvis.transform().localPosition().y, 0);

    // Set before going to Idle, so that Idle is left for HoldBeam at once, with no blend to wait
    // for.
    anim.setBool("HoldRay", true);
    anim.play("Idle");
    steps(2);
    EXPECT_EQ(anim.currentStateName(), "HoldBeam");
    EXPECT_GT(math::angle(math::identity(), armR.transform().localRotation()), 60);

    // A swapped bone is picked up again.
    engine.destroy(armR);
    // Lets the animator run a frame with the bone gone, so the replacement really is found anew.
    // The armR reference must not be used from here on.
    steps(1);
    auto& newArm = engine.createObject("UpperArm.R", &pelvis.transform());
    steps(2);
    EXPECT_GT(math::angle(math::identity(), newArm.transform().localRotation()), 60);
}

TEST_F(AnimatorTest, BlendIsShortAndSmooth) {
    auto& arm = engine.createObject("UpperArm.R", &body.transform());
    // Replaces the shared list, whose HoldBeam transition has no blend. At 0.05 s a step, 0.2 s
    // leaves room to look at the pose in between.
    anim.setTransitions({{"Idle", "HoldBeam", {{"HoldRay", M::If, 0}}, false, 1, 0.2f, false}});
    steps(2);
    float idleAngle = math::angle(math::identity(), arm.transform().localRotation());
    anim.setBool("HoldRay", true);
    steps(2);  // halfway through the blend
    float mid = math::angle(math::identity(), arm.transform().localRotation());
    steps(4);
    float held = math::angle(math::identity(), arm.transform().localRotation());
    EXPECT_LT(idleAngle, 20);
    EXPECT_GT(held, 80);
    // The margins of 10 degrees on both sides rule out a jump, which would put the middle reading
    // at one end or the other.
    EXPECT_GT(mid, idleAngle + 10);
    EXPECT_LT(mid, held - 10);
}

TEST(AnimatorTentacle, SegmentsSwayAndAttack) {
    Engine engine;
    auto& root = engine.createObject("Tentacle");
    Transform* parent = &root.transform();
    // Plain pointers that own nothing: the engine keeps the segments alive.
    std::vector<GameObject*> segments;
    for (int i = 0; i < 5; ++i) {
        segments.push_back(&engine.createObject("Segment" + std::to_string(i), parent));
        // Makes a chain, each segment being the child of the one before, so that Segment4 hangs at
        // the far end.
        parent = &segments.back()->transform();
    }
    auto& a = root.addComponent<Animator>();
    a.setParameters({{"canAttack", P::Bool, 0}});
    a.setStates({{"Idle", "TentacleIdle", 1, true}, {"Attack", "TentacleAttack", 1, true}});
    // canAttack is a bool and is not used up, so the tentacle stays in Attack until it is set to
    // false.
    a.setTransitions({{"Idle", "Attack", {{"canAttack", M::If, 0}}, false, 1, 0.1f, false},
                      {"Attack", "Idle", {{"canAttack", M::IfNot, 0}}, false, 1, 0.1f, false}});
    for (int i = 0; i < 10; ++i) engine.step(0.05f);
    EXPECT_EQ(a.boundBoneCount(), 5);
    EXPECT_GT(math::angle(math::identity(), segments[4]->transform().localRotation()), 1);
    a.setBool("canAttack", true);
    for (int i = 0; i < 10; ++i) engine.step(0.05f);
    EXPECT_EQ(a.currentStateName(), "Attack");
}

TEST(AnimTypes, RegisteredWithTheirFields) {
    TypeRegistry registry;
    registerEngineAnimTypes(registry);
    const TypeInfo* anim = registry.find("Animator");
    const TypeInfo* ps = registry.find("ParticleSystem");
    ASSERT_TRUE(anim && ps);
    EXPECT_TRUE(anim->findField("states"));
    EXPECT_TRUE(anim->findField("transitions"));
    EXPECT_TRUE(ps->findField("settings"));
    // The registry can build a component from its type entry alone, without an object to hold it.
    auto made = ps->createComponent();
    EXPECT_EQ(made->typeName(), "ParticleSystem");
}

}  // namespace
