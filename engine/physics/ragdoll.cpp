// Ragdoll controller: builds the muscles, keeps them pinned to the animated bones, drives the
// joints towards the animated angles, and shows the physical pose on the bones after each frame.
#include "engine/physics/ragdoll.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/physics/internal/world_impl.h"
#include "engine/physics/rigidbody.h"

namespace anvil {

namespace {

// Axis and angle (radians) of the rotation that takes `from` to `to`, as one vector.
Vec3 rotationVector(Quat to, Quat from) {
    // Works on the single turn that is left after undoing `from`. A quarter turn about Y gives w =
    // 0.707 and y = 0.707, so s is 0.707, the angle is 2 * atan2(0.707, 0.707) = 1.571, and the
    // result is (0, 1.571, 0).
    Quat e = glm::normalize(to * glm::inverse(from));
    // A quaternion and its negative are the same rotation. Taking the one with w >= 0 keeps the
    // angle within pi, so the caller turns the short way round.
    if (e.w < 0) e = -e;
    Vec3 v(e.x, e.y, e.z);
    float s = glm::length(v);
    // With almost no rotation the axis is undefined, and dividing by s would blow up.
    if (s < 1e-7f) return Vec3(0.0f);
    float angle = 2 * std::atan2(s, e.w);
    return v / s * angle;
}

// Returns 0 for a missing or kinematic body, which applyMuscles relies on: a kinematic child then
// gets no impulse, and a kinematic parent counts as immovable.
float meanInertia(const Rigidbody* rb) {
    if (!rb || rb->isKinematic()) return 0;
    Vec3 i = rb->inertiaTensor();
    return (i.x + i.y + i.z) / 3;
}

// Depth first, testing the root itself before its children, so with duplicate names the first one
// met on the way down wins.
Transform* findByName(Transform& root, std::string_view name) {
    if (root.gameObject().name() == name) return &root;
    for (std::size_t i = 0; i < root.childCount(); ++i)
        if (Transform* t = findByName(root.child(i), name)) return t;
    return nullptr;
}

// How strongly the joints chase the animated angles at muscle weight 1 (fraction per step).
constexpr float kMuscleGain = 0.5f;
// A dead body whose muscles all move slower than this for kRestTime has come to rest: it is put
// to sleep (its joints' pull would otherwise roll a limb lying on the floor for ever, a twitch of a
// few centimetres a second). Bullet's own rule (0.8 m/s for 2 s) is far looser.
constexpr float kRestSpeed = 0.12f;  // m/s
constexpr float kRestTime = 0.5f;    // s

}  // namespace

// ---- description ----------------------------------------------------------------------------

RagdollDescription RagdollDescription::humanoid(float height) {
    // The numbers below are for a 1.8 tall body. A height of 0.9 gives s = 0.5 and halves sizes,
    // centres and offsets, while masses and joint limits stay as listed.
    const float s = height / 1.8f;
    RagdollDescription d;
    auto add = [&](const char* name, const char* parent, ColliderShape shape, Vec3 size, Vec3 center,
                   Vec3 local, float mass, Vec3 axis, float swing1, float swing2, float twist) {
        MuscleDescription m;
        m.name = name;
        m.parent = parent;
        m.shape = shape;
        m.size = size * s;
        m.center = center * s;
        m.localPosition = local * s;
        m.mass = mass;
        m.axis = axis;
        m.swingLimit = swing1;
        m.swing2Limit = swing2;
        m.twistLimit = twist;
        d.muscles.push_back(m);
    };
    // The axis points from the bone's origin along its length: up for the trunk and head, down for
    // the limbs. Both signs give a Y capsule in addMuscleShape; the direction matters to the
    // joint's twist axis.
    const Vec3 up(0, 1, 0), down(0, -1, 0);
    using S = ColliderShape;
    // The offsets add up to a standing body: pelvis at 0.95, hip at 0.95 - 0.05 = 0.90, knee at
    // 0.45, and another 0.45 of lower leg reaches the ground at 0.
    add("Pelvis", "", S::Box, {0.32f, 0.2f, 0.2f}, {0, 0, 0}, {0, 0.95f, 0}, 10, up, 0, 0, 0);
    add("Spine", "Pelvis", S::Capsule, {0.13f, 0.45f, 0}, {0, 0.225f, 0}, {0, 0.1f, 0}, 12, up, 30, 30, 20);
    add("Head", "Spine", S::Sphere, {0.12f, 0, 0}, {0, 0.12f, 0}, {0, 0.5f, 0}, 4, up, 40, 40, 40);
    // The upper arm is added before the lower arm because validate accepts only an earlier entry
    // as parent. The names are temporary strings, which is fine since `add` copies them into the
    // description.
    for (int side = 0; side < 2; ++side) {
        float x = side == 0 ? -1.0f : 1.0f;
        std::string l = side == 0 ? ".L" : ".R";
        std::string ua = "UpperArm" + l, la = "LowerArm" + l;
        add(ua.c_str(), "Spine", S::Capsule, {0.05f, 0.3f, 0}, {0, -0.15f, 0}, {0.24f * x, 0.42f, 0}, 2, down,
            80, 80, 45);
        add(la.c_str(), ua.c_str(), S::Capsule, {0.045f, 0.3f, 0}, {0, -0.15f, 0}, {0, -0.3f, 0}, 1.5f, down,
            80, 10, 10);
    }
    for (int side = 0; side < 2; ++side) {
        float x = side == 0 ? -1.0f : 1.0f;
        std::string l = side == 0 ? ".L" : ".R";
        std::string ul = "UpperLeg" + l, ll = "LowerLeg" + l;
        add(ul.c_str(), "Pelvis", S::Capsule, {0.08f, 0.45f, 0}, {0, -0.225f, 0}, {0.1f * x, -0.05f, 0}, 7,
            down, 60, 40, 20);
        add(ll.c_str(), ul.c_str(), S::Capsule, {0.06f, 0.45f, 0}, {0, -0.225f, 0}, {0, -0.45f, 0}, 4, down,
            80, 10, 10);
    }
    return d;
}

// Stops at the first problem found. build and findBones depend on what passes here: one root at
// index 0, unique names, and parents that come before their children.
std::string RagdollDescription::validate() const {
    if (muscles.empty()) return "the ragdoll has no muscles";
    for (std::size_t i = 0; i < muscles.size(); ++i) {
        const auto& m = muscles[i];
        std::string at = "muscles[" + std::to_string(i) + "]";
        if (m.name.empty()) return at + ".name is empty";
        if (i == 0 && !m.parent.empty()) return at + " (the root) must have no parent";
        if (i > 0 && m.parent.empty())
            return at + " (\"" + m.name + "\") needs a parent: only the first muscle is the root";
        // The root has no parent to look for, so it starts as found.
        bool parentFound = i == 0;
        // Looking only at earlier entries is enough for duplicates, as the later of two equal
        // names meets the earlier one. It also refuses a muscle that names itself or a later
        // muscle as parent.
        for (std::size_t k = 0; k < i; ++k) {
            if (muscles[k].name == m.name) return at + ".name \"" + m.name + "\" is used twice";
            if (muscles[k].name == m.parent) parentFound = true;
        }
        if (!parentFound) return at + ".parent \"" + m.parent + "\" is not an earlier muscle";
        // Written as a negated comparison so that NaN is refused too; the size and limit checks
        // have the same form or effect.
        if (!(m.mass > 0)) return at + ".mass must be positive";
        // Spheres and capsules need only a positive radius. A capsule height that is too small is
        // accepted here and raised to twice the radius in addMuscleShape.
        float r = m.size.x;
        bool sizeOk = m.shape == ColliderShape::Box ? (m.size.x > 0 && m.size.y > 0 && m.size.z > 0) : r > 0;
        if (!sizeOk) return at + ".size must be positive";
        for (auto [field, limit] :
             {std::pair{"swingLimit", m.swingLimit}, std::pair{"swing2Limit", m.swing2Limit},
              std::pair{"twistLimit", m.twistLimit}})
            if (!(limit >= 0 && limit <= 180)) return at + "." + field + " must be 0 to 180 degrees";
    }
    return {};
}

// ---- muscle collision -------------------------------------------------------------------------

Rigidbody* MuscleCollision::rigidbody() const {
    // Gives null without a controller, while the index is still -1, or when the index is past the
    // controller's present muscle list.
    RagdollController* c = controller_.get();
    return c && index_ >= 0 && std::size_t(index_) < c->muscleCount()
               ? c->muscleRigidbody(std::size_t(index_))
               : nullptr;
}

const std::string& MuscleCollision::muscleName() const {
    // The method returns a reference, so the no-muscle case needs a string that outlives the call.
    static const std::string none;
    RagdollController* c = controller_.get();
    return c && index_ >= 0 && std::size_t(index_) < c->muscleCount() ? c->muscleName(std::size_t(index_))
                                                                      : none;
}

Transform* MuscleCollision::bone() const {
    RagdollController* c = controller_.get();
    return c && index_ >= 0 && std::size_t(index_) < c->muscleCount() ? c->muscleBone(std::size_t(index_))
                                                                      : nullptr;
}

// Tries the collider's own object first, then the object of the body it is attached to, which
// covers a collider placed on a different object from its muscle's body. An unattached collider is
// turned away before its object is asked for.
MuscleCollision* MuscleCollision::of(const Collider& collider) {
    if (!collider.attached()) return nullptr;
    if (auto* m = collider.gameObject().getComponent<MuscleCollision>()) return m;
    if (Rigidbody* rb = collider.attachedRigidbody()) return rb->gameObject().getComponent<MuscleCollision>();
    return nullptr;
}

// ---- controller -------------------------------------------------------------------------------

RagdollController::~RagdollController() {
    // The subscription holds a raw pointer to this controller, so it must not outlast it. After
    // onDisable the flag is already false and nothing is removed twice.
    if (subscribed_ && world_) world_->frameStarted.remove(this, &RagdollController::restoreAnimatedPose);
}

void RagdollController::setState(RagdollState s) {
    if (s == state_) return;
    state_ = s;
    if (s == RagdollState::Dead) {
        pinWeight_ = 0;
        // A muscle weight set as part of the same blow (since the last step) is what the caller
        // wants the falling body to keep; otherwise it goes as limp as configured.
        bool setForThisDeath = muscleWeightSet_ && world_ && muscleWeightStep_ == world_->stepCount();
        if (!setForThisDeath) muscleWeight_ = deadMuscleWeight_;
        updateDrive();
        for (auto& m : *muscles_)
            if (Rigidbody* rb = m.rigidbody.get()) rb->wakeUp();
    }
}

void RagdollController::setPinWeight(float w) {
    pinWeight_ = std::clamp(w, 0.0f, 1.0f);
    // At once: a push that follows the release (a blow, a kick) moves a simulated body.
    updateDrive();
}

void RagdollController::updateDrive() {
    if (!world_) return;
    const bool drive = pinWeight_ >= 1;
    stepDrive_ = drive ? 1 : 0;
    for (auto& m : *muscles_)
        if (Rigidbody* rb = m.rigidbody.get()) rb->setDriven(drive);
}
void RagdollController::setMuscleWeight(float w) {
    muscleWeight_ = std::clamp(w, 0.0f, 1.0f);
    muscleWeightSet_ = true;
    muscleWeightStep_ = world_ ? world_->stepCount() : 0;
}
void RagdollController::setDeadMuscleWeight(float w) {
    deadMuscleWeight_ = std::clamp(w, 0.0f, 1.0f);
}
void RagdollController::setMappingWeight(float w) {
    mappingWeight_ = std::clamp(w, 0.0f, 1.0f);
}

// Matches the exact bone object, not its name or its descendants. Null also covers a muscle whose
// body is gone.
Rigidbody* RagdollController::muscleForBone(const Transform& bone) const {
    for (auto& m : *muscles_)
        if (m.bone.get() == &bone) return m.rigidbody.get();
    return nullptr;
}

Rigidbody* RagdollController::findMuscle(std::string_view name) const {
    for (auto& m : *muscles_)
        if (m.name == name) return m.rigidbody.get();
    return nullptr;
}

void RagdollController::onEnable() {
    world_ = &PhysicsWorld::of(engine());
    // The flag keeps the callback from being added twice.
    if (!subscribed_) {
        world_->frameStarted.add(this, &RagdollController::restoreAnimatedPose);
        subscribed_ = true;
    }
    // The body is built on the first enable only; later enables wake the existing one. built_ is
    // set even when build fails, so a failed build is not tried again and the branch below finds
    // no root object.
    if (!built_) {
        build();
        return;
    }
    // The bodies are activated before the joints are made, since createJoints skips a body that
    // has no proxy.
    if (GameObject* root = muscleRoot_->get()) {
        root->setActive(true);
        createJoints();
    }
}

// Without the subscription the bones are no longer put back, so they stay in the pose last given
// to them until something else moves them.
void RagdollController::onDisable() {
    if (subscribed_ && world_) world_->frameStarted.remove(this, &RagdollController::restoreAnimatedPose);
    subscribed_ = false;
    if (GameObject* root = muscleRoot_->get()) root->setActive(false);  // joints go with the bodies
    // Clearing the ids makes createJoints build fresh joints at the next enable.
    for (auto& m : *muscles_) m.joint = 0;
}

// The muscles hang under their own root rather than under this object, so they have to be
// destroyed explicitly.
void RagdollController::onDestroy() {
    if (GameObject* root = muscleRoot_->get()) engine().destroy(*root);
}

void RagdollController::build() {
    built_ = true;
    RagdollDescription fallback;
    const RagdollDescription* d = &description_;
    if (description_.muscles.empty()) {
        fallback = RagdollDescription::humanoid();
        d = &fallback;
    }
    if (std::string err = d->validate(); !err.empty()) {
        Log::error("ragdoll on " + gameObject().path() + ": " + err);
        return;
    }
    int layer = Layers::nameToLayer(muscleLayer_);
    if (layer < 0) {
        Log::error("ragdoll on " + gameObject().path() + ": unknown muscle layer \"" + muscleLayer_ + "\"");
        layer = 0;
    }

    // Bones: found in the target hierarchy, or found or made under this object from the description.
    Transform* root = targetRoot_.get();
    const std::size_t n = d->muscles.size();
    std::vector<Transform*> bones;
    std::vector<int> muscleOf;  // description index -> muscle index
    if (!findBones(*d, bones, muscleOf)) return;

    // Muscles: one body per bone, in their own root object in this object's scene.
    auto tree = std::make_unique<GameObject>(gameObject().name() + " Ragdoll");
    // The body's own muscles never collide with each other: the joint limits keep the limbs
    // apart, and their overlaps would be most of a level's contact pairs.
    const std::uint32_t group = world_->newIgnoreGroup();
    // A body that starts fully pinned enters the world driven, with the pairs that go with it.
    const bool startsPinned = state_ != RagdollState::Dead && pinWeight_ >= 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (muscleOf[i] < 0) continue;
        const MuscleDescription& md = d->muscles[i];
        Muscle& m = (*muscles_)[std::size_t(muscleOf[i])];
        Transform& bone = *bones[i];
        GameObject& mo = tree->createChild(md.name);
        mo.setLayer(layer);
        mo.transform().setLocalPosition(bone.position());
        mo.transform().setLocalRotation(bone.rotation());
        Collider* own = root ? bone.gameObject().getComponent<Collider>() : nullptr;
        if (own && own->isTrigger()) own = nullptr;
        addMuscleShape(mo, md, bone, own);
        // The muscle takes over from the bone's own collider, and from its own body, which would
        // otherwise fall away from the animation and drag the bone with it.
        if (own) own->setEnabled(false);
        if (root && &bone.gameObject() != &gameObject())
            if (auto* boneBody = bone.gameObject().getComponent<Rigidbody>()) boneBody->setEnabled(false);
        auto& rb = mo.addComponent<Rigidbody>();
        rb.setMass(md.mass);
        rb.setIgnoreGroup(group);
        rb.setDriven(startsPinned);
        auto& mc = mo.addComponent<MuscleCollision>();
        mc.controller_.reset(this);
        mc.index_ = muscleOf[i];
        m.object.reset(&mo);
        m.rigidbody.reset(&rb);

        setRestJoint(m, md, bone);
    }
    GameObject& live = engine().adopt(std::move(tree), nullptr, gameObject().scene());
    muscleRoot_->reset(&live);
    world_->flush();
    for (auto& m : *muscles_) {
        Rigidbody* rb = m.rigidbody.get();
        Transform* bone = m.bone.get();
        if (rb && bone)
            m.centerOfMass = glm::inverse(rb->rotation()) * (rb->worldCenterOfMass() - rb->position());
    }
    createJoints();
    // A character configured dead starts limp.
    if (state_ == RagdollState::Dead) {
        pinWeight_ = 0;
        muscleWeight_ = deadMuscleWeight_;
    }
}

