#include "screens/debriefing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/engine.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "framework/core/delayed_call.h"
#include "framework/log/a.h"
#include "framework/utils/hive_math.h"
#include "levels/level_manager.h"
#include "levels/resize_screen_handler.h"
#include "screens/flying_coins.h"
#include "screens/in_game.h"
#include "screens/popup_screen.h"
#include "screens/screen_support.h"
#include "services/stats_wrapper.h"
#include "shell/object_factory.h"
#include "ui/ui_button_trigger.h"
#include "ui/widget_tweens.h"

namespace Korvel {

// ---------------------------------------------------------------------------------------------
// DebriefingView

void DebriefingView::onCreate() {
    UIElement::onCreate();
    Hivekit::Inject::HiveInject::Inject<DebriefingView>(*this);
    FollowScreenSize(_resizeScreenHandler, anvil::Ref<anvil::Component>(this), [this] { UpdateVisual(); });
}

int DebriefingView::RewardValue() const {
    return static_cast<int>(std::lround(_s->_target));
}

void DebriefingView::RewardValue(float aValue) {
    _s->_target = std::max(0.0f, aValue);
    _s->_isAnimate = true;
}

void DebriefingView::LevelValue(int aValue) {
    _s->_level = aValue;
    if (auto* l = lblLevel.get()) l->setText("Level " + std::to_string(aValue));
}

void DebriefingView::UpdateRewardLabel() {
    if (auto* l = lblReward.get()) l->setText(std::to_string(static_cast<long>(std::lround(_s->_displayed))));
}

void DebriefingView::onUpdate() {
    State& s = *_s;
    if (!s._isAnimate) return;
    // The count steps by the fixed physics step, not the frame time.
    s._displayed =
        Hivekit::Utils::HiveMath::Lerp(s._displayed, s._target, engine().time().fixedDeltaTime() * 4);
    if (std::abs(s._displayed - s._target) <= 0.1f) {
        s._displayed = s._target;
        s._isAnimate = false;
    }
    UpdateRewardLabel();
}

void DebriefingView::UpdateVisual() {
    anvil::UIWidget* w = Widget();
    if (auto* t = top.get(); t && w) t->transform().setLocalPosition(anvil::Vec3(0, TopRestY(*w, *t), 0));
}

void DebriefingView::ClaimClickHandler() {
    EventClaim->invoke();
}

void DebriefingView::Subscribe(bool aOn) {
    UIButtonTrigger* b = btnClaim.get();
    if (!b || aOn == _s->_isSubscribed) return;
    if (aOn)
        b->EventClick.add(this, &DebriefingView::ClaimClickHandler);
    else
        b->EventClick.remove(this, &DebriefingView::ClaimClickHandler);
    _s->_isSubscribed = aOn;
}

DebriefingView& DebriefingView::Show() {
    Subscribe(true);
    Active(true);
    if (auto* b = btnClaim.get()) {
        b->Alpha(1);
        b->gameObject().setActive(true);
    }
    if (auto* c = claimed.get()) c->gameObject().setActive(false);
    anvil::Ref<anvil::GameObject> glow = effGlow;
    ShowPopupScreen(_s->_tweens, Parts(), [glow] {
        if (glow) glow->setActive(true);
    });
    return *this;
}

DebriefingView& DebriefingView::Hide() {
    Subscribe(false);
    if (auto* glow = effGlow.get()) glow->setActive(false);
    HidePopupScreen(_s->_tweens, Parts(), [this] { Active(false); });
    return *this;
}

PopupScreenParts DebriefingView::Parts() {
    return {Widget(), background.get(), popup.get(), top.get()};
}

void DebriefingView::HideClaimButton() {
    if (UIButtonTrigger* b = btnClaim.get()) FadeOutButton(*b);
    if (anvil::UIWidget* c = claimed.get()) {
        c->gameObject().setActive(true);
        UIWidgetExtension::DoAlpha(*c, 0, 1, 0.25f).setDelay(0.15f).setEase(anvil::Ease::OutSine);
    }
}

anvil::Vec3 DebriefingView::GetCoinsIconPosition() const {
    if (!coins) return anvil::Vec3(0.0f);
    return LocalOffsetUpTo(coins->transform(), transform());
}

// ---------------------------------------------------------------------------------------------
// DebriefingController

void DebriefingController::AddedToEngine() {
    Hivekit::Inject::HiveInject::Inject<DebriefingController>(*this);
    _view = ObjectFactory::Create<DebriefingView>(kViewPath, _uiRoot ? &_uiRoot->transform() : nullptr);
    if (DebriefingView* view = _view.get()) {
        if (_uiRoot) view->SetAnchor(_uiRoot->gameObject(), -10, 10, 10, -10);
        view->Active(false);
    }
    _coins = FindController<FlyingCoinsController>();
    if (_coins) {
        _coins->EventCoinSpawn.add(this, &DebriefingController::SpawnCoinHandler);
        _coins->EventCoinCollect.add(this, &DebriefingController::CollectCoinHandler);
    }
    _ingame = FindController<InGameController>();
    _saveBox = SaveBox();
}

void DebriefingController::RemovedFromEngine() {
    if (_coins) {
        _coins->EventCoinSpawn.remove(this, &DebriefingController::SpawnCoinHandler);
        _coins->EventCoinCollect.remove(this, &DebriefingController::CollectCoinHandler);
    }
    _coins = nullptr;
    _ingame = nullptr;
    if (DebriefingView* view = _view.get()) {
        _claim.release();
        if (anvil::Engine* engine = anvil::Engine::currentOrNull()) engine->destroy(view->gameObject());
    }
    _view.reset();
}

void DebriefingController::Show() {
    DebriefingView* view = _view.get();
    if (view && !_claim.active())
        _claim = view->EventClaim->subscribe(this, &DebriefingController::ClaimHandler);
    if (view) view->RewardValue(kReward);
    LoadRecord(_saveBox);
    if (view) view->LevelValue(_saveBox.displayLevelIndex);
    StatsWrapper::Track(TrackId::LevelCompleted, "level", _saveBox.displayLevelIndex);
    if (view) {
        view->Show();
    } else {
        // Without its view the screen cannot be claimed: the cycle goes on with the reward paid.
        A::Error("The debriefing has no view; the reward is paid without it.", "DebriefingController");
        CoinsArrived();
    }
}

void DebriefingController::Hide() {
    DebriefingView* view = _view.get();
    _claim.release();
    if (view) view->Hide();
}

void DebriefingController::ClaimHandler() {
    DebriefingView* view = _view.get();
    if (!view) return;
    _claim.release();
    view->HideClaimButton();
    if (_ingame) _ingame->SetCashValue(_saveBox.coins).ShowCashBar(true);
    if (!_coins) {
        CoinsArrived();
        return;
    }
    const anvil::Vec3 target = _ingame ? _ingame->GetCashBarPosition() : anvil::Vec3(0.0f);
    _coins->OnComplete([this] { CoinsArrived(); });
    _coins->SpawnCoins(kReward / kCoinValue, view->GetCoinsIconPosition(), target);
}

void DebriefingController::CoinsArrived() {
    Hide();
    _saveBox.coins = SaturatingAdd(_saveBox.coins, kReward);  // a record at the 32-bit limit stays there
    _saveBox.levelIndex = SaturatingAdd(_saveBox.levelIndex, 1);
    _saveBox.displayLevelIndex = SaturatingAdd(_saveBox.displayLevelIndex, 1);
    WriteRecord(_saveBox, "DebriefingController");
    // The counter is still counting the last coins: it leaves once it shows the new total.
    if (_ingame && _ingame->View())
        WaitForCounter(0);
    else
        CounterDone();
}

void DebriefingController::WaitForCounter(float aWaited) {
    const bool counting = _ingame && _ingame->CashCounting();
    if (counting && aWaited < kCountLimit) {
        constexpr float kStep = 0.05f;
        Hivekit::Core::HiveDelayed::Call(kStep, [this, aWaited] { WaitForCounter(aWaited + kStep); });
        return;
    }
    if (_ingame) _ingame->SetCashValue(_saveBox.coins);
    Hivekit::Core::HiveDelayed::Call(kCountHold, [this] { CounterDone(); });
}

void DebriefingController::CounterDone() {
    if (_ingame) _ingame->ShowCashBar(false);
    LeaveLevelForStation(_levelManager, 0.5f, 0);
}

void DebriefingController::SpawnCoinHandler() {
    if (DebriefingView* view = _view.get()) view->RewardValue(0);
}

void DebriefingController::CollectCoinHandler() {
    if (_ingame) _ingame->Cash(_ingame->Cash() + kCoinValue);
}

}  // namespace Korvel
