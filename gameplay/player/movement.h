// Movement: carries the player (camera, hands and weapon are its children) along the level's
// chain of waypoints. Started once by the level state at the first press; walks or jumps to each
// point and waits at stay points until they release.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "gameplay/waypoints/point.h"

namespace Player {

class Movement : public anvil::Component {
    ANVIL_COMPONENT(Movement)
public:
    static void reflect(anvil::TypeBuilder<Movement>& t) {
        t.field("_waypoints", &Movement::_waypoints);
        t.field("_movingSpeed", &Movement::_movingSpeed);
        t.field("_jumpPower", &Movement::_jumpPower);
        t.field("_jumpSpeed", &Movement::_jumpSpeed);
    }

    // Configured.
    std::vector<anvil::Ref<Waypoints::Point>> _waypoints;
    float _movingSpeed = 2;  // seconds of one walk
    float _jumpPower = 10;
    float _jumpSpeed = 2;  // seconds of one jump

    // Starts the route; a second call while the route runs or after it ended does nothing.
    void StartMoving();
    // Stops the walk where it is (the level was lost): no later point is reached.
    void StopMoving();
    // How far along the route the player stands, 0 at the first point to 1 at the last (the
    // nearest place on the chain of waypoints; 0 without a route).
    float RouteProgress() const;
    // The level was loaded again while being played (live content reload): the player stands at the
    // point before aPoint and, when aMoving, walks on from there (the route starts at aPoint).
    void ResumeAt(std::int32_t aPoint, bool aMoving);
    bool Started() const { return *_started; }
    bool RouteFinished() const { return *_finished; }
    std::int32_t CurrentPoint() const { return *_currentPoint; }

protected:
    void onCreate() override;

private:
    anvil::Routine Route();

    anvil::Transient<std::int32_t> _currentPoint;
    anvil::Transient<bool> _started;
    anvil::Transient<bool> _finished;
};

}  // namespace Player