// The first step of build: each described bone found under the target root, or found or made
// under this object; muscles_ gets one entry per bone present.
bool RagdollController::findBones(const RagdollDescription& d, std::vector<Transform*>& bones,
                                  std::vector<int>& muscleOf) {
    Transform* root = targetRoot_.get();
    const std::size_t n = d.muscles.size();
    bones.assign(n, nullptr);
    muscleOf.assign(n, -1);
    muscles_->clear();
    for (std::size_t i = 0; i < n; ++i) {
        const MuscleDescription& md = d.muscles[i];
        int parentDesc = -1;
        // Names are unique, so at most one earlier entry matches; the root keeps -1.
        for (std::size_t k = 0; k < i; ++k)
            if (d.muscles[k].name == md.parent) parentDesc = int(k);
        // A missing bone in a hierarchy hands its children to its nearest present ancestor.
        int parentMuscle = -1;
        // With Pelvis, a missing Spine and Head, Head starts at p = 1, finds muscleOf[1] = -1,
        // moves to p = 0 and gets Pelvis. If no ancestor is present the parent stays -1 and the
        // muscle has no joint. p only goes down, so the loop ends.
        for (int p = parentDesc; p >= 0 && parentMuscle < 0;) {
            parentMuscle = muscleOf[std::size_t(p)];
            if (parentMuscle < 0) {
                int next = -1;
                for (std::size_t k = 0; k < std::size_t(p); ++k)
                    if (d.muscles[k].name == d.muscles[std::size_t(p)].parent) next = int(k);
                p = next;
            }
        }
        Transform* bone = nullptr;
        if (root) {
            // Searches from the target root, not from the parent bone, so the skeleton may nest
            // its bones differently from the description.
            bone = findByName(*root, md.name);
            if (!bone) {
                Log::warning("ragdoll on " + gameObject().path() + ": no bone named \"" + md.name +
                             "\" under " + root->gameObject().path());
                // Leaves bones[i] null and muscleOf[i] at -1, which build and the ancestor search
                // above take as absent.
                continue;
            }
        } else {
            // Without a target root each earlier entry was found or made, so the parent's bone is
            // never null here. Only direct children are searched.
            Transform& parentT = parentDesc >= 0 ? *bones[std::size_t(parentDesc)] : transform();
            for (std::size_t c = 0; c < parentT.childCount() && !bone; ++c)
                if (parentT.child(c).gameObject().name() == md.name) bone = &parentT.child(c);
            if (!bone) {
                // Only a newly made bone gets the described rest pose; one that already exists
                // keeps its present pose.
                bone = &engine().createObject(md.name, &parentT).transform();
                bone->setLocalPosition(md.localPosition);
                bone->setLocalEulerAngles(md.localEuler);
            }
        }
        bones[i] = bone;
        // Taken before the push_back below, so it is the index the new muscle will have.
        muscleOf[i] = int(muscles_->size());
        Muscle m;
        m.name = md.name;
        m.parent = parentMuscle;
        m.bone.reset(bone);
        muscles_->push_back(std::move(m));
    }
    if (muscles_->empty()) {
        Log::error("ragdoll on " + gameObject().path() + ": none of its bones was found");
        return false;
    }
    return true;
}

