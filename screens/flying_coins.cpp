#include "screens/flying_coins.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/ui/root.h"
#include "engine/ui/widget.h"
#include "framework/core/entity.h"
#include "framework/core/hive_engine.h"
#include "framework/log/a.h"
#include "framework/utils/hive_math.h"
#include "overlays/ui_projection.h"
#include "shell/object_factory.h"
#include "ui/sound.h"
#include "ui/widget_tweens.h"

namespace Korvel {

using Hivekit::Core::HiveEngine;
using Hivekit::Core::HiveEntity;
using Hivekit::Utils::HiveMath;
using Hivekit::Utils::HiveRandom;

// ---------------------------------------------------------------------------------------------
// FlyingCoin

void FlyingCoin::reflect(anvil::TypeBuilder<FlyingCoin>& t) {
    t.field("randomScale", &FlyingCoin::randomScale);
    t.field("spawnDelay", &FlyingCoin::spawnDelay);
    t.field("spawnRandomness", &FlyingCoin::spawnRandomness);
    t.field("spawnAngle", &FlyingCoin::spawnAngle);
    t.field("spawnDistance", &FlyingCoin::spawnDistance);
    t.field("spawnDuration", &FlyingCoin::spawnDuration);
    t.field("spawnCurve", &FlyingCoin::spawnCurve);
    t.field("waitTime", &FlyingCoin::waitTime);
    t.field("waitTimeRandomness", &FlyingCoin::waitTimeRandomness);
    t.field("flyingDuration", &FlyingCoin::flyingDuration);
    t.field("flyCurve", &FlyingCoin::flyCurve);
}

void FlyingCoin::onCreate() {
    UIElement::onCreate();
    Free();
}

void FlyingCoin::Place(anvil::Vec2 aPosition) {
    transform().setLocalPosition(anvil::Vec3(aPosition.x, aPosition.y, 0));
}

void FlyingCoin::Spawn(anvil::Vec3 aStart, anvil::Vec3 aTarget) {
    Run& s = *_s;
    gameObject().setActive(true);
    s.start = aStart;
    s.target = aTarget;
    transform().setLocalPosition(aStart);
    const float scale = HiveRandom::Range(randomScale.x, randomScale.y);
    transform().setLocalScale(anvil::Vec3(scale));
    s.IsFree = false;
    s.delay = spawnDelay + HiveRandom::Range(-spawnRandomness, spawnRandomness);
    const float a = HiveRandom::Range(0.0f, spawnAngle) * anvil::math::kDeg2Rad;
    const float d = HiveRandom::Range(spawnDistance.x, spawnDistance.y);
    s.waitPosition = anvil::Vec3(aStart.x + d * std::cos(a), aStart.y + d * std::sin(a), 0);
    s.wait = waitTime + HiveRandom::Range(-waitTimeRandomness, waitTimeRandomness);
    s.CurrentState = s.PrevState = State::Delay;
    s._tweenAlpha.kill();
    Alpha(0);
    s.spawnTime = s.flyTime = 0;
}

void FlyingCoin::UpdateLogic(float aDeltaTime) {
    Run& s = *_s;
    switch (s.CurrentState) {
        case State::Delay:
            s.delay -= aDeltaTime;
            if (s.delay <= 0) {
                s.CurrentState = State::Spawn;
                if (anvil::UIWidget* w = Widget())
                    s._tweenAlpha = UIWidgetExtension::DoAlpha(*w, 1, 0.25f).setEase(anvil::Ease::OutSine);
            }
            break;
        case State::Spawn: {
            s.spawnTime += aDeltaTime;
            const float k = spawnCurve.evaluate(spawnDuration > 0 ? s.spawnTime / spawnDuration : 1.0f);
            Place(HiveMath::Lerp(anvil::Vec2(s.start), anvil::Vec2(s.waitPosition), k));
            if (s.spawnTime > spawnDuration) s.CurrentState = State::Wait;
            break;
        }
        case State::Wait:
            s.wait -= aDeltaTime;
            if (s.wait <= 0) s.CurrentState = State::Fly;
            break;
        case State::Fly: {
            s.flyTime += aDeltaTime;
            const float k = flyCurve.evaluate(flyingDuration > 0 ? s.flyTime / flyingDuration : 1.0f);
            Place(HiveMath::Lerp(anvil::Vec2(s.waitPosition), anvil::Vec2(s.target), k));
            if (s.flyTime > flyingDuration) s.CurrentState = State::Finish;
            break;
        }
        case State::Finish:
            break;
    }
}

void FlyingCoin::Free() {
    _s->_tweenAlpha.kill();
    gameObject().setActive(false);
    _s->IsFree = true;
}

// ---------------------------------------------------------------------------------------------
// FlyingCoinsController

void FlyingCoinsController::AddedToEngine() {
    Hivekit::Inject::HiveInject::Inject<FlyingCoinsController>(*this);
    _nodes = HiveEngine::GetNodes<FlyingCoinNode>();
    _view = ObjectFactory::Create<FlyingCoinsView>(kViewPath, _uiRoot ? &_uiRoot->transform() : nullptr);
    FlyingCoinsView* view = _view.get();
    if (!view) return;
    if (_uiRoot) view->SetAnchor(_uiRoot->gameObject(), -10, 10, 10, -10);
    for (const auto& item : view->coins) {
        if (!item.prefab) {
            A::Error("A coin pool entry has no template.", "FlyingCoinsController");
            continue;
        }
        for (int i = 0; i < item.quantity; ++i)
            if (!MakeCoin(*item.prefab)) break;
    }
}

FlyingCoin* FlyingCoinsController::MakeCoin(const anvil::GameObject& aTemplate) {
    FlyingCoinsView* view = _view.get();
    if (!view) return nullptr;
    anvil::Transform* parent = view->coinsContainerRef ? view->coinsContainerRef.get() : &view->transform();
    anvil::GameObject& made = view->engine().instantiate(aTemplate, parent, false);
    made.setActive(false);
    auto* coin = made.getComponent<FlyingCoin>();
    if (!coin || !made.getComponent<HiveEntity>()) {
        A::Error("The coin template needs a FlyingCoin and a HiveEntity on its root.",
                 "FlyingCoinsController");
        view->engine().destroy(made);
        return nullptr;
    }
    _pool.emplace_back(coin);
    return coin;
}

void FlyingCoinsController::RemovedFromEngine() {
    HiveEngine::ReleaseNodes<FlyingCoinNode>(_nodes);
    _nodes.reset();
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    for (auto& ref : _pool) {
        FlyingCoin* coin = ref.get();
        if (!coin) continue;
        if (auto* e = coin->getComponent<HiveEntity>(); e && e->IsAddedToEngine())
            HiveEngine::RemoveEntity(*e);
        if (engine) engine->destroy(coin->gameObject());
    }
    _pool.clear();
    if (FlyingCoinsView* view = _view.get())
        if (engine) engine->destroy(view->gameObject());
    _view.reset();
    _completeCallback = nullptr;
}

FlyingCoin* FlyingCoinsController::GetCoin() {
    for (auto& ref : _pool)
        if (FlyingCoin* coin = ref.get(); coin && coin->IsFree()) return coin;
    FlyingCoinsView* view = _view.get();
    if (!view || view->coins.empty() || !view->coins.front().prefab) return nullptr;
    return MakeCoin(*view->coins.front().prefab);  // the pool grows for good
}

FlyingCoinsController& FlyingCoinsController::SpawnCoins(int aAmount, anvil::Vec3 aSpawnPosition,
                                                         anvil::Vec3 aTargetPosition) {
    int spawned = 0;
    for (int i = 0; i < aAmount; ++i) {
        FlyingCoin* coin = GetCoin();
        if (!coin) {
            A::Error("No coin to fly: the coin view has no coin template.", "FlyingCoinsController");
            break;
        }
        coin->Spawn(aSpawnPosition, aTargetPosition);
        if (auto* e = coin->getComponent<HiveEntity>(); e && !e->IsAddedToEngine()) HiveEngine::AddEntity(*e);
        ++spawned;
    }
    // Without coins to fly, the burst is over at once rather than never (the claim would hang).
    _count = spawned;
    if (spawned == 0 && aAmount > 0) {
        auto cb = std::move(_completeCallback);
        _completeCallback = nullptr;
        if (cb) cb();
    }
    return *this;
}

FlyingCoinsController& FlyingCoinsController::SpawnCoinsWorld(int aAmount, anvil::Vec3 aWorldSpawnPosition,
                                                              anvil::Vec3 aTargetPosition) {
    return SpawnCoins(aAmount, ConvertToUICoordinates(aWorldSpawnPosition), aTargetPosition);
}

anvil::Vec3 FlyingCoinsController::ConvertToUICoordinates(anvil::Vec3 aWorldPosition) const {
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    return engine ? ConvertWorldToUICoordinates(*engine, _uiRoot, aWorldPosition) : anvil::Vec3(0.0f);
}

FlyingCoinsController& FlyingCoinsController::OnComplete(Callback aCallback) {
    _completeCallback = std::move(aCallback);
    return *this;
}

void FlyingCoinsController::Execute() {
    if (!_nodes || _nodes->Count() == 0) return;
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    if (!engine) return;
    const float dt = engine->time().deltaTime();
    _nodes->Lock();
    for (int i = _nodes->Count() - 1; i >= 0; --i) {
        FlyingCoinNode& node = (*_nodes)[i];
        FlyingCoin* coin = node.Component1();
        if (!coin || coin->IsFree()) continue;
        coin->UpdateLogic(dt);
        if (coin->CurrentState() == FlyingCoin::State::Spawn &&
            coin->PrevState() != FlyingCoin::State::Spawn) {
            coin->PrevState(FlyingCoin::State::Spawn);
            EventCoinSpawn.invoke();
        }
        if (coin->CurrentState() == FlyingCoin::State::Finish) {
            coin->Free();
            if (HiveEntity* e = node.Entity()) HiveEngine::RemoveEntity(*e);
            // Each coin rings a little higher than the one before as the count runs down.
            Sound::Play(Sfx::Coin, {.pitch = 1.25f - 0.01f * float(std::min(_count, 25))});
            EventCoinCollect.invoke();
            if (--_count <= 0) {
                auto cb = std::move(_completeCallback);
                _completeCallback = nullptr;
                if (cb) cb();
            }
        }
    }
    _nodes->Unlock();
}

}  // namespace Korvel
