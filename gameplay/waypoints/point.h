// Point: one stop of the player's waypoint route. A stay point holds the player until the enemies
// that belong to it have died (or at once when it is a transition point), then for TimeToWait.
#pragma once

#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"

namespace Enemy {
class Enemy;
}

namespace Waypoints {

class Point : public anvil::Component {
    ANVIL_COMPONENT(Point)
public:
    static void reflect(anvil::TypeBuilder<Point>& t);

    // Configured.
    std::vector<anvil::Ref<Enemy::Enemy>> _enemiesRelatedToPoint;
    bool _isTransitionPoint = false;
    bool JumpToCurrentPoint = false;
    bool ShouldStayOnPoint = false;
    float TimeToWait = 2;

    bool CanMoveToNextPoint() const { return *_canMoveToNextPoint; }
    // Enemies of this point still alive.
    std::size_t RemainingEnemies() const { return _remaining->size(); }

    void DiedHandler(Enemy::Enemy* aEnemy);

protected:
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

private:
    void Release();

    anvil::Transient<bool> _canMoveToNextPoint;
    anvil::Transient<std::vector<anvil::Ref<Enemy::Enemy>>> _remaining;
    anvil::Transient<anvil::Subscriptions> _subscriptions;  // one per entry of _remaining
};

}  // namespace Waypoints
