// The popup notification: a short message ("Oops!") that rises into view, holds, floats up a
// little while fading and then switches itself off. A Show while one plays is ignored.
#pragma once

#include <string>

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
#include "shell/controller.h"
#include "shell/ui_element.h"

namespace Korvel {

class PopupNotifyView : public UIElement {
    ANVIL_COMPONENT(PopupNotifyView)
public:
    PopupNotifyView() = default;
    PopupNotifyView(const PopupNotifyView&) = default;
    static void reflect(anvil::TypeBuilder<PopupNotifyView>& t) {
        t.field("description", &PopupNotifyView::description);
        t.field("container", &PopupNotifyView::container);
    }

    anvil::Transient<anvil::Event<>> EventComplete;
    anvil::Ref<anvil::UILabel> description;
    anvil::Ref<anvil::UIWidget> container;

    PopupNotifyView& Show();
    PopupNotifyView& Hide() { return *this; }
    PopupNotifyView& SetDescription(const std::string& aValue);
    bool IsAnimating() const { return _s->_isAnimate; }

private:
    struct State {
        bool _isAnimate = false;
        anvil::Tween _tweenAlpha, _tweenPosition;
    };
    anvil::Transient<State> _s;
};

class PopupNotifyController : public IController, public Hivekit::Core::ISystem {
public:
    static constexpr const char* kViewPath = "UI/PopupNotifyView/PopupNotifyView";
    static void InjectMembers(Hivekit::Inject::InjectTable<PopupNotifyController>& t) {
        t.Inject(&PopupNotifyController::_uiRoot);
    }

    void AddedToEngine() override;
    void RemovedFromEngine() override;
    PopupNotifyController& SetDescription(const std::string& aValue);
    void Show() override;
    void Hide() override {}

    PopupNotifyView* View() const { return _view.get(); }

private:
    void CompleteHandler();
    anvil::Ref<PopupNotifyView> _view;
    anvil::UIRoot* _uiRoot = nullptr;
};

}  // namespace Korvel
