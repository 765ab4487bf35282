// Animator: parameters, transitions, blending between states and posing the rig's bones.
#include "engine/anim/animator.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace anvil {

// Runs a name-driven state machine and writes the resulting pose onto the bones below its object.
// The setters and play() call ensureStarted(), which turns the configuration into run-time arrays
// parallel to parameters_ and states_, so an index into one serves the other. AnimatorWorld then
// calls update() once per frame: it moves the clocks, finishes a blend, may choose a transition,
// evaluates one or two clips and hands the pose to applyPose(). next_ is -1 unless a blend is
// running, and current_ stays on the state being left until that blend ends.
const EnumInfo& reflectEnum(AnimatorParameterType) {
    return enumNames<AnimatorParameterType>("AnimatorParameterType",
                                            {{"Trigger", AnimatorParameterType::Trigger},
                                             {"Bool", AnimatorParameterType::Bool},
                                             {"Float", AnimatorParameterType::Float},
                                             {"Int", AnimatorParameterType::Int}});
}
const EnumInfo& reflectEnum(AnimatorConditionMode) {
    return enumNames<AnimatorConditionMode>("AnimatorConditionMode",
                                            {{"If", AnimatorConditionMode::If},
                                             {"IfNot", AnimatorConditionMode::IfNot},
                                             {"Greater", AnimatorConditionMode::Greater},
                                             {"Less", AnimatorConditionMode::Less},
                                             {"Equals", AnimatorConditionMode::Equals},
                                             {"NotEqual", AnimatorConditionMode::NotEqual}});
}

namespace {
// State names are returned by reference, so "no state" needs a string that outlives the call.
const std::string kNoState;
// The wildcard is tested before any state lookup, so a state actually named "Any" cannot be
// singled out as a source.
bool isAny(const std::string& from) {
    return from.empty() || from == "Any";
}
bool numeric(AnimatorParameterType t) {
    return t == AnimatorParameterType::Float || t == AnimatorParameterType::Int;
}
}  // namespace

// Clearing started_ makes the next ensureStarted() rebuild values_ to match the new list. It also
// puts parameters back to their defaults and playback back to the first state.
void Animator::setParameters(std::vector<AnimatorParameter> p) {
    parameters_ = std::move(p);
    started_ = false;
}
// clips_ holds one entry per state, so a new list forces a restart that resolves the clips again.
void Animator::setStates(std::vector<AnimatorState> s) {
    states_ = std::move(s);
    started_ = false;
}
// No restart is needed here: nothing is cached per transition, and update() looks up the state
// names each time it considers one.
void Animator::setTransitions(std::vector<AnimatorTransition> t) {
    transitions_ = std::move(t);
}

// Recognises a problem by its opening words, so the messages built in validate() and these
// prefixes must change together. An unmatched message gives an empty view.
std::string_view Animator::problemField(std::string_view problem) {
    if (problem.starts_with("parameter")) return "parameters";
    if (problem.starts_with("state")) return "states";
    if (problem.starts_with("default state")) return "defaultState";
    if (problem.starts_with("transition")) return "transitions";
    return {};
}

