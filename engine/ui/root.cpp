// UI roots: virtual screen mapping and registration with the UI module.
#include "engine/ui/root.h"

#include "engine/core/engine.h"
#include "engine/ui/module.h"

namespace anvil {

Vec2 UIRootBase::screenSize() const {
    if (attached() && inWorld()) {
        Screen& s = engine().screen();
        return {float(s.width()), float(s.height())};
    }
    return {414.0f, 896.0f};
}

Vec2 UIRootBase::virtualSize() const {
    Vec2 s = screenSize();
    float h = float(activeHeight());
    return {s.x / s.y * h, h};
}

float UIRootBase::pixelsPerUnit() const {
    return screenSize().y / float(activeHeight());
}

Vec2 UIRootBase::screenToUI(Vec2 pixel) const {
    return (pixel - screenSize() * 0.5f) / pixelsPerUnit();
}

Vec2 UIRootBase::uiToScreen(Vec2 ui) const {
    return ui * pixelsPerUnit() + screenSize() * 0.5f;
}

void UIRootBase::onEnable() {
    UIModule::of(engine()).addRoot(*this);
}
void UIRootBase::onDisable() {
    if (UIModule* m = engine().module<UIModule>()) m->removeRoot(*this);
}

}  // namespace anvil
