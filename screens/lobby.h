// The lobby: the screen over a freshly loaded level before the player moves. A top bar with the
// level number and a bottom bar with the stick hint slide in from the edges; the first press on
// the touch stick starts play, slides the lobby out and hands over to the in-game screen.
#pragma once

#include "engine/content/reflect.h"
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
#include "levels/resize_screen_handler.h"
#include "shell/controller.h"
#include "shell/ui_element.h"

namespace Korvel {

class LobbyView : public UIElement {
    ANVIL_COMPONENT(LobbyView)
public:
    LobbyView() = default;
    LobbyView(const LobbyView&) = default;
    static void reflect(anvil::TypeBuilder<LobbyView>& t) {
        t.field("top", &LobbyView::top);
        t.field("bottom", &LobbyView::bottom);
        t.field("levelValue", &LobbyView::levelValue);
    }
    static void InjectMembers(Hivekit::Inject::InjectTable<LobbyView>& t) {
        t.Inject(&LobbyView::_resizeScreenHandler);
    }

    anvil::Ref<anvil::UIWidget> top, bottom;
    anvil::Ref<anvil::UILabel> levelValue;

    int CurrentLevel() const { return _s->_currentLevel; }
    // Stores the number and shows "Level {0}".
    void CurrentLevel(int aValue);

    LobbyView& Show();
    LobbyView& Hide();
    // Both bars to their rest places at once.
    void UpdateVisual();

    float TopRest() const;
    float TopHidden() const;
    float BottomRest() const;
    float BottomHidden() const;

protected:
    void onCreate() override;

private:
    ResizeScreenHandler* _resizeScreenHandler = nullptr;
    struct State {
        int _currentLevel = 0;
        anvil::Tween _tweenTop, _tweenBottom, _tweenAlpha;
        // The bottom plate's and the tap hint's template layout (plate width 0: not read yet).
        int _plateWidth = 0;
        anvil::Vec3 _tapHintPosition{0.0f};
    };
    // The bottom plate widens with its sub line once that is raised to the readable minimum (a
    // wide screen), and the tap hint keeps to the plate's left end.
    void FitBottomPlate();
    anvil::Transient<State> _s;
};

class LobbyController : public IController, public Hivekit::Core::ISystem {
public:
    static constexpr const char* kViewPath = "UI/LobbyView/LobbyView";
    static void InjectMembers(Hivekit::Inject::InjectTable<LobbyController>& t) {
        t.Inject(&LobbyController::_uiRoot);
    }

    void AddedToEngine() override;
    void RemovedFromEngine() override;
    void Show() override;
    void Hide() override;
    // The one-shot touch callback: play starts.
    void StartGameHandler();

    LobbyView* View() const { return _view.get(); }

private:
    anvil::Ref<LobbyView> _view;
    anvil::UIRoot* _uiRoot = nullptr;
    SaveBox _saveBox;
};

}  // namespace Korvel
