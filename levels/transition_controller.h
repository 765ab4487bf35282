// TransitionController: the controller of the full-screen cover that hides scene changes. It
// fades the cover in and out (0.25 s), can cover the screen at once, shows or hides the preloader
// inside it, and raises events and one-shot callbacks when a fade completes. Its view is built
// from "UI/TransitionView/TransitionView" under the UI root, stretched over it, inactive at first.
#pragma once

#include <functional>

#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "framework/core/systems.h"
#include "framework/inject/inject.h"
#include "shell/controller.h"

namespace anvil {
class UIRoot;
}

namespace Korvel {

class IGameRoot;
class TransitionView;

class TransitionController : public IController, public Hivekit::Core::ISystem {
public:
    using Callback = std::function<void()>;
    static constexpr const char* kViewPath = "UI/TransitionView/TransitionView";

    anvil::Event<> EventShowComplete, EventHideComplete;

    // Injected: the game root, whose UI root the view is built under.
    static void InjectMembers(Hivekit::Inject::InjectTable<TransitionController>& t);
    Korvel::IGameRoot* GetGame() const { return _game; }
    void SetGame(Korvel::IGameRoot* aGame) { _game = aGame; }
    anvil::UIRoot* UiRoot() const;

    void AddedToEngine() override;
    void RemovedFromEngine() override;

    void Show() override { Show(0); }
    TransitionController& Show(float aDelay);
    void Hide() override;
    // Covers the screen at once (view active, alpha 1): no event, no callback, and a fade-out in
    // progress goes on.
    TransitionController& ShowImmediately();
    TransitionController& ShowPreloader(bool aVisible);
    TransitionController& ShowPreloaderImmediately(bool aVisible);
    TransitionController& OnShowComplete(Callback aCallback);
    TransitionController& OnHideComplete(Callback aCallback);

    TransitionView* View() const { return _view.get(); }

private:
    void ShowCompleteHandler();
    void HideCompleteHandler();
    bool CheckPreloader();

    anvil::Ref<TransitionView> _view;
    Korvel::IGameRoot* _game = nullptr;
    Callback _finishShowingCallback, _finishHidingCallback;
};

}  // namespace Korvel