// The muscle's collider: the bone's own shape when it has one, else the described one, at the
// bone's scale.
void RagdollController::addMuscleShape(GameObject& mo, const MuscleDescription& md, Transform& bone,
                                       Collider* own) {
    Vec3 scale = bone.lossyScale();
    ColliderShape shape = own ? own->shape() : md.shape;
    // A scaled character gets muscles of its size (the description is in bone units).
    Vec3 center = (own ? own->center() : md.center) * scale;
    // Sizes use the absolute scale, as a mirrored bone still needs positive sizes. The centre
    // above keeps the sign, so a scale of -1 moves it to the mirrored side.
    const Vec3 as = glm::abs(scale);
    // A sphere cannot stretch, so it takes the largest of the three scales.
    const float maxScale = std::max({as.x, as.y, as.z});
    // Picks the coordinate axis for the capsule, testing x, then z, and falling back to y. The
    // sign is dropped, so (0, -1, 0) gives 1.
    int axis = std::abs(md.axis.x) > 0.5f ? 0 : (std::abs(md.axis.z) > 0.5f ? 2 : 1);
    switch (shape) {
        case ColliderShape::Box: {
            auto& c = mo.addComponent<BoxCollider>();
            // The cast holds because the switch is on own->shape() whenever the bone has its own
            // collider.
            c.setSize((own ? static_cast<BoxCollider*>(own)->size() : md.size) * as);
            c.setCenter(center);
            break;
        }
        case ColliderShape::Sphere: {
            auto& c = mo.addComponent<SphereCollider>();
            c.setRadius((own ? static_cast<SphereCollider*>(own)->radius() : md.size.x) * maxScale);
            c.setCenter(center);
            break;
        }
        case ColliderShape::Capsule: {
            auto& c = mo.addComponent<CapsuleCollider>();
            auto* cap = own ? static_cast<CapsuleCollider*>(own) : nullptr;
            int a = cap ? cap->direction() : axis;
            float radius = cap ? cap->radius() : md.size.x;
            // Keeps the described capsule at least as tall as its two caps: radius 0.3 with height
            // 0.4 becomes 0.6.
            float height = cap ? cap->height() : std::max(md.size.y, 2 * md.size.x);
            c.setDirection(a);
            // The radius follows the larger scale of the two axes across the capsule and the
            // height follows the one along it. With direction 1 and scale (2, 3, 1) the radius is
            // doubled and the height tripled.
            c.setRadius(radius * std::max(as[(a + 1) % 3], as[(a + 2) % 3]));
            c.setHeight(height * as[a]);
            c.setCenter(center);
            break;
        }
    }
}

