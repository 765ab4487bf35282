// UIElement: finding the view's widget, alpha, activation and anchoring.
#include "shell/ui_element.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/ui/widget.h"

namespace Korvel {

namespace {
int whole(float v) {
    return static_cast<int>(std::lround(v));
}
}  // namespace

void UIElement::Initialize() {
    if (_isInitialized) return;
    _isInitialized = true;
    _t = &transform();
    _widget = getComponent<anvil::UIWidget>();
}

void UIElement::onCreate() {
    Initialize();
}

anvil::UIWidget* UIElement::Widget() {
    Initialize();
    return _widget;
}

float UIElement::Alpha() {
    Initialize();
    return _widget ? _widget->alpha() : 0.0f;
}

void UIElement::Alpha(float aValue) {
    Initialize();
    if (_widget) _widget->setAlpha(aValue);
}

void UIElement::Active(bool aValue) {
    _active = aValue;
    gameObject().setActive(aValue);
}

void UIElement::SetAnchor(anvil::GameObject& aObject, float aLeft, float aTop, float aRight, float aBottom) {
    anvil::UIWidget* w = Widget();
    if (!w) return;
    w->setAnchor(&aObject, whole(aLeft), whole(aBottom), whole(aRight), whole(aTop));
}

void UIElement::SetAnchor(anvil::GameObject& aObject, anvil::Vec2 aPosition, float aLeft, float aTop,
                          float aRight, float aBottom) {
    anvil::UIWidget* w = Widget();
    if (!w) return;
    const float halfW = static_cast<float>(w->width()) / 2, halfH = static_cast<float>(w->height()) / 2;
    w->setAnchor(anvil::UIEdge::Left, &aObject, aLeft, whole(aPosition.x - halfW));
    w->setAnchor(anvil::UIEdge::Bottom, &aObject, aBottom, whole(aPosition.y - halfH));
    w->setAnchor(anvil::UIEdge::Right, &aObject, aRight, whole(aPosition.x + halfW));
    w->setAnchor(anvil::UIEdge::Top, &aObject, aTop, whole(aPosition.y + halfH));
}

}  // namespace Korvel
