// Ragdoll: a character body of muscles (rigid bodies joined by cone-twist joints) that follows an
// animated skeleton of bones. Pin weight (0..1) pulls each muscle towards its bone's animated
// pose; muscle weight (0..1) is the joints' strength in holding the animated angles. Dead sets pin
// weight 0 and the dead muscle weight, so the body goes limp and falls.
//
// Bones come from the controller's description (created under the controller's object where no
// child of that name exists) or, with `targetRoot` set, from a hierarchy that has bones with the
// description's names (Pelvis, Spine, Head, UpperArm.L, ...). The muscles live in their own root
// object in the same scene ("<name> Ragdoll"), which the controller owns. After each frame the
// bones show the muscles' pose (mapping weight); at the start of the next one they are put back to
// the animated pose, so the animator and the pins always see the animation.
#pragma once

#include <string>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/layers.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"

namespace anvil {

class Rigidbody;
class RagdollController;

inline const EnumInfo& reflectEnum(ColliderShape) {
    return enumNames<ColliderShape>("ColliderShape", {{"Box", ColliderShape::Box},
                                                      {"Sphere", ColliderShape::Sphere},
                                                      {"Capsule", ColliderShape::Capsule}});
}

struct MuscleDescription {
    std::string name;    // the bone's name
    std::string parent;  // the parent muscle's name; empty for the root muscle (the pelvis)
    ColliderShape shape = ColliderShape::Capsule;
    // Box: full size. Sphere: x is the radius. Capsule: x is the radius, y the height along `axis`.
    Vec3 size{0.1f, 0.4f, 0.1f};
    Vec3 center{0.0f};  // shape centre in bone space
    // Rest pose of the bone relative to its parent bone (the root: relative to the controller).
    Vec3 localPosition{0.0f};
    Vec3 localEuler{0.0f};
    float mass = 1;
    Vec3 axis{0, 1, 0};  // the bone's length axis in bone space (capsule axis and joint twist axis)
    float swingLimit = 45;
    float swing2Limit = 45;
    float twistLimit = 30;

    static void reflect(TypeBuilder<MuscleDescription>& t) {
        t.field("name", &MuscleDescription::name);
        t.field("parent", &MuscleDescription::parent);
        t.field("shape", &MuscleDescription::shape);
        t.field("size", &MuscleDescription::size);
        t.field("center", &MuscleDescription::center);
        t.field("localPosition", &MuscleDescription::localPosition);
        t.field("localEuler", &MuscleDescription::localEuler);
        t.field("mass", &MuscleDescription::mass);
        t.field("axis", &MuscleDescription::axis);
        t.field("swingLimit", &MuscleDescription::swingLimit);
        t.field("swing2Limit", &MuscleDescription::swing2Limit);
        t.field("twistLimit", &MuscleDescription::twistLimit);
    }
};

struct RagdollDescription {
    std::vector<MuscleDescription> muscles;  // parents before children

    // The standard body of 11 muscles (pelvis, spine, head, upper and lower arms and legs) for a
    // character of the given height standing with its feet at the origin, facing +Z.
    static RagdollDescription humanoid(float height = 1.8f);
    // "" when valid, else what is wrong (unknown or later parent, duplicate name, bad size, a joint
    // limit outside 0..180 degrees).
    std::string validate() const;

    static void reflect(TypeBuilder<RagdollDescription>& t) {
        t.field("muscles", &RagdollDescription::muscles);
    }
};

enum class RagdollState { Alive, Dead };
inline const EnumInfo& reflectEnum(RagdollState) {
    return enumNames<RagdollState>("RagdollState",
                                   {{"Alive", RagdollState::Alive}, {"Dead", RagdollState::Dead}});
}

// On each muscle's object: lets a collider find its muscle, the muscle's body and the controller.
class MuscleCollision : public Component {
    ANVIL_COMPONENT(MuscleCollision)
public:
    RagdollController* controller() const { return controller_.get(); }
    Rigidbody* rigidbody() const;
    int muscleIndex() const { return index_; }
    const std::string& muscleName() const;
    Transform* bone() const;
    // The muscle a collider belongs to, or null.
    static MuscleCollision* of(const Collider& collider);

private:
    friend class RagdollController;
    Ref<RagdollController> controller_;
    int index_ = -1;
};

class RagdollController : public Component {
    ANVIL_COMPONENT(RagdollController)
public:
    RagdollController() = default;
    RagdollController(const RagdollController&) = default;
    ~RagdollController() override;

    static void reflect(TypeBuilder<RagdollController>& t) {
        t.field("description", &RagdollController::description_);
        t.field("targetRoot", &RagdollController::targetRoot_);
        t.field("muscleLayer", &RagdollController::muscleLayer_);
        t.field("state", &RagdollController::state_);
        t.field("pinWeight", &RagdollController::pinWeight_);
        t.field("muscleWeight", &RagdollController::muscleWeight_);
        t.field("deadMuscleWeight", &RagdollController::deadMuscleWeight_);
        t.field("mappingWeight", &RagdollController::mappingWeight_);
        // A description the body would refuse to build (joint limits, parents, sizes) is refused
        // with the content; an empty one means the built-in humanoid.
        t.rule([](const RagdollController& c, RuleReport& r) {
            // Layer names as the loader reads an object's "layer".
            if (Layers::nameToLayer(c.muscleLayer_) < 0)
                r.error("muscleLayer", "unknown layer \"" + c.muscleLayer_ + "\"");
            if (c.description_.muscles.empty()) return;
            if (std::string why = c.description_.validate(); !why.empty()) r.error("description", why);
        });
    }