// The joint at the bone's origin, at rest in the bone's present pose relative to its parent.
void RagdollController::setRestJoint(Muscle& m, const MuscleDescription& md, Transform& bone) {
    // A muscle without a parent muscle moves freely and gets no joint.
    if (m.parent < 0) return;
    // The parent is the nearest present ancestor, so when a bone is missing the rest offset spans
    // the gap.
    Transform& pb = *(*muscles_)[std::size_t(m.parent)].bone;
    Quat pinv = glm::inverse(pb.rotation());
    JointSettings& js = m.jointSettings;
    js.anchor = Vec3(0.0f);
    js.twistAxis = md.axis;
    js.swingLimit = md.swingLimit;
    js.swing2Limit = md.swing2Limit;
    js.twistLimit = md.twistLimit;
    js.useRestPose = true;
    // The offset comes from world positions, so the bones' scale is already in it. An unrotated
    // pelvis at y 0.95 and spine at y 1.05 give (0, 0.1, 0). These settings are kept in the
    // muscle, so joints made again after a disable use the pose from build.
    js.restPosition = pinv * (bone.position() - pb.position());
    js.restRotation = glm::normalize(pinv * bone.rotation());
}

void RagdollController::createJoints() {
    if (!world_) return;
    for (auto& m : *muscles_) {
        // Joints that still exist are left alone, so calling this again adds no duplicates. The id
        // is checked against the world because it may refer to a joint that has gone.
        if (m.parent < 0 || (m.joint && world_->jointExists(m.joint))) continue;
        Rigidbody* child = m.rigidbody.get();
        Rigidbody* parent = (*muscles_)[std::size_t(m.parent)].rigidbody.get();
        if (!child || !parent || !child->proxy() || !parent->proxy()) continue;
        m.joint = world_->createJoint(*child, *parent, m.jointSettings);
    }
    world_->flush();
}

