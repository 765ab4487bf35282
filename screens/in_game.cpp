#include "screens/in_game.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/engine.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "framework/log/a.h"
#include "framework/utils/hive_math.h"
#include "levels/level_manager.h"
#include "levels/resize_screen_handler.h"
#include "levels/transition_controller.h"
#include "overlays/health_bar.h"
#include "overlays/touch_stick.h"
#include "screens/lobby.h"
#include "screens/screen_support.h"
#include "shell/object_factory.h"
#include "ui/ui_button_trigger.h"
#include "ui/widget_tweens.h"

namespace Korvel {

using Hivekit::Utils::HiveMath;

namespace {

const anvil::Vec3 kUp(0, 60, 0);
const anvil::Vec3 kHome(0.0f);

// Shared by the three bars: the container drops in from 60 units up and fades in, or rises and
// fades out and then the bar's object goes inactive.
void slideIn(anvil::GameObject& aBar, anvil::UIWidget* aContainer, anvil::Tween& aPosition,
             anvil::Tween& aAlpha) {
    aPosition.kill();
    aAlpha.kill();
    aBar.setActive(true);
    if (!aContainer) return;
    aPosition = UIWidgetExtension::DoPosition(*aContainer, kUp, kHome, 0.25f).setEase(anvil::Ease::OutSine);
    aAlpha = UIWidgetExtension::DoAlpha(*aContainer, 0, 1, 0.25f).setEase(anvil::Ease::OutSine);
}

void slideOut(anvil::GameObject& aBar, anvil::UIWidget* aContainer, anvil::Tween& aPosition,
              anvil::Tween& aAlpha) {
    aPosition.kill();
    aAlpha.kill();
    if (!aContainer) {
        aBar.setActive(false);
        return;
    }
    aPosition = UIWidgetExtension::DoPosition(*aContainer, kUp, 0.25f).setEase(anvil::Ease::InSine);
    anvil::Ref<anvil::GameObject> bar = &aBar;
    aAlpha = UIWidgetExtension::DoAlpha(*aContainer, 0, 0.25f).setEase(anvil::Ease::InSine).onComplete([bar] {
        if (bar) bar->setActive(false);
    });
}

}  // namespace

anvil::Vec3 LocalOffsetUpTo(const anvil::Transform& aFrom, const anvil::Transform& aLast) {
    anvil::Vec3 sum = aFrom.localPosition();
    const anvil::Transform* t = &aFrom;
    while (t != &aLast && t->parent()) {
        t = t->parent();
        sum += t->localPosition();
    }
    return sum;
}

// ---------------------------------------------------------------------------------------------
// CashBar

void CashBar::Value(float aValue) {
    if (std::abs(aValue - _s->_value) <= 0.00001f) return;
    _s->_value = aValue;
    _s->_isAnimate = true;
}

void CashBar::SetValue(int aValue) {
    _s->_value = _s->_displayValue = static_cast<float>(aValue);
    _s->_isAnimate = false;
    UpdateLabel();
}

void CashBar::UpdateLabel() {
    if (auto* l = label.get()) l->setText(std::to_string(static_cast<long>(std::lround(_s->_displayValue))));
}

void CashBar::onUpdate() {
    State& s = *_s;
    if (!s._isAnimate) return;
    s._displayValue = HiveMath::Lerp(s._displayValue, s._value, animateSpeed * engine().time().deltaTime());
    if (std::abs(s._displayValue - s._value) <= 0.5f) {
        s._displayValue = s._value;
        s._isAnimate = false;
    }
    UpdateLabel();
}

void CashBar::Show(bool aVisible) {
    if (aVisible)
        slideIn(gameObject(), container.get(), _s->_tweenPosition, _s->_tweenAlpha);
    else
        slideOut(gameObject(), container.get(), _s->_tweenPosition, _s->_tweenAlpha);
}

// ---------------------------------------------------------------------------------------------
// LevelProgress

void LevelProgress::CurrentLevel(int aValue) {
    _s->_currentLevel = aValue;
    if (auto* l = currentLevel.get()) l->setText(std::to_string(aValue));
}

void LevelProgress::NextLevel(int aValue) {
    _s->_nextLevel = aValue;
    if (auto* l = nextLevel.get()) l->setText(std::to_string(aValue));
}

void LevelProgress::Progress(float aValue) {
    _s->_progress = _s->_displayProgress = aValue;
    _s->_isAnimate = false;
    Redraw();
}

void LevelProgress::SetProgress(float aValue) {
    _s->_progress = aValue;
    _s->_isAnimate = true;
}

void LevelProgress::Redraw() {
    const float p = _s->_displayProgress;
    if (auto* f = fill.get()) f->setFillAmount(HiveMath::Remap(p, 0, 1, fillOffset, 1 - fillOffset));
    if (auto* r = roller.get())
        r->transform().setLocalPosition(anvil::Vec3(
            rollerStartPosition + (std::abs(rollerStartPosition) + std::abs(rollerEndPosition)) * p, 0, 0));
}

void LevelProgress::onUpdate() {
    State& s = *_s;
    if (!s._isAnimate) return;
    s._displayProgress = HiveMath::Lerp(s._displayProgress, s._progress, engine().time().deltaTime() * 4);
    if (std::abs(s._displayProgress - s._progress) <= 0.01f) {
        s._displayProgress = s._progress;
        s._isAnimate = false;
    }
    Redraw();
}

void LevelProgress::Show(bool aVisible) {
    if (aVisible) {
        if (auto* c = container.get()) c->setAlpha(0);
        slideIn(gameObject(), container.get(), _s->_tweenPosition, _s->_tweenAlpha);
    } else {
        slideOut(gameObject(), container.get(), _s->_tweenPosition, _s->_tweenAlpha);
    }
}

// ---------------------------------------------------------------------------------------------
// ButtonsBar

void ButtonsBar::RestartClickHandler() {
    EventRestart->invoke();
}

void ButtonsBar::Show() {
    if (!_s->_isSubscribed)
        if (auto* b = btnRestart.get()) {
            b->EventClick.add(this, &ButtonsBar::RestartClickHandler);
            _s->_isSubscribed = true;
        }
    slideIn(gameObject(), container.get(), _s->_tweenPosition, _s->_tweenAlpha);
}

void ButtonsBar::Hide() {
    if (_s->_isSubscribed) {
        if (auto* b = btnRestart.get()) b->EventClick.remove(this, &ButtonsBar::RestartClickHandler);
        _s->_isSubscribed = false;
    }
    slideOut(gameObject(), container.get(), _s->_tweenPosition, _s->_tweenAlpha);
}

// ---------------------------------------------------------------------------------------------
// InGameView

void InGameView::onCreate() {
    UIElement::onCreate();
    Hivekit::Inject::HiveInject::Inject<InGameView>(*this);
    if (auto* c = cashBar.get()) c->gameObject().setActive(false);
    if (auto* p = levelProgress.get()) p->gameObject().setActive(false);
    FollowScreenSize(_resizeScreenHandler, anvil::Ref<anvil::Component>(this), [this] { UpdateVisual(); });
}

void InGameView::UpdateVisual() {
    anvil::UIWidget* w = Widget();
    if (auto* t = top.get(); t && w) t->transform().setLocalPosition(anvil::Vec3(0, TopRestY(*w, *t), 0));
}

// ---------------------------------------------------------------------------------------------
// InGameController

void InGameController::AddedToEngine() {
    Hivekit::Inject::HiveInject::Inject<InGameController>(*this);
    _view = ObjectFactory::Create<InGameView>(kViewPath, _uiRoot ? &_uiRoot->transform() : nullptr);
    if (InGameView* view = _view.get()) {
        if (_uiRoot) view->SetAnchor(_uiRoot->gameObject(), -10, 10, 10, -10);
        view->Active(false);
    }
}

void InGameController::RemovedFromEngine() {
    if (InGameView* view = _view.get()) {
        if (_restartSubscribed)
            if (auto* b = view->buttonsBar.get())
                b->EventRestart->remove(this, &InGameController::RestartHandler);
        if (anvil::Engine* engine = anvil::Engine::currentOrNull()) engine->destroy(view->gameObject());
    }
    _restartSubscribed = false;
    _view.reset();
}

void InGameController::Show() {
    if (auto* v = _view.get()) v->Active(true);
}

void InGameController::Hide() {
    if (auto* v = _view.get()) v->Active(false);
}

float InGameController::Cash() const {
    auto* v = _view.get();
    return v && v->cashBar ? v->cashBar->Value() : 0.0f;
}

void InGameController::Cash(float aValue) {
    if (auto* v = _view.get(); v && v->cashBar) v->cashBar->Value(aValue);
}

int InGameController::CurrentLevel() const {
    auto* v = _view.get();
    return v && v->levelProgress ? v->levelProgress->CurrentLevel() : 0;
}

void InGameController::CurrentLevel(int aValue) {
    if (auto* v = _view.get(); v && v->levelProgress) v->levelProgress->CurrentLevel(aValue);
}

int InGameController::NextLevel() const {
    auto* v = _view.get();
    return v && v->levelProgress ? v->levelProgress->NextLevel() : 0;
}

void InGameController::NextLevel(int aValue) {
    if (auto* v = _view.get(); v && v->levelProgress) v->levelProgress->NextLevel(aValue);
}

float InGameController::LevelProgressValue() const {
    auto* v = _view.get();
    return v && v->levelProgress ? v->levelProgress->Progress() : 0.0f;
}

void InGameController::LevelProgressValue(float aValue) {
    if (auto* v = _view.get(); v && v->levelProgress) v->levelProgress->Progress(aValue);
}

bool InGameController::CashCounting() const {
    auto* v = _view.get();
    return v && v->cashBar && v->cashBar->IsAnimating();
}

InGameController& InGameController::SetCashValue(int aValue) {
    if (auto* v = _view.get(); v && v->cashBar) v->cashBar->SetValue(aValue);
    return *this;
}

InGameController& InGameController::ShowCashBar(bool aVisible) {
    if (auto* v = _view.get(); v && v->cashBar) v->cashBar->Show(aVisible);
    return *this;
}

InGameController& InGameController::ShowProgressBar(bool aVisible) {
    if (auto* v = _view.get(); v && v->levelProgress) v->levelProgress->Show(aVisible);
    return *this;
}

InGameController& InGameController::ShowRestartButton(bool aVisible) {
    auto* v = _view.get();
    ButtonsBar* bar = v ? v->buttonsBar.get() : nullptr;
    if (!bar) return *this;
    if (aVisible) {
        bar->Show();
        if (!_restartSubscribed) bar->EventRestart->add(this, &InGameController::RestartHandler);
        _restartSubscribed = true;
    } else {
        bar->Hide();
        if (_restartSubscribed) bar->EventRestart->remove(this, &InGameController::RestartHandler);
        _restartSubscribed = false;
    }
    return *this;
}

InGameController& InGameController::SetProgress(float aValue) {
    if (auto* v = _view.get(); v && v->levelProgress) v->levelProgress->SetProgress(aValue);
    return *this;
}

anvil::Vec3 InGameController::GetCashBarPosition() const {
    auto* v = _view.get();
    if (!v || !v->cashBar) return anvil::Vec3(0.0f);
    return LocalOffsetUpTo(v->cashBar->transform(), v->transform()) + anvil::Vec3(30, 0, 0);
}

void InGameController::RestartHandler() {
    if (auto* stick = FindController<TouchStickController>())
        stick->SetEnable(false).SetVisible(false).Reset();
    if (auto* bars = FindController<HealthBarController>()) bars->Hide();
    ShowRestartButton(false);
    ShowProgressBar(false);
    auto* transition = FindController<TransitionController>();
    if (!transition || !_levelManager) {
        A::Error("The restart needs the transition screen and the level manager.", "InGameController");
        return;
    }
    LevelManager* levels = _levelManager;
    transition->OnShowComplete([levels, transition] {
        levels->UnloadCurrentAndLoad(levels->LastScene()).OnLoaded([transition] {
            transition->Hide();
            if (auto* lobby = FindController<LobbyController>()) lobby->Show();
        });
    });
    transition->Show(0.25f);
}

}  // namespace Korvel
