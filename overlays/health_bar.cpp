#include "overlays/health_bar.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/tween/tweens.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "framework/log/a.h"
#include "overlays/ui_projection.h"
#include "shell/object_factory.h"
#include "ui/widget_tweens.h"

namespace Korvel {

const anvil::EnumInfo& reflectEnum(HealthBarKind) {
    return anvil::enumNames<HealthBarKind>(
        "HealthBarKind", {{"Player", HealthBarKind::Player}, {"Enemy", HealthBarKind::Enemy}});
}

// ---------------------------------------------------------------------------------------------
// HealthBarItem

void HealthBarItem::reflect(anvil::TypeBuilder<HealthBarItem>& t) {
    t.field("offset", &HealthBarItem::offset);
    t.field("width", &HealthBarItem::width);
    t.field("background", &HealthBarItem::background);
    t.field("fill", &HealthBarItem::fill);
    t.field("previousFill", &HealthBarItem::previousFill);
    t.field("fillDuration", &HealthBarItem::fillDuration);
    t.field("fillCurve", &HealthBarItem::fillCurve);
    t.field("activateBlinkPercent", &HealthBarItem::activateBlinkPercent);
    t.field("blinkInterval", &HealthBarItem::blinkInterval);
    t.field("defaultColor", &HealthBarItem::defaultColor);
    t.field("blinkColors", &HealthBarItem::blinkColors);
    t.field("visuals", &HealthBarItem::visuals);
}

anvil::Vec3 HealthBarItem::Position() const {
    return transform().localPosition();
}

void HealthBarItem::Position(anvil::Vec3 aPosition) {
    transform().setLocalPosition(aPosition);
}

bool HealthBarItem::ShouldBlink(float aValue) const {
    return _s->_kind == HealthBarKind::Player && _s->_maxValue != 0 &&
           aValue / _s->_maxValue < activateBlinkPercent;
}

void HealthBarItem::SetKind(HealthBarKind aKind) {
    _s->_kind = aKind;
    for (const VisualItem& v : visuals) {
        if (v.kind != aKind) continue;
        if (auto* b = background.get()) b->setColor(defaultColor);
        if (auto* f = fill.get()) f->setSpriteName(v.spriteName);
        break;
    }
}

void HealthBarItem::SetValue(float aValue) {
    _s->_isBlink = ShouldBlink(aValue);
    _s->_time = 0;
    _s->_isAnimate = true;
    _s->_prevValue = _s->_value;
    _s->_value = aValue;
    Redraw();
}

void HealthBarItem::Value(float aValue) {
    _s->_value = _s->_visualValue = aValue;
    _s->_isBlink = ShouldBlink(aValue);
    Redraw();
}

void HealthBarItem::MaxValue(float aValue) {
    _s->_maxValue = aValue;
    Redraw();
}

void HealthBarItem::Redraw() {
    const float maxValue = _s->_maxValue != 0 ? _s->_maxValue : 1.0f;
    const auto widthOf = [&](float v) {
        return offset + static_cast<int>(std::lround(width * v / maxValue));
    };
    if (auto* f = fill.get()) f->setWidth(widthOf(_s->_value));
    if (auto* p = previousFill.get()) p->setWidth(widthOf(_s->_visualValue));
    if (!_s->_isBlink)
        if (auto* b = background.get()) b->setColor(defaultColor);
}

void HealthBarItem::onUpdate() {
    const float dt = engine().time().deltaTime();
    State& s = *_s;
    if (s._isAnimate) {
        s._time += dt;
        const float t = fillDuration > 0 ? s._time / fillDuration : 1.0f;
        s._visualValue = s._prevValue + (s._value - s._prevValue) * fillCurve.evaluate(t);
        if (s._time >= fillDuration) s._isAnimate = false;
        Redraw();
    }
    if (s._isBlink && !blinkColors.empty()) {
        s._blinkInterval += dt;
        if (s._blinkInterval > blinkInterval) {
            s._blinkIndex = (s._blinkIndex + 1) % static_cast<std::int32_t>(blinkColors.size());
            if (auto* b = background.get()) b->setColor(blinkColors[static_cast<std::size_t>(s._blinkIndex)]);
            s._blinkInterval = 0;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// HealthBarView

HealthBarItem* HealthBarView::Bar(int aIndex) const {
    if (aIndex < 0 || aIndex >= Count()) return nullptr;
    return (*_healthBars)[static_cast<std::size_t>(aIndex)].get();
}

void HealthBarView::Show() {
    Active(true);
    _tweenAlpha->kill();
    if (anvil::UIWidget* w = Widget()) *_tweenAlpha = UIWidgetExtension::DoAlpha(*w, 0, 1, 0.25f);
}

void HealthBarView::Hide() {
    _tweenAlpha->kill();
    anvil::UIWidget* w = Widget();
    if (!w) {
        Active(false);
        return;
    }
    *_tweenAlpha = UIWidgetExtension::DoAlpha(*w, 0, 0.25f).onComplete([this] { Active(false); });
}

int HealthBarView::RequestBar(HealthBarKind aKind) {
    for (int i = 0; i < Count(); ++i) {
        HealthBarItem* bar = Bar(i);
        if (!bar || bar->gameObject().activeSelf()) continue;
        bar->gameObject().setActive(true);
        bar->SetKind(aKind);
        return i;
    }
    if (!barPrefab) {
        A::Error("The health-bar view has no bar template.", "HealthBarView");
        return -1;
    }
    anvil::Transform* parent = container ? container.get() : &transform();
    anvil::GameObject& made = engine().instantiate(*barPrefab, parent, false);
    auto* bar = made.getComponentInChildren<HealthBarItem>(true);
    if (!bar) {
        A::Error("The health-bar template has no HealthBarItem.", "HealthBarView");
        engine().destroy(made);
        return -1;
    }
    _healthBars->push_back(bar);
    bar->SetKind(aKind);
    return Count() - 1;
}

void HealthBarView::ReleaseBar(int aIndex) {
    if (HealthBarItem* bar = Bar(aIndex)) bar->gameObject().setActive(false);
}

void HealthBarView::SetPosition(int aIndex, anvil::Vec3 aPosition) {
    if (HealthBarItem* bar = Bar(aIndex)) bar->Position(aPosition);
}

void HealthBarView::UpdateBar(int aIndex, float aValue, anvil::Vec3 aPosition) {
    HealthBarItem* bar = Bar(aIndex);
    if (!bar) return;
    bar->Position(aPosition);
    if (aValue != bar->Value()) bar->SetValue(aValue);
}

void HealthBarView::SetValue(int aIndex, float aValue) {
    HealthBarItem* bar = Bar(aIndex);
    if (bar && aValue != bar->Value()) bar->SetValue(aValue);
}

// ---------------------------------------------------------------------------------------------
// HealthBarController

void HealthBarController::AddedToEngine() {
    Hivekit::Inject::HiveInject::Inject<HealthBarController>(*this);
    anvil::Transform* parent = _uiRoot ? &_uiRoot->transform() : nullptr;
    _view = ObjectFactory::Create<HealthBarView>(kViewPath, parent);
    if (!_view) return;  // reported by the factory; the overlay is skipped
    if (_uiRoot) _view->SetAnchor(_uiRoot->gameObject(), -10, 10, 10, -10);
    _view->Active(false);
}

void HealthBarController::RemovedFromEngine() {
    if (HealthBarView* view = _view.get())
        if (anvil::Engine* engine = anvil::Engine::currentOrNull()) engine->destroy(view->gameObject());
    _view.reset();
}

void HealthBarController::Show() {
    if (auto* v = _view.get()) v->Show();
}

void HealthBarController::Hide() {
    if (auto* v = _view.get()) v->Hide();
}

int HealthBarController::RequestBar(HealthBarKind aKind) {
    auto* v = _view.get();
    return v ? v->RequestBar(aKind) : -1;
}

void HealthBarController::ReleaseBar(int aIndex) {
    if (auto* v = _view.get()) v->ReleaseBar(aIndex);
}

void HealthBarController::SetPosition(int aBarIndex, anvil::Vec3 aPosition) {
    if (auto* v = _view.get()) v->SetPosition(aBarIndex, aPosition);
}

void HealthBarController::SetPositionWorld(int aBarIndex, anvil::Vec3 aWorldPosition) {
    SetPosition(aBarIndex, ConvertToUICoordinates(aWorldPosition));
}

void HealthBarController::UpdateBar(int aBarIndex, float aValue, anvil::Vec3 aPosition) {
    if (auto* v = _view.get()) v->UpdateBar(aBarIndex, aValue, aPosition);
}

void HealthBarController::UpdateBarWorld(int aBarIndex, float aValue, anvil::Vec3 aWorldPosition) {
    UpdateBar(aBarIndex, aValue, ConvertToUICoordinates(aWorldPosition));
}

anvil::Vec3 HealthBarController::ConvertToUICoordinates(anvil::Vec3 aWorldPosition) const {
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    if (!engine) return anvil::Vec3(0.0f);
    // The camera of the level being played: levels come and go under the controller.
    return ConvertWorldToUICoordinates(*engine, _uiRoot, aWorldPosition);
}

}  // namespace Korvel
