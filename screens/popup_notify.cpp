#include "screens/popup_notify.h"

#include "engine/core/engine.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "engine/ui/widget.h"
#include "shell/object_factory.h"
#include "ui/widget_tweens.h"

namespace Korvel {

PopupNotifyView& PopupNotifyView::Show() {
    State& s = *_s;
    if (s._isAnimate) return *this;
    anvil::UIWidget* c = container.get();
    if (!c) {
        EventComplete->invoke();
        return *this;
    }
    s._tweenAlpha.kill();
    s._tweenPosition.kill();
    s._tweenAlpha = UIWidgetExtension::DoAlpha(*c, 0, 1, 0.25f).setEase(anvil::Ease::OutSine);
    s._tweenPosition = UIWidgetExtension::DoPosition(*c, anvil::Vec3(0, -100, 0), anvil::Vec3(0.0f), 1.5f)
                           .onComplete([this, c] {
                               State& st = *_s;
                               st._tweenPosition =
                                   UIWidgetExtension::DoPosition(*c, anvil::Vec3(0, 25, 0), 0.25f)
                                       .setEase(anvil::Ease::InSine);
                               st._tweenAlpha.kill();
                               st._tweenAlpha = UIWidgetExtension::DoAlpha(*c, 0, 0.25f).onComplete([this] {
                                   _s->_isAnimate = false;
                                   EventComplete->invoke();
                               });
                           });
    s._isAnimate = true;
    return *this;
}

PopupNotifyView& PopupNotifyView::SetDescription(const std::string& aValue) {
    if (auto* l = description.get()) l->setText(aValue);
    return *this;
}

void PopupNotifyController::AddedToEngine() {
    Hivekit::Inject::HiveInject::Inject<PopupNotifyController>(*this);
    _view = ObjectFactory::Create<PopupNotifyView>(kViewPath, _uiRoot ? &_uiRoot->transform() : nullptr);
    if (PopupNotifyView* view = _view.get()) {
        if (_uiRoot) view->SetAnchor(_uiRoot->gameObject(), -10, 10, 10, -10);
        view->Active(false);
        view->EventComplete->add(this, &PopupNotifyController::CompleteHandler);
    }
}

void PopupNotifyController::RemovedFromEngine() {
    if (PopupNotifyView* view = _view.get()) {
        view->EventComplete->remove(this, &PopupNotifyController::CompleteHandler);
        if (anvil::Engine* engine = anvil::Engine::currentOrNull()) engine->destroy(view->gameObject());
    }
    _view.reset();
}

PopupNotifyController& PopupNotifyController::SetDescription(const std::string& aValue) {
    if (PopupNotifyView* view = _view.get()) view->SetDescription(aValue);
    return *this;
}

void PopupNotifyController::Show() {
    PopupNotifyView* view = _view.get();
    if (!view) return;
    view->Active(true);
    view->Show();
}

void PopupNotifyController::CompleteHandler() {
    if (PopupNotifyView* view = _view.get()) view->Active(false);
}

}  // namespace Korvel