// Runs at frame start, before the new animation, so that it undoes last frame's mapping. Anything
// written to a muscle's bone position or rotation after onLateUpdate is replaced here.
void RagdollController::restoreAnimatedPose() {
    for (auto& m : *muscles_) {
        Transform* bone = m.bone.get();
        // Until the first onLateUpdate the stored pose is only a default, and writing it would
        // collapse the bone onto its parent.
        if (!bone || !m.captured) continue;
        bone->setLocalPosition(m.animatedPosition);
        bone->setLocalRotation(m.animatedRotation);
    }
}

// Checks only the first muscle's bone, and with an exact comparison; callers test local scales
// themselves. False sends them to the slower world-pose path.
bool RagdollController::unitScale() const {
    Transform* root = muscles_->empty() ? nullptr : muscles_->front().bone.get();
    return root && root->lossyScale() == Vec3(1.0f);
}

void RagdollController::computeTargets() {
    // Parents come first, so each bone's world pose builds on its parent's when it is a child bone
    // (and nothing is scaled, so a local offset is a world offset).
    const bool fast = unitScale();
    for (std::size_t i = 0; i < muscles_->size(); ++i) {
        Muscle& m = (*muscles_)[i];
        Transform* bone = m.bone.get();
        if (!bone) continue;
        Transform* parentBone = m.parent >= 0 ? (*muscles_)[std::size_t(m.parent)].bone.get() : nullptr;
        // The shortcut also needs the bone to be a direct child of its parent muscle's bone, as an
        // object in between would add its own offset. With the parent target at (0, 1, 0) turned
        // 90 degrees about Z, a local (0, 0.45, 0) lands at (-0.45, 1, 0).
        if (fast && parentBone && bone->parent() == parentBone && bone->localScale() == Vec3(1.0f)) {
            const Muscle& p = (*muscles_)[std::size_t(m.parent)];
            m.targetPosition = p.targetPosition + p.targetRotation * bone->localPosition();
            m.targetRotation = p.targetRotation * bone->localRotation();
        } else {
            m.targetPosition = bone->position();
            m.targetRotation = bone->rotation();
        }
    }
}

