#include "overlays/flying_labels.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/tween/tweens.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "framework/core/entity.h"
#include "framework/core/hive_engine.h"
#include "framework/log/a.h"
#include "overlays/ui_projection.h"
#include "shell/object_factory.h"
#include "ui/widget_tweens.h"

namespace Korvel {

using Hivekit::Core::HiveEngine;
using Hivekit::Core::HiveEntity;

const anvil::EnumInfo& reflectEnum(LabelKind) {
    return anvil::enumNames<LabelKind>("LabelKind",
                                       {{"Default", LabelKind::Default}, {"Coin", LabelKind::Coin}});
}

std::string_view LabelKindName(LabelKind aKind) {
    const std::string* name = reflectEnum(aKind).nameOf(static_cast<std::int64_t>(aKind));
    return name ? std::string_view(*name) : std::string_view("Default");
}

// ---------------------------------------------------------------------------------------------
// FlyingLabel

void FlyingLabel::onCreate() {
    UIElement::onCreate();
    _s->_label = getComponent<anvil::UILabel>();
    _s->IsFree = true;
}

void FlyingLabel::Value(int aValue) {
    _s->_value = aValue;
    Caption(prefix + std::to_string(aValue) + postfix);
}

std::string FlyingLabel::Caption() const {
    return _s->_label ? _s->_label->text() : std::string();
}

void FlyingLabel::Caption(const std::string& aText) {
    if (!_s->_label) _s->_label = getComponent<anvil::UILabel>();
    if (_s->_label) _s->_label->setText(aText);
}

void FlyingLabel::Show() {
    State& s = *_s;
    s.IsVisible = true;
    s.IsFree = false;
    s.LifeTime = initialLifeTime;
    s._tweenAlpha.kill();
    if (anvil::UIWidget* w = Widget())
        s._tweenAlpha = UIWidgetExtension::DoAlpha(*w, 0, 1, 0.5f).setEase(anvil::Ease::OutCirc);
    s._tweenScale.kill();
    if (anvil::UIWidget* w = Widget())
        s._tweenScale = UIWidgetExtension::DoScale(*w, anvil::Vec3(0.0f), anvil::Vec3(1.0f), 0.25f)
                            .setEase(anvil::Ease::OutBack);
}

void FlyingLabel::Hide() {
    State& s = *_s;
    s.IsFree = true;
    s._tweenAlpha.kill();
    anvil::UIWidget* w = Widget();
    if (!w) {
        gameObject().setActive(false);
        s.IsVisible = false;
        return;
    }
    s._tweenAlpha = UIWidgetExtension::DoAlpha(*w, 0, 1).setEase(anvil::Ease::InCubic).onComplete([this] {
        gameObject().setActive(false);
        _s->IsVisible = false;
    });
}

// ---------------------------------------------------------------------------------------------
// FlyingLabelsController

void FlyingLabelsController::AddedToEngine() {
    Hivekit::Inject::HiveInject::Inject<FlyingLabelsController>(*this);
    _labelNodes = HiveEngine::GetNodes<FlyingLabelNode>();
    anvil::Transform* parent = _uiRoot ? &_uiRoot->transform() : nullptr;
    _view = ObjectFactory::Create<FlyingLabelsView>(kViewPath, parent);
    FlyingLabelsView* view = _view.get();
    if (!view) return;
    if (_uiRoot) view->SetAnchor(_uiRoot->gameObject(), -10, 10, 10, -10);
    anvil::Engine& engine = view->engine();
    anvil::Transform* container =
        view->labelsContainerRef ? view->labelsContainerRef.get() : &view->transform();
    for (const auto& item : view->labels) {
        if (!item.prefab) {
            A::Error("A flying-label pool of kind `" + item.kind + "` has no template.",
                     "FlyingLabelsController");
            continue;
        }
        for (int i = 0; i < item.quantity; ++i) {
            anvil::GameObject& made = engine.instantiate(*item.prefab, container, false);
            made.setActive(false);
            auto* label = made.getComponent<FlyingLabel>();
            if (!label || !made.getComponent<HiveEntity>()) {
                A::Error("The flying-label template of kind `" + item.kind +
                             "` needs a FlyingLabel and a HiveEntity on its root.",
                         "FlyingLabelsController");
                engine.destroy(made);
                break;
            }
            label->kind = item.kind;
            _labelsPool.emplace_back(label);
        }
    }
}

void FlyingLabelsController::RemovedFromEngine() {
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    for (auto& ref : _labelsPool) {
        FlyingLabel* label = ref.get();
        if (!label) continue;
        if (auto* e = label->getComponent<HiveEntity>(); e && e->IsAddedToEngine())
            HiveEngine::RemoveEntity(*e);
        if (engine) engine->destroy(label->gameObject());
    }
    _labelsPool.clear();
    HiveEngine::ReleaseNodes<FlyingLabelNode>(_labelNodes);
    _labelNodes.reset();
    if (FlyingLabelsView* view = _view.get())
        if (engine) engine->destroy(view->gameObject());
    _view.reset();
}

FlyingLabel* FlyingLabelsController::FindNear(std::string_view aKind, anvil::Vec3 aWorldPosition) const {
    for (const auto& ref : _labelsPool) {
        FlyingLabel* label = ref.get();
        if (!label || !label->IsVisible() || label->kind != aKind) continue;
        const anvil::Vec3 p = label->WorldPosition();
        const float dx = p.x - aWorldPosition.x, dy = p.y - aWorldPosition.y;
        if (std::sqrt(dx * dx + dy * dy) < kNearDistance) return label;
    }
    return nullptr;
}

FlyingLabel* FlyingLabelsController::FindFree(std::string_view aKind) const {
    for (const auto& ref : _labelsPool) {
        FlyingLabel* label = ref.get();
        if (label && label->IsFree() && !label->IsVisible() && label->kind == aKind) return label;
    }
    return nullptr;
}

void FlyingLabelsController::SpawnLabel(const std::string& aValue, anvil::Vec3 aWorldPosition,
                                        std::string_view aKind) {
    FlyingLabel* label = FindNear(aKind, aWorldPosition);
    if (!label) label = FindFree(aKind);
    if (!label) {
        A::Warning("Can't spawn label `" + std::string(aKind) + "`", "FlyingLabelsController");
        return;
    }
    label->Caption(aValue);
    Spawn(*label, aWorldPosition);
}

void FlyingLabelsController::SpawnLabel(int aValue, anvil::Vec3 aWorldPosition, std::string_view aKind,
                                        ValueMode aValueMode) {
    FlyingLabel* label = FindNear(aKind, aWorldPosition);
    if (label && aValueMode == ValueMode::Add) aValue += label->Value();
    if (!label) label = FindFree(aKind);
    if (!label) {
        A::Warning("Can't spawn label `" + std::string(aKind) + "`", "FlyingLabelsController");
        return;
    }
    label->Value(aValue);
    Spawn(*label, aWorldPosition);
}

void FlyingLabelsController::Spawn(FlyingLabel& aLabel, anvil::Vec3 aWorldPosition) {
    aLabel.WorldPosition(aWorldPosition);
    aLabel.transform().setLocalPosition(ConvertToUICoordinates(aWorldPosition));
    aLabel.gameObject().setActive(true);
    if (!aLabel.IsVisible())
        if (auto* e = aLabel.getComponent<HiveEntity>(); e && !e->IsAddedToEngine())
            HiveEngine::AddEntity(*e);
    aLabel.Show();
}

void FlyingLabelsController::Execute() {
    if (!_labelNodes) return;
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    if (!engine) return;
    const float dt = engine->time().deltaTime();
    _labelNodes->Lock();  // removals wait for the end of the walk
    for (int i = _labelNodes->Count() - 1; i >= 0; --i) {
        FlyingLabel* label = (*_labelNodes)[i].Component1();
        if (!label) continue;
        anvil::Transform& t = label->transform();
        anvil::Vec3 p = t.localPosition();
        p.y += dt * label->flyingSpeed;
        t.setLocalPosition(p);
        label->LifeTime(label->LifeTime() - dt);
        if (label->LifeTime() <= 0 && !label->IsFree()) label->Hide();
        if (label->IsFree() && !label->IsVisible())
            if (HiveEntity* e = (*_labelNodes)[i].Entity()) HiveEngine::RemoveEntity(*e);
    }
    _labelNodes->Unlock();
}

anvil::Vec3 FlyingLabelsController::ConvertToUICoordinates(anvil::Vec3 aWorldPosition) const {
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    return engine ? ConvertWorldToUICoordinates(*engine, _uiRoot, aWorldPosition) : anvil::Vec3(0.0f);
}

}  // namespace Korvel
