// Movement: the route routine. Walks are move tweens over _movingSpeed seconds (the tween
// library's default ease); jumps are one-hop jump tweens with an in-out sine ease.
#include "gameplay/player/movement.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/tween/transform_tweens.h"
#include "engine/tween/tweens.h"

namespace Player {

void Movement::onCreate() {
    *_currentPoint = 0;
}

void Movement::StartMoving() {
    if (*_started) return;
    *_started = true;
    if (_waypoints.empty())
        anvil::Log::warning("player " + gameObject().path() + ": the route has no waypoints");
    startRoutine(Route());
}

void Movement::StopMoving() {
    stopAllRoutines();
    anvil::tween::killAll(transform());
}

float Movement::RouteProgress() const {
    // The route's points in order; the player's place projected on the nearest segment.
    const anvil::Vec3 at = transform().position();
    float total = 0, best = -1, bestDistance = 0;
    bool havePrevious = false;
    anvil::Vec3 previous(0.0f);
    for (const auto& ref : _waypoints) {
        const Waypoints::Point* point = ref.get();
        if (!point) continue;
        const anvil::Vec3 p = point->transform().position();
        if (havePrevious) {
            const anvil::Vec3 segment = p - previous;
            const float length = glm::length(segment);
            float t = 0;
            if (length > 1e-4f)
                t = glm::clamp(glm::dot(at - previous, segment) / (length * length), 0.0f, 1.0f);
            const float distance = glm::length(previous + segment * t - at);
            if (best < 0 || distance < bestDistance) {
                best = total + length * t;
                bestDistance = distance;
            }
            total += length;
        }
        previous = p;
        havePrevious = true;
    }
    return total > 1e-4f && best >= 0 ? glm::clamp(best / total, 0.0f, 1.0f) : 0.0f;
}

void Movement::ResumeAt(std::int32_t aPoint, bool aMoving) {
    if (*_started) return;
    const auto count = std::int32_t(_waypoints.size());
    aPoint = aPoint < 0 ? 0 : aPoint > count ? count : aPoint;
    if (aPoint > 0)
        if (Waypoints::Point* reached = _waypoints[std::size_t(aPoint - 1)].get())
            transform().setPosition(reached->transform().position());
    *_currentPoint = aPoint;
    if (aMoving) StartMoving();
}

anvil::Routine Movement::Route() {
    while (*_currentPoint < std::int32_t(_waypoints.size())) {
        Waypoints::Point* point = _waypoints[std::size_t(*_currentPoint)].get();
        if (!point) {
            anvil::Log::warning("player " + gameObject().path() + ": waypoint " +
                                std::to_string(*_currentPoint) + " of the route is missing; skipped");
            ++*_currentPoint;
            continue;
        }
        const anvil::Vec3 target = point->transform().position();
        if (point->JumpToCurrentPoint)
            anvil::tween::jump(transform(), target, _jumpPower, 1, _jumpSpeed)
                .setEase(anvil::Ease::InOutSine);
        else
            anvil::tween::move(transform(), target, _movingSpeed);
        if (point->ShouldStayOnPoint) {
            // A point that vanishes meanwhile cannot hold the player any more. (The condition
            // captures only trivially copyable values: a capture with a destructor inside a co_await
            // operand is destroyed twice by GCC 12.)
            const std::size_t index = std::size_t(*_currentPoint);
            co_await anvil::Wait::Until([this, index] {
                Waypoints::Point* p = _waypoints[index].get();
                return !p || p->CanMoveToNextPoint();
            });
            Waypoints::Point* released = _waypoints[index].get();
            const float pause = released ? released->TimeToWait : 0.0f;
            co_await anvil::Wait::Seconds(pause);
        }
        ++*_currentPoint;
    }
    *_finished = true;
}

}  // namespace Player
