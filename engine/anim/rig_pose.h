// Character rigs and the procedural clips that pose them. A rig is found by bone names below the
// animated object: Pelvis, Spine, Head, UpperArm.L/R, LowerArm.L/R, UpperLeg.L/R, LowerLeg.L/R for
// characters, Segment0..Segment15 for tentacles. A pose holds, per bone, a rotation applied on
// top of the bone's rest rotation, and an offset of the pelvis from its rest position.
#pragma once

#include <array>
#include <string_view>

#include "engine/core/math.h"

namespace anvil {

enum class Bone : int {
    Pelvis,
    Spine,
    Head,
    UpperArmL,
    UpperArmR,
    LowerArmL,
    LowerArmR,
    UpperLegL,
    UpperLegR,
    LowerLegL,
    LowerLegR,
    Segment0,
};
constexpr int kCharacterBoneCount = int(Bone::Segment0);
constexpr int kMaxSegments = 16;
constexpr int kRigBoneCount = kCharacterBoneCount + kMaxSegments;

// "Pelvis", "UpperArm.L", ..., "Segment0" ... "Segment15".
std::string_view boneName(int bone);

struct RigPose {
    std::array<Quat, kRigBoneCount> rotations;
    Vec3 pelvisOffset{0.0f};
    RigPose() { rotations.fill(Quat(1, 0, 0, 0)); }
    void setEuler(Bone b, Vec3 degrees) { rotations[std::size_t(b)] = math::fromEuler(degrees); }
    void setSegmentEuler(int i, Vec3 degrees) {
        rotations[std::size_t(kCharacterBoneCount + i)] = math::fromEuler(degrees);
    }
    // Blends from `a` to `b` by w (0..1).
    static void blend(const RigPose& a, const RigPose& b, float w, RigPose& out);
};

// A procedural clip: writes the pose at `time` seconds into the clip.
using ClipFunction = void (*)(float time, RigPose& out);

struct ClipInfo {
    std::string_view name;
    ClipFunction evaluate = nullptr;
    float length = 1;  // seconds of one cycle
    bool loop = true;  // whether the clip is made to repeat (a state's own `loop` decides)
};

// The built-in clips: "Rest", "Idle", "Move", "Attack", "HoldBeam" (a character's arms, hanging at
// rest), "HandIdle", "HandAttack", "HandRecoil", "HandHoldBeam" (a first-person right arm held
// forward at rest),
// "TentacleIdle", "TentacleAttack". Null for unknown names.
const ClipInfo* findClip(std::string_view name);

}  // namespace anvil