    // Configuration, read when the body is built (first enable).
    const RagdollDescription& description() const { return description_; }
    void setDescription(RagdollDescription d) { description_ = std::move(d); }
    Transform* targetRoot() const { return targetRoot_.get(); }
    void setTargetRoot(Transform* root) { targetRoot_.reset(root); }
    const std::string& muscleLayer() const { return muscleLayer_; }
    void setMuscleLayer(std::string layer) { muscleLayer_ = std::move(layer); }

    RagdollState state() const { return state_; }
    // Dead: pin weight 0 and muscle weight `deadMuscleWeight`, unless a muscle weight was set since
    // the last physics step (`setMuscleWeight(0.2f); setState(Dead)` keeps 0.2). Alive again keeps
    // the weights as they are (set them to bring the body back under control).
    void setState(RagdollState s);
    bool isDead() const { return state_ == RagdollState::Dead; }
    float pinWeight() const { return pinWeight_; }
    void setPinWeight(float w);
    float muscleWeight() const { return muscleWeight_; }
    void setMuscleWeight(float w);
    float deadMuscleWeight() const { return deadMuscleWeight_; }
    void setDeadMuscleWeight(float w);
    // How much the bones show the muscles' pose after each frame (0: the bones stay animated).
    float mappingWeight() const { return mappingWeight_; }
    void setMappingWeight(float w);

    bool built() const { return built_; }
    std::size_t muscleCount() const { return muscles_->size(); }
    const std::string& muscleName(std::size_t i) const { return (*muscles_)[i].name; }
    Rigidbody* muscleRigidbody(std::size_t i) const { return (*muscles_)[i].rigidbody.get(); }
    Transform* muscleBone(std::size_t i) const { return (*muscles_)[i].bone.get(); }
    Rigidbody* findMuscle(std::string_view name) const;
    // The muscle driven by a bone (a configured bone reference, or the object of a bone's own
    // rigid body, which the muscle replaces), or null.
    Rigidbody* muscleForBone(const Transform& bone) const;
    Rigidbody* pelvis() const { return muscles_->empty() ? nullptr : muscles_->front().rigidbody.get(); }
    GameObject* muscleRoot() const { return muscleRoot_->get(); }

    void remapReferences(const RefRemap& map) override { targetRoot_.remap(map); }

protected:
    void onEnable() override;
    void onDisable() override;
    void onFixedUpdate() override;
    void onLateUpdate() override;
    void onDestroy() override;

private:
    struct Muscle {
        std::string name;
        int parent = -1;
        Ref<Transform> bone;
        Ref<GameObject> object;
        Ref<Rigidbody> rigidbody;
        JointId joint = 0;
        JointSettings jointSettings;
        Vec3 centerOfMass{0.0f};  // in bone space
        // The bone's animated local pose, captured after the frame and put back at the next one.
        Vec3 animatedPosition{0.0f};
        Quat animatedRotation{1, 0, 0, 0};
        bool captured = false;
        // The bone's animated world pose of this frame, taken before any bone is mapped (a parent
        // written first would otherwise drag its children's animated pose along).
        Vec3 animatedWorldPosition{0.0f};
        Quat animatedWorldRotation{1, 0, 0, 0};
        // The bone as written in this frame's mapping (a child reads its parent's through it).
        Transform* mappedBone = nullptr;
        // World pose given to the bone in this frame's mapping.
        bool mapped = false;
        Vec3 mappedPosition{0.0f};
        Quat mappedRotation{1, 0, 0, 0};
        // Target world pose of this step.
        Vec3 targetPosition{0.0f};
        Quat targetRotation{1, 0, 0, 0};
    };

    void build();
    // The steps of build.
    bool findBones(const RagdollDescription& d, std::vector<Transform*>& bones, std::vector<int>& muscleOf);
    void addMuscleShape(GameObject& muscleObject, const MuscleDescription& md, Transform& bone,
                        Collider* own);
    void setRestJoint(Muscle& m, const MuscleDescription& md, Transform& bone);
    void createJoints();
    void restoreAnimatedPose();
    void computeTargets();
    bool unitScale() const;
    void applyPins(float dt);
    void applyMuscles(float dt);
    // Muscles are driven (moved to their targets, not simulated) exactly while the pin weight is 1.
    void updateDrive();
    // Maps every bone from its muscle at full mapping weight, capturing its animated pose first.
    void mapFully();
    // Writes the world pose p, q onto muscle m's bone and marks it mapped: from its parent's pose
    // just written when the parent is mapped, is the bone's parent and has unit scale.
    void writeMappedPose(Muscle& m, Transform& bone, bool fast, const Vec3& p, const Quat& q);
    // A dead body: false when it is asleep or has just come to rest (and is put to sleep).
    bool settle(float dt);
    bool fullyDriven() const;

    RagdollDescription description_;
    Ref<Transform> targetRoot_;
    std::string muscleLayer_ = "Ragdoll";
    RagdollState state_ = RagdollState::Alive;
    float pinWeight_ = 1;
    float muscleWeight_ = 1;
    float deadMuscleWeight_ = 0;
    float mappingWeight_ = 1;

    // Run-time: a copy builds its own body when it is first enabled.
    Transient<bool> built_;
    Transient<bool> subscribed_;
    Transient<bool> muscleWeightSet_;
    Transient<std::uint64_t> muscleWeightStep_;  // the world's step count when it was last set
    Transient<std::vector<Muscle>> muscles_;
    Transient<Ref<GameObject>> muscleRoot_;
    Transient<PhysicsWorld*> world_;
    Transient<float> restTime_;  // how long a limp body has lain still
    // The drive last given to the muscles at a step (-1: none yet), so that a step whose pin
    // weight asks for the same drive leaves the bodies alone.
    Transient<int, -1> stepDrive_;
};

}  // namespace anvil
