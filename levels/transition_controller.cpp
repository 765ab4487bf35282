// TransitionController: showing and hiding the cover around scene changes.
#include "levels/transition_controller.h"

#include "engine/core/engine.h"
#include "engine/ui/root.h"
#include "framework/inject/inject.h"
#include "framework/log/a.h"
#include "levels/transition_view.h"
#include "shell/game_root.h"
#include "shell/object_factory.h"
#include "shell/one_shot.h"
#include "ui/sound.h"

namespace Korvel {

void TransitionController::InjectMembers(Hivekit::Inject::InjectTable<TransitionController>& t) {
    t.InjectProperty(&TransitionController::SetGame);
}

anvil::UIRoot* TransitionController::UiRoot() const {
    return _game ? _game->UiRoot() : nullptr;
}

void TransitionController::AddedToEngine() {
    Hivekit::Inject::HiveInject::Inject<TransitionController>(*this);
    anvil::UIRoot* uiRoot = UiRoot();
    anvil::Transform* parent = uiRoot ? &uiRoot->transform() : nullptr;
    _view = ObjectFactory::Create<TransitionView>(kViewPath, parent);
    if (!_view) {
        A::Assert(true, "The transition view has no TransitionView component.", "TransitionController");
        return;
    }
    if (uiRoot) _view->SetAnchor(uiRoot->gameObject(), -10, 10, 10, -10);
    _view->Active(false);
}

void TransitionController::RemovedFromEngine() {
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    if (TransitionView* view = _view.get()) {
        // The view lives to the end of the frame and a fade may complete in it: it must not call
        // back into this controller, which the menu lets go of now.
        view->OnShowComplete(nullptr).OnHideComplete(nullptr);
        if (engine) engine->destroy(view->gameObject());
    }
    _view.reset();
    _finishShowingCallback = nullptr;
    _finishHidingCallback = nullptr;
}

TransitionController& TransitionController::Show(float aDelay) {
    TransitionView* view = _view.get();
    if (!view) return *this;
    view->OnShowComplete([this] { ShowCompleteHandler(); });
    view->Show(aDelay);
    return *this;
}

void TransitionController::Hide() {
    TransitionView* view = _view.get();
    if (!view) return;
    view->OnHideComplete([this] { HideCompleteHandler(); });
    view->Hide();
    Sound::Play(Sfx::Whoosh);  // the cover opens on the new scene
}

void TransitionController::ShowCompleteHandler() {
    EventShowComplete.invoke();
    RunOnce(_finishShowingCallback);
}

void TransitionController::HideCompleteHandler() {
    EventHideComplete.invoke();
    RunOnce(_finishHidingCallback);
}

TransitionController& TransitionController::ShowImmediately() {
    if (TransitionView* view = _view.get()) {
        view->Active(true);
        view->Alpha(1);
    }
    return *this;
}

bool TransitionController::CheckPreloader() {
    const bool has = _view && _view->preloader;
    A::Assert(!has, "No preloader in the Transition screen.", "TransitionController");
    return has;
}

TransitionController& TransitionController::ShowPreloader(bool aVisible) {
    if (!CheckPreloader()) return *this;
    if (aVisible)
        _view->preloader->Show(true);
    else
        _view->preloader->Hide(true);
    return *this;
}

TransitionController& TransitionController::ShowPreloaderImmediately(bool aVisible) {
    if (!CheckPreloader()) return *this;
    if (aVisible)
        _view->preloader->Show(false);
    else
        _view->preloader->Hide(false);
    return *this;
}

TransitionController& TransitionController::OnShowComplete(Callback aCallback) {
    _finishShowingCallback = std::move(aCallback);
    return *this;
}

TransitionController& TransitionController::OnHideComplete(Callback aCallback) {
    _finishHidingCallback = std::move(aCallback);
    return *this;
}

}  // namespace Korvel