// Only collects messages and changes nothing, so it serves both the content rule and
// ensureStarted().
std::vector<std::string> Animator::validate() const {
    std::vector<std::string> problems;
    auto stateKnown = [&](const std::string& n) { return stateIndex(n) >= 0; };
    for (std::size_t i = 0; i < parameters_.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (parameters_[i].name == parameters_[j].name)
                problems.push_back("parameter '" + parameters_[i].name + "' is declared twice");
    for (std::size_t i = 0; i < states_.size(); ++i) {
        const auto& s = states_[i];
        // stateIndex() returns the first match, so a later state with the same name gets an index
        // other than its own. Of three equal names, the second and third are reported.
        if (stateIndex(s.name) != int(i)) problems.push_back("state '" + s.name + "' is declared twice");
        const std::string& clip = s.clip.empty() ? s.name : s.clip;
        if (!findClip(clip)) problems.push_back("state '" + s.name + "' uses unknown clip '" + clip + "'");
    }
    if (!defaultState_.empty() && !stateKnown(defaultState_))
        problems.push_back("default state '" + defaultState_ + "' does not exist");
    for (std::size_t i = 0; i < transitions_.size(); ++i) {
        const auto& t = transitions_[i];
        std::string where =
            "transition " + std::to_string(i) + " (" + (isAny(t.from) ? "Any" : t.from) + " -> " + t.to + ")";
        if (!isAny(t.from) && !stateKnown(t.from))
            problems.push_back(where + ": unknown state '" + t.from + "'");
        if (!stateKnown(t.to)) problems.push_back(where + ": unknown state '" + t.to + "'");
        for (const auto& c : t.conditions) {
            auto it = std::find_if(parameters_.begin(), parameters_.end(),
                                   [&](auto& p) { return p.name == c.parameter; });
            if (it == parameters_.end()) {
                problems.push_back(where + ": unknown parameter '" + c.parameter + "'");
                // Without a parameter there is no type to compare the mode with, so the next check
                // is skipped.
                continue;
            }
            bool flagMode = c.mode == AnimatorConditionMode::If || c.mode == AnimatorConditionMode::IfNot;
            // Equality means a mismatch: If on a Float gives true == true and Greater on a Bool
            // gives false == false, and both are reported. If on a Bool gives true == false and
            // passes.
            if (flagMode == numeric(it->type))
                problems.push_back(where + ": condition mode does not suit parameter '" + c.parameter + "'");
        }
    }
    return problems;
}

// ---- parameters -----------------------------------------------------------------------------------

void Animator::warnOnce(std::string_view what, std::string_view name) const {
    // The key joins message and name, so one name can still be reported for two different
    // problems. warned_ is mutable because const getters also end up here, and a restart does not
    // clear it.
    std::string key = std::string(what) + ":" + std::string(name);
    if (std::find(warned_->begin(), warned_->end(), key) != warned_->end()) return;
    warned_->push_back(key);
    std::string owner = attached() ? gameObject().path() : std::string("(detached)");
    Log::warning("Animator on '" + owner + "': " + std::string(what) + " '" + std::string(name) + "'");
}

// Returns the index shared by parameters_ and values_, or -1 after a warning. Either of two types
// is accepted; a caller that wants just one passes it twice.
int Animator::findParameter(std::string_view name, AnimatorParameterType a, AnimatorParameterType b) const {
    for (std::size_t i = 0; i < parameters_.size(); ++i)
        if (parameters_[i].name == name) {
            if (parameters_[i].type != a && parameters_[i].type != b) {
                warnOnce("parameter of another type", name);
                return -1;
            }
            return int(i);
        }
    warnOnce("no parameter named", name);
    return -1;
}

bool Animator::hasParameter(std::string_view name) const {
    return std::any_of(parameters_.begin(), parameters_.end(), [&](auto& p) { return p.name == name; });
}

void Animator::setTrigger(std::string_view name) {
    // Starting comes first because ensureStarted() refills values_: a trigger set before that
    // would be wiped by the first update().
    ensureStarted();
    int i = findParameter(name, AnimatorParameterType::Trigger, AnimatorParameterType::Trigger);
    if (i >= 0) (*values_)[std::size_t(i)].trigger = true;
}
void Animator::resetTrigger(std::string_view name) {
    ensureStarted();
    int i = findParameter(name, AnimatorParameterType::Trigger, AnimatorParameterType::Trigger);
    if (i >= 0) (*values_)[std::size_t(i)].trigger = false;
}
bool Animator::getTrigger(std::string_view name) const {
    int i = findParameter(name, AnimatorParameterType::Trigger, AnimatorParameterType::Trigger);
    // A const getter cannot start the animator, so before the start a trigger reads as unset. The
    // started_ test also keeps values_ from being indexed before it is filled.
    return i >= 0 && started_ && (*values_)[std::size_t(i)].trigger;
}
void Animator::setBool(std::string_view name, bool value) {
    ensureStarted();
    int i = findParameter(name, AnimatorParameterType::Bool, AnimatorParameterType::Bool);
    if (i >= 0) (*values_)[std::size_t(i)].value = value ? 1.0f : 0.0f;
}
bool Animator::getBool(std::string_view name) const {
    int i = findParameter(name, AnimatorParameterType::Bool, AnimatorParameterType::Bool);
    if (i < 0) return false;
    // Before the start values_ is not filled yet, so the configured default answers instead.
    return started_ ? (*values_)[std::size_t(i)].value != 0 : parameters_[std::size_t(i)].defaultValue != 0;
}
void Animator::setFloat(std::string_view name, float value) {
    ensureStarted();
    int i = findParameter(name, AnimatorParameterType::Float, AnimatorParameterType::Float);
    if (i >= 0) (*values_)[std::size_t(i)].value = value;
}
float Animator::getFloat(std::string_view name) const {
    int i = findParameter(name, AnimatorParameterType::Float, AnimatorParameterType::Float);
    if (i < 0) return 0;
    return started_ ? (*values_)[std::size_t(i)].value : parameters_[std::size_t(i)].defaultValue;
}
void Animator::setInteger(std::string_view name, int value) {
    ensureStarted();
    int i = findParameter(name, AnimatorParameterType::Int, AnimatorParameterType::Int);
    // Ints share the float slot with the other types, so whole numbers are exact only up to
    // 16,777,216 in magnitude.
    if (i >= 0) (*values_)[std::size_t(i)].value = float(value);
}
int Animator::getInteger(std::string_view name) const {
    int i = findParameter(name, AnimatorParameterType::Int, AnimatorParameterType::Int);
    if (i < 0) return 0;
    // Rounds to nearest instead of truncating, so a configured default of 2.6 reads as 3.
    return int(
        std::lround(started_ ? (*values_)[std::size_t(i)].value : parameters_[std::size_t(i)].defaultValue));
}

// ---- states ---------------------------------------------------------------------------------------

int Animator::stateIndex(std::string_view name) const {
    for (std::size_t i = 0; i < states_.size(); ++i)
        if (states_[i].name == name) return int(i);
    return -1;
}

// Builds the run-time state once; later calls return at once until a setter clears started_. It
// must run before values_ or clips_ is indexed.
void Animator::ensureStarted() {
    if (started_) return;
    started_ = true;
    // Configuration mistakes are named once, with the object, and the animator goes on without them.
    if (attached())
        for (const std::string& problem : validate())
            Log::error("Animator on '" + gameObject().path() + "': " + problem);
    values_->assign(parameters_.size(), {});
    // A trigger's default value is ignored: triggers start unset.
    for (std::size_t i = 0; i < parameters_.size(); ++i)
        if (parameters_[i].type != AnimatorParameterType::Trigger)
            (*values_)[i].value = parameters_[i].defaultValue;
    clips_->assign(states_.size(), nullptr);
    for (std::size_t i = 0; i < states_.size(); ++i) {
        const std::string& clip = states_[i].clip.empty() ? states_[i].name : states_[i].clip;
        (*clips_)[i] = findClip(clip);
        // The null entry stays in clips_, which keeps the indices aligned with states_;
        // evaluateState() turns it into the rest pose.
        if (!(*clips_)[i]) warnOnce("unknown clip (the state holds the rest pose)", clip);
    }
    // With no default named, state 0 is used, or -1 when there are no states. An unknown default
    // name falls back the same way after a warning. With -1, update() returns without posing.
    int first = defaultState_.empty() ? (states_.empty() ? -1 : 0) : stateIndex(defaultState_);
    if (first < 0 && !defaultState_.empty()) {
        warnOnce("no default state named", defaultState_);
        first = states_.empty() ? -1 : 0;
    }
    current_ = first;
    next_ = -1;
    currentTime_ = 0;
    nextTime_ = 0;
    blendTime_ = 0;
    blendDuration_ = 0;
}

const std::string& Animator::currentStateName(int layer) const {
    if (layer != 0) return kNoState;
    // Before its first frame an animator reads as being in the state it will start in.
    int state = started_ ? current_ : (defaultState_.empty() ? 0 : stateIndex(defaultState_));
    // Mirrors the fallback in ensureStarted(): an unknown default name reads as the first state.
    // With no states at all, the range check below catches index 0.
    if (state < 0 && !started_) state = 0;
    if (state < 0 || std::size_t(state) >= states_.size()) return kNoState;
    return states_[std::size_t(state)].name;
}
const std::string& Animator::nextStateName() const {
    if (next_ < 0 || std::size_t(next_) >= states_.size()) return kNoState;
    return states_[std::size_t(next_)].name;
}

// currentTime_ is not wrapped for looping clips, so the result keeps growing past 1: 1.2 seconds
// into a 0.8 second clip gives 1.5. A missing or zero-length clip counts as one second long.
float Animator::normalizedTime() const {
    if (current_ < 0) return 0;
    const ClipInfo* c = (*clips_)[std::size_t(current_)];
    float len = c && c->length > 0 ? c->length : 1;
    return currentTime_ / len;
}

void Animator::play(std::string_view state) {
    ensureStarted();
    int i = stateIndex(state);
    if (i < 0) {
        warnOnce("no state named", state);
        return;
    }
    // A blend of 0 makes enter() switch at once and drop a blend in progress.
    enter(i, 0);
}

// Switches directly when there is no blend time or no state to blend from; otherwise it only sets
// up next_ and its clocks, and update() completes the change later.
void Animator::enter(int state, float blend) {
    if (blend <= 0 || current_ < 0) {
        current_ = state;
        currentTime_ = 0;
        next_ = -1;
        return;
    }
    next_ = state;
    nextTime_ = 0;
    blendTime_ = 0;
    blendDuration_ = blend;
}

// All conditions must hold, and an empty list holds, which lets a transition depend on its exit
// time alone. A condition on an unknown parameter blocks its transition.
bool Animator::conditionsHold(const AnimatorTransition& t) const {
    for (const AnimatorCondition& c : t.conditions) {
        int i = -1;
        for (std::size_t k = 0; k < parameters_.size(); ++k)
            if (parameters_[k].name == c.parameter) i = int(k);
        if (i < 0) return false;
        const AnimatorParameter& p = parameters_[std::size_t(i)];
        const Runtime& v = (*values_)[std::size_t(i)];
        // Triggers live in their own flag; the other types count as set when their value is not
        // zero.
        bool flag = p.type == AnimatorParameterType::Trigger ? v.trigger : v.value != 0;
        bool ok = false;
        switch (c.mode) {
            case AnimatorConditionMode::If:
                ok = flag;
                break;
            case AnimatorConditionMode::IfNot:
                ok = !flag;
                break;
            case AnimatorConditionMode::Greater:
                ok = v.value > c.threshold;
                break;
            case AnimatorConditionMode::Less:
                ok = v.value < c.threshold;
                break;
            case AnimatorConditionMode::Equals:
                // The comparison is exact, which suits Int parameters; a Float that was computed
                // may miss the threshold by a rounding error.
                ok = v.value == c.threshold;
                break;
            case AnimatorConditionMode::NotEqual:
                ok = v.value != c.threshold;
                break;
        }
        if (!ok) return false;
    }
    return true;
}

// Clears just the triggers named in this transition's conditions; others stay set for a later
// transition.
void Animator::consumeTriggers(const AnimatorTransition& t) {
    for (const AnimatorCondition& c : t.conditions)
        for (std::size_t k = 0; k < parameters_.size(); ++k)
            if (parameters_[k].name == c.parameter && parameters_[k].type == AnimatorParameterType::Trigger)
                (*values_)[k].trigger = false;
}

void Animator::evaluateState(int state, float time, RigPose& out) const {
    const ClipInfo* c = state >= 0 ? (*clips_)[std::size_t(state)] : nullptr;
    if (!c) {
        out = RigPose();
        return;
    }
    float len = c->length > 0 ? c->length : 1;
    // Looping subtracts whole cycles: time 2.5 with length 2 gives 0.5. Because floor rounds down,
    // a negative time from reverse playback also lands in the clip: -0.5 gives 1.5. Without
    // looping, time is held at the clip's ends.
    float t =
        states_[std::size_t(state)].loop ? time - std::floor(time / len) * len : std::clamp(time, 0.0f, len);
    c->evaluate(t, out);
}

void Animator::update(float dt) {
    ensureStarted();
    if (current_ < 0) return;
    // The blend clock below advances by d too, without the state's own speed: at speed_ 2 a 0.15
    // second blend takes 0.075 seconds. At speed_ 0 clips and blends stand still, yet transitions
    // are still tested.
    const float d = dt * speed_;
    *currentTime_ += d * states_[std::size_t(current_)].speed;
    if (next_ >= 0) {
        *nextTime_ += d * states_[std::size_t(next_)].speed;
        *blendTime_ += d;
        if (blendTime_ >= blendDuration_) {
            // The entered state's clock carries over with it, so its clip continues from where the
            // blend had brought it instead of restarting.
            current_ = *next_;
            currentTime_ = *nextTime_;
            next_ = -1;
        }
    }
    // A separate test rather than an else, so the frame that ends a blend can already start the
    // next transition. During a blend none is considered, and triggers set meanwhile wait.
    if (next_ < 0) {
        const AnimatorTransition* chosen = nullptr;
        // Pass 0 looks at transitions from any state, pass 1 at those from the current state. The
        // first that qualifies wins, so list order is priority within a pass.
        for (int pass = 0; pass < 2 && !chosen; ++pass) {
            for (const AnimatorTransition& t : transitions_) {
                if (isAny(t.from) != (pass == 0)) continue;
                if (pass == 1 && stateIndex(t.from) != current_) continue;
                int target = stateIndex(t.to);
                if (target < 0) continue;
                // Without this, a wildcard transition on a bool that stays true would re-enter its
                // own target again and again.
                if (pass == 0 && target == current_ && !t.canTransitionToSelf) continue;
                // The exit time is a minimum, not a moment: once the clip has played that far, the
                // transition stays eligible while its conditions are tested every frame.
                if (t.hasExitTime && normalizedTime() < t.exitTime) continue;
                if (!t.hasExitTime && t.conditions.empty()) continue;  // would fire every frame
                if (!conditionsHold(t)) continue;
                chosen = &t;
                break;
            }
        }
        if (chosen) {
            // Happens only once the transition is chosen, so candidates that were rejected leave
            // their triggers set.
            consumeTriggers(*chosen);
            enter(stateIndex(chosen->to), chosen->duration);
        }
    }
    // Both states are evaluated after the transition choice, so a blend started this frame shows
    // the old state at weight 0 and does not jump.
    evaluateState(current_, currentTime_, scratchA_);
    if (next_ >= 0) {
        evaluateState(next_, nextTime_, scratchB_);
        // For example, 0.05 seconds into a 0.2 second blend gives weight 0.25 for the entered
        // state.
        float w = blendDuration_ > 0 ? std::clamp(blendTime_ / blendDuration_, 0.0f, 1.0f) : 1.0f;
        RigPose::blend(scratchA_, scratchB_, w, pose_);
    } else {
        pose_ = *scratchA_;
    }
    applyPose();
}

// ---- rig ------------------------------------------------------------------------------------------

namespace {
// Depth-first search that includes the root itself; with duplicate names the first one met wins.
Transform* findBone(Transform& root, std::string_view name) {
    if (root.gameObject().name() == name) return &root;
    for (std::size_t i = 0; i < root.childCount(); ++i)
        if (Transform* t = findBone(root.child(i), name)) return t;
    return nullptr;
}
}  // namespace

void Animator::rebind() {
    // bound_ stays false while detached, so the search still happens at a later pose.
    if (!attached()) return;
    // Set even if some bones are missing, so that a partial rig is not searched again every frame.
    bound_ = true;
    for (int i = 0; i < kRigBoneCount; ++i) {
        BoneBinding& b = (*bones_)[std::size_t(i)];
        // Bones already bound keep their stored rest transform. Reading it again from an animated
        // bone would take the current pose as rest and add the next pose on top.
        if (b.bone) continue;
        Transform* t = findBone(gameObject().transform(), boneName(i));
        b.bone.reset(t);
        if (t) {
            b.restRotation = t->localRotation();
            b.restPosition = t->localPosition();
        }
    }
}

int Animator::boundBoneCount() const {
    int n = 0;
    for (const BoneBinding& b : *bones_) n += b.bone ? 1 : 0;
    return n;
}

void Animator::applyPose() {
    if (!bound_) rebind();
    bool lost = false;
    for (int i = 0; i < kRigBoneCount; ++i) {
        BoneBinding& b = (*bones_)[std::size_t(i)];
        Transform* t = b.bone.get();
        if (!t) {
            // Tells a bone that was bound and has since gone from one that was never found; only
            // the former calls for a new search.
            lost |= b.bone.wasSet();
            continue;
        }
        // Composes with the stored rest rotation, not the current one, so poses do not accumulate
        // from frame to frame. Position is written for the pelvis alone; other bones keep theirs.
        t->setLocalRotation(b.restRotation * pose_->rotations[std::size_t(i)]);
        if (i == int(Bone::Pelvis)) t->setLocalPosition(b.restPosition + pose_->pelvisOffset);
    }
    if (lost) {
        // A bone was destroyed (a head swapped, a limb blown off): look for a replacement once.
        for (BoneBinding& b : *bones_)
            if (!b.bone && b.bone.wasSet()) b.bone.reset();
        bound_ = false;
    }
}

void Animator::onEnable() {
    AnimatorWorld::of(engine()).add(*this);
}
void Animator::onDisable() {
    // world_ is null when the world has already let go of this animator, as after onShutdown().
    if (world_) world_->remove(*this);
}

// ---- world ----------------------------------------------------------------------------------------

AnimatorWorld& AnimatorWorld::of(Engine& engine) {
    return engine.getOrAddModule<AnimatorWorld>();
}

void AnimatorWorld::add(Animator& a) {
    // Adding twice would leave two entries but a single worldIndex_, so a repeat is ignored. An
    // animator belongs to one world at a time.
    if (a.world_ == this) return;
    if (a.world_) a.world_->remove(a);
    a.world_ = this;
    a.worldIndex_ = animators_.size();
    animators_.push_back(&a);
}

void AnimatorWorld::remove(Animator& a) {
    if (a.world_ != this) return;
    // Removes in constant time by moving the last entry into the gap: taking A from [A, B, C]
    // leaves [C, B]. The moved entry needs its new index, and update order is not preserved.
    std::size_t i = a.worldIndex_;
    animators_[i] = animators_.back();
    animators_[i]->worldIndex_ = i;
    animators_.pop_back();
    a.world_ = nullptr;
}

void AnimatorWorld::onTweens(Engine& engine) {
    const float dt = engine.time().deltaTime();
    // Iterates over a copy because add() and remove() may change animators_ during the loop. An
    // animator removed meanwhile fails the world_ test below; one added waits for the next frame.
    work_.assign(animators_.begin(), animators_.end());
    // An animator of a scene still being activated waits for the whole scene (Engine::held).
    for (Animator* a : work_)
        if (a->world_ == this && !engine.held(a->gameObject())) a->update(dt);
}

void AnimatorWorld::onShutdown(Engine&) {
    // Clears the back pointers so that a later onDisable() does not call into this module.
    for (Animator* a : animators_) a->world_ = nullptr;
    animators_.clear();
    work_.clear();
}

}  // namespace anvil
