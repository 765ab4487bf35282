// UI roots: virtual screen mapping and registration with the UI module.
#include "engine/ui/root.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/ui/ui_module.h"

namespace anvil {

Vec2 UIRootBase::screenSize() const {
    if (attached() && inWorld()) {
        Screen& s = engine().screen();
        return {float(s.width()), float(s.height())};
    }
    return {414.0f, 896.0f};
}

int UIRootBase::ActiveHeightFor(int aDesignWidth, int aDesignHeight, int aWideMinHeight, float aScreenWidth,
                                float aScreenHeight) {
    const int design = std::max(1, aDesignHeight);
    if (aDesignWidth < 1 || aScreenWidth <= 0 || aScreenHeight <= 0) return design;
    const float byHeight = aScreenHeight / float(design);
    const float byWidth = aScreenWidth / float(aDesignWidth);
    if (byWidth <= byHeight) return design;  // the design's aspect or narrower: the height rules
    const float blended = std::sqrt(byHeight * byWidth);
    const float floorHeight = float(std::clamp(aWideMinHeight, 1, design));
    const float scale = std::min(blended, aScreenHeight / floorHeight);
    return std::clamp(int(std::lround(aScreenHeight / scale)), 1, design);
}

int UIRootBase::activeHeight() const {
    const Vec2 s = screenSize();
    return ActiveHeightFor(designWidth_, manualHeight_, wideMinHeight_, s.x, s.y);
}

int UIRootBase::minFontUnits() const {
    if (minTextPixels_ <= 0 || activeHeight() >= designHeight()) return 0;
    return int(std::ceil(minTextPixels_ / pixelsPerUnit() - 1e-3f));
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