void RagdollController::applyPins(float dt) {
    const float w = pinWeight_;
    const Vec3 g = world_->gravity();
    for (auto& m : *muscles_) {
        Rigidbody* rb = m.rigidbody.get();
        if (!rb || !m.bone || !rb->proxy()) continue;
        // Spring-damper tuned to the step: at weight 1 the muscle reaches its target in one step.
        Vec3 targetCom = m.targetPosition + m.targetRotation * m.centerOfMass;
        // Aims the centre of mass rather than the bone's origin, because the velocity being
        // corrected is that of the centre of mass. A gap of 0.1 at dt 0.02 asks for a speed of 5.
        Vec3 desired = (targetCom - rb->worldCenterOfMass()) / dt;
        // Only the missing part of the velocity is added. Wanting 5 while moving at 1, weight 0.5
        // adds 2, whatever the mass.
        rb->addForce(w * (desired - rb->velocity()), ForceMode::VelocityChange);
        // Gravity is cancelled in the same share, so a pinned body does not sag: weight 1 removes
        // it fully and weight 0.25 leaves three quarters.
        if (rb->useGravity()) rb->addForce(-g * w, ForceMode::Acceleration);
        Vec3 spin = rotationVector(m.targetRotation, rb->rotation()) / dt;
        rb->addTorque(w * (spin - rb->angularVelocity()), ForceMode::VelocityChange);
    }
}

