// The in-game screen: the overlay that stays up while a level is played. A coin counter (CashBar)
// that counts towards its value, a level progress bar with the current and next level numbers
// (LevelProgress) and a restart button (ButtonsBar). InGameController is the one entry point the
// lobby, the level logic and the debriefing use.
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
#include "levels/level_manager.h"
#include "levels/resize_screen_handler.h"
#include "shell/controller.h"
#include "shell/ui_element.h"
#include "ui/ui_button_trigger.h"

namespace Korvel {

class CashBar : public UIElement {
    ANVIL_COMPONENT(CashBar)
public:
    CashBar() = default;
    CashBar(const CashBar&) = default;
    static void reflect(anvil::TypeBuilder<CashBar>& t) {
        t.field("container", &CashBar::container);
        t.field("label", &CashBar::label);
        t.field("animateSpeed", &CashBar::animateSpeed);
    }

    anvil::Ref<anvil::UIWidget> container;
    anvil::Ref<anvil::UILabel> label;
    float animateSpeed = 0;

    float Value() const { return _s->_value; }
    // Counts the label towards the new value (nothing when it is within 0.00001 of the current).
    void Value(float aValue);
    // Shows the value at once.
    void SetValue(int aValue);
    float DisplayValue() const { return _s->_displayValue; }
    bool IsAnimating() const { return _s->_isAnimate; }
    void Show(bool aVisible);

protected:
    void onUpdate() override;

private:
    void UpdateLabel();
    struct State {
        float _value = 0, _displayValue = 0;
        bool _isAnimate = false;
        anvil::Tween _tweenPosition, _tweenAlpha;
    };
    anvil::Transient<State> _s;
};

class LevelProgress : public UIElement {
    ANVIL_COMPONENT(LevelProgress)
public:
    LevelProgress() = default;
    LevelProgress(const LevelProgress&) = default;
    static void reflect(anvil::TypeBuilder<LevelProgress>& t) {
        t.field("container", &LevelProgress::container);
        t.field("currentLevel", &LevelProgress::currentLevel);
        t.field("nextLevel", &LevelProgress::nextLevel);
        t.field("fill", &LevelProgress::fill);
        t.field("roller", &LevelProgress::roller);
        t.field("fillOffset", &LevelProgress::fillOffset);
        t.field("rollerStartPosition", &LevelProgress::rollerStartPosition);
        t.field("rollerEndPosition", &LevelProgress::rollerEndPosition);
    }

    anvil::Ref<anvil::UIWidget> container;
    anvil::Ref<anvil::UILabel> currentLevel, nextLevel;
    anvil::Ref<anvil::UISprite> fill, roller;
    float fillOffset = 0.125f;
    float rollerStartPosition = -198;
    float rollerEndPosition = 198;

    int CurrentLevel() const { return _s->_currentLevel; }
    void CurrentLevel(int aValue);
    int NextLevel() const { return _s->_nextLevel; }
    void NextLevel(int aValue);
    float Progress() const { return _s->_progress; }
    // Progress and display progress at once, redrawn now.
    void Progress(float aValue);
    float DisplayProgress() const { return _s->_displayProgress; }
    // Animates the bar towards the value.
    void SetProgress(float aValue);
    void Show(bool aVisible);
    void Redraw();

protected:
    void onUpdate() override;

private:
    struct State {
        float _progress = 0, _displayProgress = 0;
        bool _isAnimate = false;
        int _currentLevel = 0, _nextLevel = 0;
        anvil::Tween _tweenPosition, _tweenAlpha;
    };
    anvil::Transient<State> _s;
};

class ButtonsBar : public UIElement {
    ANVIL_COMPONENT(ButtonsBar)
public:
    ButtonsBar() = default;
    ButtonsBar(const ButtonsBar&) = default;
    static void reflect(anvil::TypeBuilder<ButtonsBar>& t) {
        t.field("container", &ButtonsBar::container);
        t.field("btnRestart", &ButtonsBar::btnRestart);
    }

    anvil::Transient<anvil::Event<>> EventRestart;
    anvil::Ref<anvil::UIWidget> container;
    anvil::Ref<UIButtonTrigger> btnRestart;

    void Show();
    void Hide();

private:
    void RestartClickHandler();
    struct State {
        anvil::Tween _tweenPosition, _tweenAlpha;
        bool _isSubscribed = false;
    };
    anvil::Transient<State> _s;
};

class InGameView : public UIElement {
    ANVIL_COMPONENT(InGameView)
public:
    InGameView() = default;
    InGameView(const InGameView&) = default;
    static void reflect(anvil::TypeBuilder<InGameView>& t) {
        t.field("top", &InGameView::top);
        t.field("cashBar", &InGameView::cashBar);
        t.field("buttonsBar", &InGameView::buttonsBar);
        t.field("levelProgress", &InGameView::levelProgress);
    }
    static void InjectMembers(Hivekit::Inject::InjectTable<InGameView>& t) {
        t.Inject(&InGameView::_resizeScreenHandler);
    }

    anvil::Ref<anvil::UIWidget> top;
    anvil::Ref<CashBar> cashBar;
    anvil::Ref<ButtonsBar> buttonsBar;
    anvil::Ref<LevelProgress> levelProgress;

    void Show() { Active(true); }
    void Hide() { Active(false); }
    void UpdateVisual();

protected:
    void onCreate() override;

private:
    ResizeScreenHandler* _resizeScreenHandler = nullptr;
};

class InGameController : public IController, public Hivekit::Core::ISystem {
public:
    static constexpr const char* kViewPath = "UI/InGameView/InGameView";
    static void InjectMembers(Hivekit::Inject::InjectTable<InGameController>& t) {
        t.Inject(&InGameController::_uiRoot).Inject(&InGameController::_levelManager);
    }

    void AddedToEngine() override;
    void RemovedFromEngine() override;
    void Show() override;
    void Hide() override;

    float Cash() const;
    void Cash(float aValue);
    int CurrentLevel() const;
    void CurrentLevel(int aValue);
    int NextLevel() const;
    void NextLevel(int aValue);
    float LevelProgressValue() const;
    void LevelProgressValue(float aValue);

    InGameController& SetCashValue(int aValue);
    // The coin counter is still counting towards its value.
    bool CashCounting() const;
    InGameController& ShowCashBar(bool aVisible);
    InGameController& ShowProgressBar(bool aVisible);
    InGameController& ShowRestartButton(bool aVisible);
    InGameController& SetProgress(float aValue);
    // The coin counter's place in the UI root's space (shifted 30 units right), from local offsets.
    anvil::Vec3 GetCashBarPosition() const;
    // The restart button during play: the same level again from the lobby.
    void RestartHandler();

    InGameView* View() const { return _view.get(); }

private:
    anvil::Ref<InGameView> _view;
    anvil::UIRoot* _uiRoot = nullptr;
    LevelManager* _levelManager = nullptr;
    bool _restartSubscribed = false;
};

// The sum of the local positions from aFrom up to and including aLast (local offsets only).
anvil::Vec3 LocalOffsetUpTo(const anvil::Transform& aFrom, const anvil::Transform& aLast);

}  // namespace Korvel
