// Flying coins: the reward animation of the debriefing. A burst of coin sprites pops out around a
// start point, each waits a moment and flies to a target (the coin counter). Listeners hear when
// each coin pops out and when each arrives; a one-shot callback runs when the last coin of the
// burst has arrived. Coins are pooled and reused; each is an entity of the engine of systems
// while it flies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/curve.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/tween/tween.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "framework/core/family.h"
#include "framework/core/systems.h"
#include "framework/inject/inject.h"
#include "shell/controller.h"
#include "shell/ui_element.h"

namespace Korvel {

class FlyingCoin : public UIElement {
    ANVIL_COMPONENT(FlyingCoin)
public:
    enum class State : std::int32_t { Delay = 0, Spawn = 1, Wait = 2, Fly = 3, Finish = 4 };

    FlyingCoin() = default;
    FlyingCoin(const FlyingCoin&) = default;
    static void reflect(anvil::TypeBuilder<FlyingCoin>& t);

    anvil::Vec2 randomScale{0.5f, 1};
    float spawnDelay = 0.15f;
    float spawnRandomness = 0.1f;
    float spawnAngle = 360;
    anvil::Vec2 spawnDistance{5, 20};
    float spawnDuration = 1;
    anvil::AnimationCurve spawnCurve;
    float waitTime = 0.25f;
    float waitTimeRandomness = 0.2f;
    float flyingDuration = 5;
    anvil::AnimationCurve flyCurve;

    void Spawn(anvil::Vec3 aStart, anvil::Vec3 aTarget);
    void UpdateLogic(float aDeltaTime);
    void Free();
    bool IsFree() const { return _s->IsFree; }
    State CurrentState() const { return _s->CurrentState; }
    State PrevState() const { return _s->PrevState; }
    void PrevState(State aState) { _s->PrevState = aState; }

protected:
    void onCreate() override;

private:
    void Place(anvil::Vec2 aPosition);
    struct Run {
        float delay = 0, wait = 0, spawnTime = 0, flyTime = 0;
        anvil::Vec3 start{0.0f}, target{0.0f}, waitPosition{0.0f};
        bool IsFree = true;
        State CurrentState = State::Delay, PrevState = State::Delay;
        anvil::Tween _tweenAlpha;
    };
    anvil::Transient<Run> _s;
};

struct FlyingCoinNode : Hivekit::Core::HiveNode<FlyingCoin> {};

class FlyingCoinsView : public UIElement {
    ANVIL_COMPONENT(FlyingCoinsView)
public:
    struct CoinItem {
        anvil::AssetRef<anvil::GameObject> prefab;
        std::int32_t quantity = 0;
        static void reflect(anvil::TypeBuilder<CoinItem>& t) {
            t.field("prefab", &CoinItem::prefab);
            t.field("quantity", &CoinItem::quantity);
            t.limit("quantity", 0, 1000);  // one object each, made up front
        }
    };

    FlyingCoinsView() = default;
    FlyingCoinsView(const FlyingCoinsView&) = default;
    static void reflect(anvil::TypeBuilder<FlyingCoinsView>& t) {
        t.field("coins", &FlyingCoinsView::coins);
        t.field("coinsContainerRef", &FlyingCoinsView::coinsContainerRef);
    }

    std::vector<CoinItem> coins;
    anvil::Ref<anvil::Transform> coinsContainerRef;
};

class FlyingCoinsController : public IController,
                              public Hivekit::Core::ISystem,
                              public Hivekit::Core::IExecuteSystem {
public:
    using Callback = std::function<void()>;
    static constexpr const char* kViewPath = "UI/FlyingCoinsView/FlyingCoinsView";
    static void InjectMembers(Hivekit::Inject::InjectTable<FlyingCoinsController>& t) {
        t.Inject(&FlyingCoinsController::_uiRoot);
    }

    anvil::Event<> EventCoinSpawn, EventCoinCollect;

    void AddedToEngine() override;
    void RemovedFromEngine() override;
    void Execute() override;
    void Show() override {}
    void Hide() override {}

    FlyingCoinsController& SpawnCoins(int aAmount, anvil::Vec3 aSpawnPosition, anvil::Vec3 aTargetPosition);
    FlyingCoinsController& SpawnCoinsWorld(int aAmount, anvil::Vec3 aWorldSpawnPosition,
                                           anvil::Vec3 aTargetPosition);
    anvil::Vec3 ConvertToUICoordinates(anvil::Vec3 aWorldPosition) const;
    FlyingCoinsController& OnComplete(Callback aCallback);

    FlyingCoinsView* View() const { return _view.get(); }
    const std::vector<anvil::Ref<FlyingCoin>>& Pool() const { return _pool; }
    int Outstanding() const { return _count; }
    int FlyingCount() const { return _nodes ? _nodes->Count() : 0; }

private:
    FlyingCoin* GetCoin();
    FlyingCoin* MakeCoin(const anvil::GameObject& aTemplate);

    anvil::Ref<FlyingCoinsView> _view;
    std::vector<anvil::Ref<FlyingCoin>> _pool;
    std::shared_ptr<Hivekit::Core::HiveNodeList<FlyingCoinNode>> _nodes;
    Callback _completeCallback;
    int _count = 0;
    anvil::UIRoot* _uiRoot = nullptr;
};

}  // namespace Korvel
