// UI camera registration and the current-touch record.
#include "engine/ui/camera.h"

#include "engine/core/engine.h"
#include "engine/ui/ui_module.h"

namespace anvil {

namespace detail {
const UITouch* gCurrentTouch = nullptr;
}

const UITouch* UICamera::currentTouch() {
    return detail::gCurrentTouch;
}
int UICamera::currentTouchId() {
    return detail::gCurrentTouch ? detail::gCurrentTouch->id : kNoPointer;
}

void UICamera::onEnable() {
    UIModule::of(engine()).addCamera(*this);
}
void UICamera::onDisable() {
    if (UIModule* m = engine().module<UIModule>()) m->removeCamera(*this);
}

}  // namespace anvil
