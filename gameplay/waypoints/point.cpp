// Point: releases the player once its enemies have died.
#include "gameplay/waypoints/point.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "gameplay/enemy/enemy.h"

namespace Waypoints {

void Point::reflect(anvil::TypeBuilder<Point>& t) {
    t.field("_enemiesRelatedToPoint", &Point::_enemiesRelatedToPoint);
    t.field("_isTransitionPoint", &Point::_isTransitionPoint);
    t.field("JumpToCurrentPoint", &Point::JumpToCurrentPoint);
    t.field("ShouldStayOnPoint", &Point::ShouldStayOnPoint);
    t.field("TimeToWait", &Point::TimeToWait);
}

void Point::onCreate() {
    *_canMoveToNextPoint = _isTransitionPoint;
    _remaining->clear();
    for (const auto& e : _enemiesRelatedToPoint) {
        Enemy::Enemy* enemy = e.get();
        if (!enemy) {
            anvil::Log::warning("waypoint " + gameObject().path() +
                                ": an entry of _enemiesRelatedToPoint names no enemy; skipped");
            continue;
        }
        if (!enemy->IsDead()) _remaining->emplace_back(enemy);
    }
    // A stay point that nothing can release would hold the player for the rest of the level.
    if (ShouldStayOnPoint && !_isTransitionPoint && _remaining->empty()) {
        anvil::Log::warning("waypoint " + gameObject().path() +
                            " is a stay point with no living enemies and is not a transition point; it "
                            "releases the player after its pause instead of holding it for good");
        *_canMoveToNextPoint = true;
    }
}

void Point::onEnable() {
    // One subscription per remaining enemy, in the same order, so a death releases its own.
    _subscriptions->clear();
    for (auto& e : *_remaining) {
        Enemy::Enemy* enemy = e.get();
        _subscriptions->push_back(enemy ? enemy->Died->subscribe(this, &Point::DiedHandler)
                                        : anvil::Subscription());
    }
}

void Point::onDisable() {
    _subscriptions->clear();
}

void Point::DiedHandler(Enemy::Enemy* aEnemy) {
    auto& list = *_remaining;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() != aEnemy) continue;
        if (i < _subscriptions->size()) _subscriptions->erase(_subscriptions->begin() + std::ptrdiff_t(i));
        list.erase(list.begin() + std::ptrdiff_t(i));
        if (list.empty()) Release();
        return;
    }
}

void Point::Release() {
    *_canMoveToNextPoint = true;
}

}  // namespace Waypoints
