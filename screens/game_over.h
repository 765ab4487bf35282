// The game-over screen: opens when an enemy has reached the player. It shows "level N" and a
// restart button; restart closes it, unloads the failed level behind the cover and lets the game
// root show a new crafting station. The record is not changed, so the same level comes again.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/tween/tween.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "framework/core/systems.h"
#include "framework/inject/inject.h"
#include "framework/prefs/save_box.h"
#include "levels/level_manager.h"
#include "levels/resize_screen_handler.h"
#include "screens/popup_screen.h"
#include "shell/controller.h"
#include "shell/ui_element.h"
#include "ui/ui_button_trigger.h"

namespace Korvel {

class GameOverView : public UIElement {
    ANVIL_COMPONENT(GameOverView)
public:
    GameOverView() = default;
    GameOverView(const GameOverView&) = default;
    static void reflect(anvil::TypeBuilder<GameOverView>& t) {
        t.field("top", &GameOverView::top);
        t.field("popup", &GameOverView::popup);
        t.field("background", &GameOverView::background);
        t.field("lblLevel", &GameOverView::lblLevel);
        t.field("btnRestart", &GameOverView::btnRestart);
    }
    static void InjectMembers(Hivekit::Inject::InjectTable<GameOverView>& t) {
        t.Inject(&GameOverView::_resizeScreenHandler);
    }

    anvil::Transient<anvil::Event<>> EventRestart;

    anvil::Ref<anvil::UIWidget> top, popup;
    anvil::Ref<anvil::UISprite> background;
    anvil::Ref<anvil::UILabel> lblLevel;
    anvil::Ref<UIButtonTrigger> btnRestart;

    int LevelValue() const { return _s->_level; }
    void LevelValue(int aValue);

    GameOverView& Show();
    GameOverView& Hide();
    void HideRestartButton();
    void UpdateVisual();

protected:
    void onCreate() override;

private:
    void RestartClickHandler();
    void Subscribe(bool aOn);
    PopupScreenParts Parts();

    ResizeScreenHandler* _resizeScreenHandler = nullptr;
    struct State {
        int _level = 0;
        PopupScreenTweens _tweens;
        bool _isSubscribed = false;
    };
    anvil::Transient<State> _s;
};

class GameOverController : public IController, public Hivekit::Core::ISystem {
public:
    static constexpr const char* kViewPath = "UI/GameOverView/GameOverView";
    static void InjectMembers(Hivekit::Inject::InjectTable<GameOverController>& t) {
        t.Inject(&GameOverController::_uiRoot).Inject(&GameOverController::_levelManager);
    }

    void AddedToEngine() override;
    void RemovedFromEngine() override;
    void Show() override;
    void Hide() override;
    void RestartHandler();

    GameOverView* View() const { return _view.get(); }

private:
    void Subscribe(bool aOn);
    void LeaveLevel();

    anvil::Ref<GameOverView> _view;
    anvil::UIRoot* _uiRoot = nullptr;
    LevelManager* _levelManager = nullptr;
    anvil::Subscription _restart;  // to the view's restart, while the screen is up
    SaveBox _saveBox;
};

}  // namespace Korvel
