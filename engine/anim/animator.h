// Animator: a state machine over procedural clips, driven by named parameters.
//
// Configured through data: parameters (trigger, bool, float, int, with defaults), states (a name,
// a clip from rig_pose.h, a speed, looping) and transitions (from a state or from any state, to a
// state, on conditions over parameters, optionally after an exit time, blending for a duration).
// The first state (or `defaultState`) is entered when the animator starts.
//
// Each frame, in the tween slot (after frame hooks, so parameters set there count at once), the
// AnimatorWorld advances every enabled animator by scaled time × speed: it takes at most one
// transition whose conditions hold (transitions from any state first, then those of the current
// state, in the order given), consumes the triggers that transition used, and poses the rig below
// the object with a short blend between the old and the new state. A trigger stays set until a
// transition consumes it or it is reset. While a transition blends, currentStateName() is still
// the state it leaves; nextStateName() is the one it enters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/rig_pose.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/module.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"

namespace anvil {

class AnimatorWorld;

enum class AnimatorParameterType { Trigger, Bool, Float, Int };
enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

const EnumInfo& reflectEnum(AnimatorParameterType);
const EnumInfo& reflectEnum(AnimatorConditionMode);

struct AnimatorParameter {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Trigger;
    float defaultValue = 0;  // bool: non-zero is true
    static void reflect(TypeBuilder<AnimatorParameter>& t) {
        t.field("name", &AnimatorParameter::name);
        t.field("type", &AnimatorParameter::type);
        t.field("default", &AnimatorParameter::defaultValue);
    }
};

// If / IfNot test a trigger or bool; Greater, Less, Equals, NotEqual compare a float or int.
struct AnimatorCondition {
    std::string parameter;
    AnimatorConditionMode mode = AnimatorConditionMode::If;
    float threshold = 0;
    static void reflect(TypeBuilder<AnimatorCondition>& t) {
        t.field("parameter", &AnimatorCondition::parameter);
        t.field("mode", &AnimatorCondition::mode);
        t.field("threshold", &AnimatorCondition::threshold);
    }
};

struct AnimatorTransition {
    std::string from;  // a state name; "" or "Any" for any state
    std::string to;
    std::vector<AnimatorCondition> conditions;
    bool hasExitTime = false;
    float exitTime = 1;                // in cycles of the state's clip (1: when it has played once)
    float duration = 0.15f;            // blend seconds
    bool canTransitionToSelf = false;  // for transitions from any state
    static void reflect(TypeBuilder<AnimatorTransition>& t) {
        t.field("from", &AnimatorTransition::from);
        t.field("to", &AnimatorTransition::to);
        t.field("conditions", &AnimatorTransition::conditions);
        t.field("hasExitTime", &AnimatorTransition::hasExitTime);
        t.field("exitTime", &AnimatorTransition::exitTime);
        t.field("duration", &AnimatorTransition::duration);
        t.field("canTransitionToSelf", &AnimatorTransition::canTransitionToSelf);
    }
};

struct AnimatorState {
    std::string name;
    std::string clip;  // a built-in clip name; empty: the state's own name
    float speed = 1;
    bool loop = true;
    static void reflect(TypeBuilder<AnimatorState>& t) {
        t.field("name", &AnimatorState::name);
        t.field("clip", &AnimatorState::clip);
        t.field("speed", &AnimatorState::speed);
        t.field("loop", &AnimatorState::loop);
    }
};

class Animator : public Component {
    ANVIL_COMPONENT(Animator)
public:
    Animator() = default;
    Animator(const Animator&) = default;

    static void reflect(TypeBuilder<Animator>& t) {
        t.field("parameters", &Animator::parameters_);
        t.field("states", &Animator::states_);
        t.field("transitions", &Animator::transitions_);
        t.field("defaultState", &Animator::defaultState_);
        t.field("speed", &Animator::speed_);
        // What the animator would refuse when it starts is refused with the content instead.
        t.rule([](const Animator& a, RuleReport& r) {
            for (const std::string& problem : a.validate()) r.error(problemField(problem), problem);
        });
    }