void RagdollController::applyMuscles(float dt) {
    const float w = muscleWeight_;
    const bool limp = pinWeight_ <= 0 && state_ == RagdollState::Dead;
    for (auto& m : *muscles_) {
        if (m.parent < 0) continue;
        Muscle& p = (*muscles_)[std::size_t(m.parent)];
        Rigidbody* child = m.rigidbody.get();
        Rigidbody* parent = p.rigidbody.get();
        if (!child || !parent || !m.bone || !p.bone || !child->proxy() || !parent->proxy()) continue;
        // Turn the child so that its angle to the parent matches the animated one.
        Quat targetRelative = glm::inverse(p.targetRotation) * m.targetRotation;
        Quat wanted = parent->rotation() * targetRelative;
        Vec3 desiredRelative = rotationVector(wanted, child->rotation()) / dt;
        Vec3 relative = child->angularVelocity() - parent->angularVelocity();
        Vec3 dw = (w * kMuscleGain) * (desiredRelative - relative);
        float ic = meanInertia(child), ip = meanInertia(parent);
        float effective = ip > 0 ? ic * ip / (ic + ip) : ic;
        Vec3 impulse = dw * effective;
        if (limp) {
            // Without pins the joints' pull must not keep the body awake: it acts on a body that
            // is awake (without waking it again), so a body that has come to rest falls asleep.
            btRigidBody& c = *child->proxy()->body;
            btRigidBody& p = *parent->proxy()->body;
            if (!c.isActive() || !p.isActive()) continue;
            c.applyTorqueImpulse(physics_detail::toBt(impulse));
            p.applyTorqueImpulse(physics_detail::toBt(-impulse));
            continue;
        }
        child->addTorque(impulse, ForceMode::Impulse);
        parent->addTorque(-impulse, ForceMode::Impulse);
    }
}

void RagdollController::onFixedUpdate() {
    if (!built_ || muscles_->empty() || !world_) return;
    float dt = engine().time().fixedDeltaTime();
    if (dt <= 0) return;
    // The pin weight may have been set as a field (a tween, a loaded value) since the last step.
    if (*stepDrive_ != (pinWeight_ >= 1 ? 1 : 0)) updateDrive();
    if (pinWeight_ <= 0 && state_ == RagdollState::Dead && !settle(dt)) return;
    if (pinWeight_ <= 0 && muscleWeight_ <= 0) return;
    computeTargets();
    if (pinWeight_ >= 1) {
        // Fully pinned, the body holds the animation exactly: each muscle is moved to its
        // bone's pose (Bullet gives it the velocity of the move, so it pushes what it meets), and
        // there is nothing to integrate or solve.
        for (auto& m : *muscles_)
            if (Rigidbody* rb = m.rigidbody.get(); rb && m.bone && rb->proxy() && rb->proxy()->driven)
                physics_detail::WorldImpl::driveTo(*rb->proxy(), m.targetPosition, m.targetRotation);
        return;
    }
    if (pinWeight_ > 0) applyPins(dt);
    if (muscleWeight_ > 0) applyMuscles(dt);
}

bool RagdollController::fullyDriven() const {
    if (pinWeight_ < 1) return false;
    for (auto& m : *muscles_) {
        Rigidbody* rb = m.rigidbody.get();
        if (!rb || !rb->proxy() || !rb->proxy()->driven) return false;
    }
    return true;
}

bool RagdollController::settle(float dt) {
    float fastest = 0;
    bool awake = false;
    for (auto& m : *muscles_) {
        Rigidbody* rb = m.rigidbody.get();
        const physics_detail::BodyProxy* bp = rb ? rb->proxy() : nullptr;
        if (!bp || !bp->inWorld) continue;
        const btRigidBody& b = *bp->body;
        if (!b.isActive()) continue;
        awake = true;
        fastest = std::max(fastest, b.getLinearVelocity().length2());
    }
    fastest = std::sqrt(fastest);
    if (!awake) {
        restTime_ = 0.0f;
        return false;  // asleep: nothing to drive until something wakes it
    }
    restTime_ = fastest < kRestSpeed ? *restTime_ + dt : 0.0f;
    if (*restTime_ < kRestTime) return true;
    restTime_ = 0.0f;
    for (auto& m : *muscles_)
        if (Rigidbody* rb = m.rigidbody.get(); rb && rb->proxy()) {
            btRigidBody& b = *rb->proxy()->body;
            if (b.getActivationState() == DISABLE_DEACTIVATION) continue;  // kept awake on purpose
            b.setLinearVelocity(btVector3(0, 0, 0));
            b.setAngularVelocity(btVector3(0, 0, 0));
            b.setActivationState(ISLAND_SLEEPING);
        }
    return false;
}

