// The level's trigger components: the finish of the waypoint route, the kill zone, the two
// template triggers that end a level for the stick-driven player, and a trigger that does nothing.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/physics/collider.h"

namespace Core {

class GameStateHandler;

// On the finish trigger volume: the player's object (the one with the route Movement) entering it
// completes the level; anything else is ignored.
class Finish : public anvil::Component {
    ANVIL_COMPONENT(Finish)
public:
    // Out of line: the field's reflection needs the whole handler type, which this header only names.
    static void reflect(anvil::TypeBuilder<Finish>& t);
    anvil::Ref<GameStateHandler> _gameStateHandler;

protected:
    void onCreate() override;
    void onTriggerEnter(anvil::Collider& aOther) override;
};

// Kill zone: enemies and boxes that fall into it are destroyed.
class DeathCollider : public anvil::Component {
    ANVIL_COMPONENT(DeathCollider)
public:
    static void reflect(anvil::TypeBuilder<DeathCollider>&) {}

protected:
    void onTriggerEnter(anvil::Collider& aOther) override;
};

}  // namespace Core

namespace Korvel {

// Template finish for the stick-driven player: any collider ends the level with the debriefing.
class LevelCompleteTrigger : public anvil::Component {
    ANVIL_COMPONENT(LevelCompleteTrigger)
public:
    static void reflect(anvil::TypeBuilder<LevelCompleteTrigger>&) {}

protected:
    void onTriggerEnter(anvil::Collider& aOther) override;
};

// Template hazard: each entry of the stick-driven player costs 25 health; at 0 the level is lost.
class GameOverTrigger : public anvil::Component {
    ANVIL_COMPONENT(GameOverTrigger)
public:
    static void reflect(anvil::TypeBuilder<GameOverTrigger>&) {}
    static constexpr float kDamage = 25;

protected:
    void onTriggerEnter(anvil::Collider& aOther) override;
};

class GemTrigger : public anvil::Component {
    ANVIL_COMPONENT(GemTrigger)
public:
    static void reflect(anvil::TypeBuilder<GemTrigger>&) {}

protected:
    void onTriggerEnter(anvil::Collider&) override {}
};

}  // namespace Korvel