    // Configuration (before the animator starts, or call rebuild()).
    void setParameters(std::vector<AnimatorParameter> p);
    void setStates(std::vector<AnimatorState> s);
    void setTransitions(std::vector<AnimatorTransition> t);
    void setDefaultState(std::string name) { defaultState_ = std::move(name); }
    const std::vector<AnimatorParameter>& parameterList() const { return parameters_; }
    const std::vector<AnimatorState>& states() const { return states_; }
    const std::vector<AnimatorTransition>& transitions() const { return transitions_; }
    // Checks the configuration (duplicate or unknown names, unknown clips); returns the problems.
    std::vector<std::string> validate() const;
    // The field a problem of validate() is about ("states", "transitions", ...).
    static std::string_view problemField(std::string_view problem);

    // Parameters by name. Unknown names are logged once per name and ignored (getters give 0).
    void setTrigger(std::string_view name);
    void resetTrigger(std::string_view name);
    bool getTrigger(std::string_view name) const;
    void setBool(std::string_view name, bool value);
    bool getBool(std::string_view name) const;
    void setFloat(std::string_view name, float value);
    float getFloat(std::string_view name) const;
    void setInteger(std::string_view name, int value);
    int getInteger(std::string_view name) const;
    bool hasParameter(std::string_view name) const;

    // Playback speed (multiplies every state's speed; 0 freezes the pose).
    float speed() const { return speed_; }
    void setSpeed(float s) { speed_ = s; }

    // The state on layer 0 (the only layer).
    const std::string& currentStateName(int layer = 0) const;
    bool currentStateIs(std::string_view name, int layer = 0) const {
        return currentStateName(layer) == name;
    }
    // Cycles of the current state's clip played (1.5: one and a half).
    float normalizedTime() const;
    bool isInTransition() const { return next_ >= 0; }
    const std::string& nextStateName() const;
    // Jumps to a state at once (no blend).
    void play(std::string_view state);

    // Advances by dt seconds (the AnimatorWorld calls this each frame).
    void update(float dt);
    // The pose last applied.
    const RigPose& pose() const { return pose_; }
    // Bones found below the object (by name) on the first pose; a destroyed bone is looked for
    // again by name. Call rebind() after adding bones to a rig that is already animated.
    int boundBoneCount() const;
    void rebind();

protected:
    void onEnable() override;
    void onDisable() override;

private:
    friend class AnimatorWorld;
    struct Runtime {
        float value = 0;
        bool trigger = false;
    };
    int findParameter(std::string_view name, AnimatorParameterType a, AnimatorParameterType b) const;
    int stateIndex(std::string_view name) const;
    void ensureStarted();
    bool conditionsHold(const AnimatorTransition& t) const;
    void consumeTriggers(const AnimatorTransition& t);
    void enter(int state, float blend);
    void evaluateState(int state, float time, RigPose& out) const;
    void applyPose();
    void warnOnce(std::string_view what, std::string_view name) const;

    std::vector<AnimatorParameter> parameters_;
    std::vector<AnimatorState> states_;
    std::vector<AnimatorTransition> transitions_;
    std::string defaultState_;
    float speed_ = 1;

    // Run-time: a copy starts playing from the default state when it is first updated.
    Transient<std::vector<Runtime>> values_;
    Transient<std::vector<const ClipInfo*>> clips_;  // per state
    Transient<bool> started_;
    Transient<int, -1> current_, next_;
    Transient<float> currentTime_, nextTime_;
    Transient<float> blendTime_, blendDuration_;
    Transient<RigPose> pose_, scratchA_, scratchB_;
    struct BoneBinding {
        Ref<Transform> bone;
        Quat restRotation{1, 0, 0, 0};
        Vec3 restPosition{0.0f};
    };
    Transient<std::array<BoneBinding, kRigBoneCount>> bones_;
    Transient<bool> bound_;
    mutable Transient<std::vector<std::string>> warned_;
    Transient<AnimatorWorld*> world_;
    Transient<std::size_t> worldIndex_;
};

// The module that advances enabled animators once per frame in the tween slot.
class AnimatorWorld : public Module {
public:
    static AnimatorWorld& of(Engine& engine);
    const std::vector<Animator*>& animators() const { return animators_; }
    void add(Animator& a);
    void remove(Animator& a);
    void onTweens(Engine& engine) override;
    void onShutdown(Engine&) override;

private:
    std::vector<Animator*> animators_;
    std::vector<Animator*> work_;
};

}  // namespace anvil