void RagdollController::onLateUpdate() {
    if (!built_) return;
    if (fullyDriven()) {
        // The muscles hold the animated pose the bones already show: nothing to map, and
        // nothing to put back at the next frame.
        for (auto& m : *muscles_) m.captured = false;
        return;
    }
    if (mappingWeight_ >= 1) {
        mapFully();
        return;
    }
    for (auto& m : *muscles_) {
        Transform* bone = m.bone.get();
        if (!bone) continue;
        m.animatedPosition = bone->localPosition();
        m.animatedRotation = bone->localRotation();
        m.captured = true;
    }
    if (mappingWeight_ <= 0) return;
    const float w = mappingWeight_;
    const bool fast = unitScale();
    if (w < 1) {
        // The blend's animated side: every bone's world pose before the first one is written.
        for (auto& m : *muscles_) {
            Transform* bone = m.bone.get();
            if (!bone) continue;
            const Muscle* parent = m.parent >= 0 ? &(*muscles_)[std::size_t(m.parent)] : nullptr;
            if (fast && parent && parent->bone && bone->parent() == parent->bone.get() &&
                parent->bone->localScale() == Vec3(1.0f)) {
                m.animatedWorldPosition =
                    parent->animatedWorldPosition + parent->animatedWorldRotation * bone->localPosition();
                m.animatedWorldRotation = parent->animatedWorldRotation * bone->localRotation();
            } else {
                m.animatedWorldPosition = bone->position();
                m.animatedWorldRotation = bone->rotation();
            }
        }
    }
    for (std::size_t i = 0; i < muscles_->size(); ++i) {
        Muscle& m = (*muscles_)[i];
        Transform* bone = m.bone.get();
        GameObject* mo = m.object.get();
        if (!bone || !mo || !mo->activeInHierarchy()) continue;
        Vec3 p;
        Quat q;
        physics_detail::worldPose(mo->transform(), p, q);
        if (w < 1) {
            p = glm::mix(m.animatedWorldPosition, p, w);
            q = glm::slerp(m.animatedWorldRotation, q, w);
        }
        // Parents are placed first; a child bone's local pose then follows from its parent's
        // pose just written, without walking the hierarchy again.
        writeMappedPose(m, *bone, fast, p, q);
    }
    for (auto& m : *muscles_) {
        m.mapped = false;
        m.mappedBone = nullptr;
    }
}

void RagdollController::writeMappedPose(Muscle& m, Transform& bone, bool fast, const Vec3& p, const Quat& q) {
    const Muscle* parent = m.parent >= 0 ? &(*muscles_)[std::size_t(m.parent)] : nullptr;
    if (fast && parent && parent->mapped && bone.parent() == parent->mappedBone &&
        parent->mappedBone->localScale() == Vec3(1.0f)) {
        Quat inv = glm::inverse(parent->mappedRotation);
        bone.setLocalPosition(inv * (p - parent->mappedPosition));
        bone.setLocalRotation(inv * q);
    } else {
        bone.setPosition(p);
        bone.setRotation(q);
    }
    m.mapped = true;
    m.mappedBone = &bone;
    m.mappedPosition = p;
    m.mappedRotation = q;
}

void RagdollController::mapFully() {
    // One pass, parents first: each bone's animated local pose is captured and then its muscle's
    // pose is written (a bone's local pose depends on no other bone's, so capturing a child after
    // its parent was written still captures the animation). Each handle is read once.
    const bool fast = unitScale();
    for (auto& m : *muscles_) {
        Transform* bone = m.bone.get();
        if (!bone) continue;
        m.animatedPosition = bone->localPosition();
        m.animatedRotation = bone->localRotation();
        m.captured = true;
        GameObject* mo = m.object.get();
        if (!mo || !mo->activeInHierarchy()) continue;
        Vec3 p;
        Quat q;
        physics_detail::worldPose(mo->transform(), p, q);
        writeMappedPose(m, *bone, fast, p, q);
    }
    for (auto& m : *muscles_) {
        m.mapped = false;
        m.mappedBone = nullptr;
    }
}

}  // namespace anvil
