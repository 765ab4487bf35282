// Rig lookup by bone names and the procedural clips that pose a rig.
#include "engine/anim/rig_pose.h"

#include <cmath>
#include <string>

namespace anvil {

namespace {

constexpr float kTau = 6.2831853f;

const std::array<std::string, kRigBoneCount>& names() {
    static const std::array<std::string, kRigBoneCount> n = [] {
        std::array<std::string, kRigBoneCount> a{"Pelvis",     "Spine",      "Head",       "UpperArm.L",
                                                 "UpperArm.R", "LowerArm.L", "LowerArm.R", "UpperLeg.L",
                                                 "UpperLeg.R", "LowerLeg.L", "LowerLeg.R"};
        for (int i = 0; i < kMaxSegments; ++i)
            a[std::size_t(kCharacterBoneCount + i)] = "Segment" + std::to_string(i);
        return a;
    }();
    return n;
}

float wave(float time, float period, float phase = 0) {
    return std::sin(kTau * (time / period + phase));
}

// Smooth 0..1 ramp between a and b.
float ramp(float t, float a, float b) {
    if (t <= a) return 0;
    if (t >= b) return 1;
    float x = (t - a) / (b - a);
    return x * x * (3 - 2 * x);
}

void rest(float, RigPose& out) {
    out = RigPose();
}

// Breathing: the chest rises, the head nods a little, the arms hang slightly out.
void idle(float t, RigPose& out) {
    out = RigPose();
    float b = wave(t, 3);
    out.setEuler(Bone::Spine, {2.5f * b, 0, 0});
    out.setEuler(Bone::Head, {-1.5f * b, 2 * wave(t, 6), 0});
    out.setEuler(Bone::UpperArmL, {2 * b, 0, 8 + 2 * b});
    out.setEuler(Bone::UpperArmR, {2 * b, 0, -8 - 2 * b});
    out.setEuler(Bone::LowerArmL, {-10, 0, 0});
    out.setEuler(Bone::LowerArmR, {-10, 0, 0});
    out.pelvisOffset = {0, 0.01f * b, 0};
}

// Walk cycle of one second: legs swing, knees bend on the way forward, arms swing opposite.
void move(float t, RigPose& out) {
    out = RigPose();
    float s = wave(t, 1);
    float knee = std::fmax(0.0f, wave(t, 1, 0.25f));
    float kneeR = std::fmax(0.0f, -wave(t, 1, 0.25f));
    out.setEuler(Bone::UpperLegL, {-30 * s, 0, 0});
    out.setEuler(Bone::UpperLegR, {30 * s, 0, 0});
    out.setEuler(Bone::LowerLegL, {45 * knee, 0, 0});
    out.setEuler(Bone::LowerLegR, {45 * kneeR, 0, 0});
    out.setEuler(Bone::UpperArmL, {25 * s, 0, 8});
    out.setEuler(Bone::UpperArmR, {-25 * s, 0, -8});
    out.setEuler(Bone::LowerArmL, {-20, 0, 0});
    out.setEuler(Bone::LowerArmR, {-20, 0, 0});
    out.setEuler(Bone::Spine, {5, 6 * s, 0});
    out.setEuler(Bone::Head, {-3, -4 * s, 0});
    out.pelvisOffset = {0, 0.04f * std::fabs(wave(t, 1)), 0};
}

// A throw with the right arm (0.6 s): wind back, snap forward, settle.
void attack(float t, RigPose& out) {
    out = RigPose();
    float back = ramp(t, 0, 0.25f) * (1 - ramp(t, 0.25f, 0.4f));
    float forward = ramp(t, 0.25f, 0.4f) * (1 - ramp(t, 0.4f, 0.6f));
    out.setEuler(Bone::UpperArmR, {-150 * back + 60 * forward, 0, -10});
    out.setEuler(Bone::LowerArmR, {-60 * back - 10 * forward, 0, 0});
    out.setEuler(Bone::Spine, {8 * forward, -20 * back + 15 * forward, 0});
    out.setEuler(Bone::UpperArmL, {20 * back, 0, 12});
}

// The right arm held out forward, trembling slightly with the beam's recoil.
void holdBeam(float t, RigPose& out) {
    out = RigPose();
    float shake = wave(t, 0.125f);
    out.setEuler(Bone::UpperArmR, {-85 + 1.5f * shake, 0, -5});
    out.setEuler(Bone::LowerArmR, {-5, 0, 0});
    out.setEuler(Bone::Spine, {4, -8, 0});
    out.setEuler(Bone::UpperArmL, {-20, 0, 10});
}

// First-person arm clips: a right arm held out in front of a camera, its rest pose holding the
// weapon. UpperArm.R pivots at the shoulder (the whole arm), LowerArm.R at the wrist (the hand).
// The character clips above start from an arm hanging at the side, so from a forward rest they
// would swing the hand over the camera.

// Breathing: the held arm drifts a little.
void handIdle(float t, RigPose& out) {
    out = RigPose();
    float b = wave(t, 3);
    out.setEuler(Bone::UpperArmR, {1.2f * b, 0.8f * wave(t, 6), 0});
    out.setEuler(Bone::LowerArmR, {1.0f * b, 0, 0});
}

// A throw (0.9 s): the hand cocks back and up, snaps forward as the shot leaves (the projectile
// weapons release it 0.6 s after the press), then settles.
void handAttack(float t, RigPose& out) {
    out = RigPose();
    float back = ramp(t, 0, 0.4f) * (1 - ramp(t, 0.4f, 0.55f));
    float forward = ramp(t, 0.4f, 0.55f) * (1 - ramp(t, 0.6f, 0.9f));
    out.setEuler(Bone::UpperArmR, {-24 * back + 12 * forward, 6 * back - 5 * forward, -4 * back});
    out.setEuler(Bone::LowerArmR, {-32 * back + 22 * forward, 0, 0});
}

// A shot's kick (0.35 s): the hand jumps up with the muzzle, then eases back.
void handRecoil(float t, RigPose& out) {
    out = RigPose();
    float kick = ramp(t, 0, 0.05f) * (1 - ramp(t, 0.05f, 0.35f));
    out.setEuler(Bone::UpperArmR, {-7 * kick, 0, 0});
    out.setEuler(Bone::LowerArmR, {-18 * kick, 0, 0});
}

// The arm pushed out toward the middle of the view, the wrist raised, trembling with the beam.
void handHoldBeam(float t, RigPose& out) {
    out = RigPose();
    float shake = wave(t, 0.125f);
    out.setEuler(Bone::UpperArmR, {-7 + 0.8f * shake, -8, 0});
    out.setEuler(Bone::LowerArmR, {-12 + 1.2f * wave(t, 0.1f, 0.3f), 0, 0});
}

// A tentacle sways: a wave runs up the segments, larger towards the tip.
void tentacleIdle(float t, RigPose& out) {
    out = RigPose();
    for (int i = 0; i < kMaxSegments; ++i) {
        float k = 1 + 0.15f * float(i);
        out.setSegmentEuler(
            i, {4 * k * wave(t, 2.5f, -0.09f * float(i)), 0, 9 * k * wave(t, 2, -0.1f * float(i))});
    }
}

// A whip (0.8 s cycle): the segments curl back, then lash forward in a travelling wave.
void tentacleAttack(float t, RigPose& out) {
    out = RigPose();
    for (int i = 0; i < kMaxSegments; ++i) {
        float k = 1 + 0.1f * float(i);
        out.setSegmentEuler(
            i, {32 * k * wave(t, 0.8f, -0.07f * float(i)), 0, 6 * wave(t, 1.6f, -0.05f * float(i))});
    }
}

constexpr ClipInfo kClips[] = {
    {"Rest", rest, 1, true},
    {"Idle", idle, 6, true},
    {"Move", move, 1, true},
    {"Attack", attack, 0.6f, false},
    {"HoldBeam", holdBeam, 1, true},
    {"HandIdle", handIdle, 6, true},
    {"HandAttack", handAttack, 0.9f, false},
    {"HandRecoil", handRecoil, 0.35f, false},
    {"HandHoldBeam", handHoldBeam, 1, true},
    {"TentacleIdle", tentacleIdle, 10, true},
    {"TentacleAttack", tentacleAttack, 1.6f, true},
};

}  // namespace

std::string_view boneName(int bone) {
    if (bone < 0 || bone >= kRigBoneCount) return {};
    return names()[std::size_t(bone)];
}

void RigPose::blend(const RigPose& a, const RigPose& b, float w, RigPose& out) {
    for (std::size_t i = 0; i < a.rotations.size(); ++i)
        out.rotations[i] = glm::normalize(glm::slerp(a.rotations[i], b.rotations[i], w));
    out.pelvisOffset = a.pelvisOffset + (b.pelvisOffset - a.pelvisOffset) * w;
}

const ClipInfo* findClip(std::string_view name) {
    for (const ClipInfo& c : kClips)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace anvil
