#include "screens/game_over.h"

#include <string>

#include "engine/core/engine.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "framework/log/a.h"
#include "levels/level_manager.h"
#include "levels/resize_screen_handler.h"
#include "screens/popup_screen.h"
#include "screens/screen_support.h"
#include "services/stats_wrapper.h"
#include "shell/object_factory.h"
#include "ui/ui_button_trigger.h"
#include "ui/widget_tweens.h"

namespace Korvel {

// ---------------------------------------------------------------------------------------------
// GameOverView

void GameOverView::onCreate() {
    UIElement::onCreate();
    Hivekit::Inject::HiveInject::Inject<GameOverView>(*this);
    FollowScreenSize(_resizeScreenHandler, anvil::Ref<anvil::Component>(this), [this] { UpdateVisual(); });
}

void GameOverView::LevelValue(int aValue) {
    _s->_level = aValue;
    if (auto* l = lblLevel.get()) l->setText("Level " + std::to_string(aValue));
}

void GameOverView::UpdateVisual() {
    anvil::UIWidget* w = Widget();
    if (auto* t = top.get(); t && w) t->transform().setLocalPosition(anvil::Vec3(0, TopRestY(*w, *t), 0));
}

void GameOverView::RestartClickHandler() {
    EventRestart->invoke();
}

void GameOverView::Subscribe(bool aOn) {
    UIButtonTrigger* b = btnRestart.get();
    if (!b || aOn == _s->_isSubscribed) return;
    if (aOn)
        b->EventClick.add(this, &GameOverView::RestartClickHandler);
    else
        b->EventClick.remove(this, &GameOverView::RestartClickHandler);
    _s->_isSubscribed = aOn;
}

GameOverView& GameOverView::Show() {
    Subscribe(true);
    Active(true);
    if (auto* b = btnRestart.get()) {
        b->Alpha(1);
        b->gameObject().setActive(true);
    }
    ShowPopupScreen(_s->_tweens, Parts());
    return *this;
}

GameOverView& GameOverView::Hide() {
    Subscribe(false);
    HidePopupScreen(_s->_tweens, Parts(), [this] { Active(false); });
    return *this;
}

PopupScreenParts GameOverView::Parts() {
    return {Widget(), background.get(), popup.get(), top.get()};
}

void GameOverView::HideRestartButton() {
    if (UIButtonTrigger* b = btnRestart.get()) FadeOutButton(*b);
}

// ---------------------------------------------------------------------------------------------
// GameOverController

void GameOverController::AddedToEngine() {
    Hivekit::Inject::HiveInject::Inject<GameOverController>(*this);
    _view = ObjectFactory::Create<GameOverView>(kViewPath, _uiRoot ? &_uiRoot->transform() : nullptr);
    if (GameOverView* view = _view.get()) {
        if (_uiRoot) view->SetAnchor(_uiRoot->gameObject(), -10, 10, 10, -10);
        view->Active(false);
    }
    _saveBox = SaveBox();
}

void GameOverController::RemovedFromEngine() {
    Subscribe(false);
    if (GameOverView* view = _view.get())
        if (anvil::Engine* engine = anvil::Engine::currentOrNull()) engine->destroy(view->gameObject());
    _view.reset();
}

void GameOverController::Subscribe(bool aOn) {
    GameOverView* view = _view.get();
    if (!view || aOn == _restart.active()) return;
    if (aOn)
        _restart = view->EventRestart->subscribe(this, &GameOverController::RestartHandler);
    else
        _restart.release();
}

void GameOverController::Show() {
    Subscribe(true);
    LoadRecord(_saveBox);
    GameOverView* view = _view.get();
    if (view) view->LevelValue(_saveBox.displayLevelIndex);
    StatsWrapper::Track(TrackId::LevelFailed, "level", _saveBox.displayLevelIndex);
    if (view) {
        view->Show();
    } else {
        // Without its view nobody can press restart: the level is left at once instead.
        A::Error("The game-over screen has no view; the level is left without it.", "GameOverController");
        LeaveLevel();
    }
}

void GameOverController::Hide() {
    Subscribe(false);
    if (GameOverView* view = _view.get()) view->Hide();
}

void GameOverController::RestartHandler() {
    Subscribe(false);
    if (GameOverView* view = _view.get()) view->HideRestartButton();
    Hide();
    LeaveLevel();
}

void GameOverController::LeaveLevel() {
    LeaveLevelForStation(_levelManager, 0.25f, 0.25f);
}

}  // namespace Korvel
