#include "shell/save_notice.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/tween/tweens.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "engine/ui/ui_tweens.h"
#include "engine/ui/widget.h"
#include "shell/object_factory.h"

namespace Korvel {

SaveNoticeView* SaveNoticeView::Tell(const std::string& aReason) {
    if (_told) return nullptr;
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    anvil::UIRoot* root = engine ? engine->findObjectOfType<anvil::UIRoot>() : nullptr;
    if (!root) return nullptr;
    _told = true;
    SaveNoticeView* view = ObjectFactory::Create<SaveNoticeView>(kViewPath, &root->transform());
    if (!view) return nullptr;
    // Centred just under the top edge of the UI's current virtual height. On a wide screen its texts
    // are raised to the readable minimum and lay out wider: the plate widens with them.
    if (anvil::UIWidget* w = view->Widget()) {
        int smallest = 0;
        for (anvil::UILabel* l : view->gameObject().getComponentsInChildren<anvil::UILabel>(true))
            if (l->fontSize() > 0 && (smallest == 0 || l->fontSize() < smallest)) smallest = l->fontSize();
        if (smallest > 0 && root->minFontUnits() > smallest)
            w->setWidth(static_cast<int>(
                std::lround(float(w->width()) * float(root->minFontUnits()) / float(smallest))));
        view->transform().setLocalPosition(
            anvil::Vec3(0, root->activeHeight() / 2.0f - 60 - static_cast<float>(w->height()) / 2, 0));
    }
    if (auto* l = view->lblReason.get()) l->setText(aReason);
    if (anvil::UIWidget* w = view->Widget()) {
        w->setAlpha(0);
        *view->_fade = anvil::tween::fade(*w, 1, 0.3f);
    }
    anvil::Log::info("on screen: progress cannot be saved (" + aReason + ")");
    return view;
}

void SaveNoticeView::Dismiss() {
    if (*_leaving) return;
    *_leaving = true;
    anvil::Ref<anvil::GameObject> self = &gameObject();
    if (anvil::UIWidget* w = Widget()) {
        _fade->kill();
        *_fade = anvil::tween::fade(*w, 0, 0.4f).onComplete([self] {
            if (anvil::GameObject* o = self.get()) anvil::Engine::current().destroy(*o);
        });
    } else {
        engine().destroy(gameObject());
    }
}

void SaveNoticeView::onUpdate() {
    // Real seconds would do as well; game time keeps the notice steady under a replay.
    *_shownFor += engine().time().unscaledDeltaTime();
    if (*_shownFor >= kShowTime) Dismiss();
}

}  // namespace Korvel
