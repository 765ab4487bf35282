// The debriefing: the level-complete screen. It shows "level N", counts the fixed reward up and
// offers one claim button. Claiming sends the reward as flying coins from the popup's coin icon to
// the in-game coin counter; after the last coin the reward and the next level are written to the
// record, the level is unloaded behind the cover and the next crafting station comes.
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

class FlyingCoinsController;
class InGameController;

class DebriefingView : public UIElement {
    ANVIL_COMPONENT(DebriefingView)
public:
    DebriefingView() = default;
    DebriefingView(const DebriefingView&) = default;
    static void reflect(anvil::TypeBuilder<DebriefingView>& t) {
        t.field("top", &DebriefingView::top);
        t.field("popup", &DebriefingView::popup);
        t.field("background", &DebriefingView::background);
        t.field("effGlow", &DebriefingView::effGlow);
        t.field("coins", &DebriefingView::coins);
        t.field("lblReward", &DebriefingView::lblReward);
        t.field("lblLevel", &DebriefingView::lblLevel);
        t.field("btnClaim", &DebriefingView::btnClaim);
        t.field("claimed", &DebriefingView::claimed);
    }
    static void InjectMembers(Hivekit::Inject::InjectTable<DebriefingView>& t) {
        t.Inject(&DebriefingView::_resizeScreenHandler);
    }

    anvil::Transient<anvil::Event<>> EventClaim;

    anvil::Ref<anvil::UIWidget> top, popup;
    anvil::Ref<anvil::UISprite> background;
    anvil::Ref<anvil::GameObject> effGlow;  // the glow behind the reward
    anvil::Ref<anvil::UISprite> coins;      // the coin icon the coins start from
    anvil::Ref<anvil::UILabel> lblReward, lblLevel;
    anvil::Ref<UIButtonTrigger> btnClaim;
    // Takes the button's place once it is pressed, so the popup is not left with a hole (optional).
    anvil::Ref<anvil::UIWidget> claimed;

    int RewardValue() const;
    // Stores max(0, value) and counts the label towards it.
    void RewardValue(float aValue);
    float DisplayedReward() const { return _s->_displayed; }
    int LevelValue() const { return _s->_level; }
    void LevelValue(int aValue);

    DebriefingView& Show();
    DebriefingView& Hide();
    void HideClaimButton();
    anvil::Vec3 GetCoinsIconPosition() const;
    void UpdateVisual();

protected:
    void onCreate() override;
    void onUpdate() override;

private:
    void ClaimClickHandler();
    void Subscribe(bool aOn);
    PopupScreenParts Parts();
    void UpdateRewardLabel();

    ResizeScreenHandler* _resizeScreenHandler = nullptr;
    struct State {
        float _target = 0, _displayed = 0;
        bool _isAnimate = false;
        int _level = 0;
        PopupScreenTweens _tweens;
        bool _isSubscribed = false;
    };
    anvil::Transient<State> _s;
};

class DebriefingController : public IController, public Hivekit::Core::ISystem {
public:
    static constexpr const char* kViewPath = "UI/DebriefingView/DebriefingView";
    static constexpr int kReward = 250;
    static constexpr int kCoinValue = 10;
    static void InjectMembers(Hivekit::Inject::InjectTable<DebriefingController>& t) {
        t.Inject(&DebriefingController::_uiRoot).Inject(&DebriefingController::_levelManager);
    }

    void AddedToEngine() override;
    void RemovedFromEngine() override;
    void Show() override;
    void Hide() override;
    void ClaimHandler();
    void SpawnCoinHandler();
    void CollectCoinHandler();

    DebriefingView* View() const { return _view.get(); }

    // After the last coin: how long the counter may take to finish counting before it leaves.
    static constexpr float kCountLimit = 2.0f;
    static constexpr float kCountHold = 0.4f;

private:
    void CoinsArrived();
    void CounterDone();
    void WaitForCounter(float aWaited);

    anvil::Ref<DebriefingView> _view;
    anvil::UIRoot* _uiRoot = nullptr;
    LevelManager* _levelManager = nullptr;
    FlyingCoinsController* _coins = nullptr;
    InGameController* _ingame = nullptr;
    anvil::Subscription _claim;  // to the view's claim, while the screen is up
    SaveBox _saveBox;
};

}  // namespace Korvel
