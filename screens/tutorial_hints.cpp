#include "screens/tutorial_hints.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/ui/sprite.h"
#include "framework/tasks/task_manager.h"
#include "framework/utils/hive_math.h"

namespace Korvel {

namespace {
float length(anvil::Vec3 v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
// Normalised linear blend of two rotations, not clamped to [0, 1] (the curve may overshoot).
anvil::Quat nlerpUnclamped(anvil::Quat a, anvil::Quat b, float k) {
    if (a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z < 0) b = -b;
    anvil::Quat q = a * (1 - k) + b * k;
    const float n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return n > 1e-6f ? q / n : a;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// TutorialDragToMove

void TutorialDragToMove::onCreate() {
    UIElement::onCreate();
    _s->index = 0;
    _s->hasTarget = !wayPoints.empty() && wayPoints.front();
    if (_s->hasTarget) _s->target = wayPoints.front()->localPosition();
}

void TutorialDragToMove::onUpdate() {
    anvil::Transform* hand = handPivot.get();
    State& s = *_s;
    if (!hand || !s.hasTarget) return;  // without way points there is nowhere to go
    const float dt = engine().time().deltaTime();
    const anvil::Vec3 p = hand->localPosition();
    const anvil::Vec3 toTarget = s.target - p;
    const float len = length(toTarget);
    s.desired = len > 1e-5f ? toTarget / len * maxVelocity : anvil::Vec3(0.0f);
    // The caps limit each component from above only.
    const anvil::Vec3 d = s.desired - s.velocity;
    s.steering = anvil::Vec3(std::min(d.x, maxForce), std::min(d.y, maxForce), std::min(d.z, maxForce)) /
                 (mass != 0 ? mass : 1.0f);
    const anvil::Vec3 v = s.velocity + s.steering * dt;
    s.velocity = anvil::Vec3(std::min(v.x, maxSpeed), std::min(v.y, maxSpeed), std::min(v.z, maxSpeed));
    const anvil::Vec3 next = p + s.velocity * dt;
    hand->setLocalPosition(next);
    if (length(s.target - next) <= arriveDistance) {
        s.index = s.index + 1 >= static_cast<int>(wayPoints.size()) ? 0 : s.index + 1;
        if (auto* w = wayPoints[static_cast<std::size_t>(s.index)].get()) s.target = w->localPosition();
    }
}

// ---------------------------------------------------------------------------------------------
// TutorialTapToPlay

void TutorialTapToPlay::onStart() {
    if (_s->tasks) return;
    _s->tasks = Hivekit::Tasks::HiveTaskManager::Do(true);
    _s->tasks->Task([this] { return RotateHand(); }).Task([this] { return ResetHand(); }).Delay(0.5f);
}

void TutorialTapToPlay::onDestroy() {
    if (_s->tasks) _s->tasks->Kill();
    _s->tasks.reset();
}

bool TutorialTapToPlay::Step(bool aBack) {
    State& s = *_s;
    // The hint stops with its object: the task manager keeps running other queues.
    if (!gameObject().activeInHierarchy()) return false;
    s.time += engine().time().deltaTime();
    const float k = rotationCurve.evaluate(rotationDuration > 0 ? s.time / rotationDuration : 1.0f);
    const anvil::Quat from = anvil::math::fromEuler(aBack ? toRotation : fromRotation);
    const anvil::Quat to = anvil::math::fromEuler(aBack ? fromRotation : toRotation);
    if (anvil::Transform* hand = handPivot.get()) hand->setLocalRotation(nlerpUnclamped(from, to, k));
    if (aBack)
        if (anvil::UISprite* wave = handWave.get()) {
            wave->transform().setLocalScale(fromScale + (toScale - fromScale) * k);
            wave->setAlpha(Hivekit::Utils::HiveMath::Lerp(1, 0, k));
        }
    if (rotationDuration <= s.time) {
        s.time = 0;
        return true;
    }
    return false;
}

bool TutorialTapToPlay::RotateHand() {
    return Step(false);
}

bool TutorialTapToPlay::ResetHand() {
    return Step(true);
}

}  // namespace Korvel
