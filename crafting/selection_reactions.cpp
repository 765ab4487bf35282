#include "crafting/selection_reactions.h"

#include "crafting/internal/delayed.h"
#include "crafting/material_panels.h"
#include "crafting/material_views.h"
#include "crafting/merge.h"
#include "engine/core/game_object.h"
#include "engine/render/text_mesh.h"
#include "engine/tween/render_tweens.h"
#include "engine/tween/transform_tweens.h"
#include "engine/tween/tweens.h"
#include "ui/sound.h"

namespace Korvel::FpsEngine::ECS {

namespace {
constexpr float kContainerOffDelay = 0.25f;
}

// --- MaterialPanelInputController ----------------------------------------------------------

void MaterialPanelInputController::onCreate() {
    _panelsController = anvil::Ref<MaterialPanelsController>(getComponent<MaterialPanelsController>());
}

void MaterialPanelInputController::onStart() {
    _containersColliders->clear();
    if (MaterialPanelsController* panels = _panelsController->get())
        for (anvil::Collider* c : panels->GetAllContainersColliders()) _containersColliders->emplace_back(c);
}

void MaterialPanelInputController::onEnable() {
    if (MaterialPanelsController* panels = _panelsController->get())
        _subscriptions->push_back(panels->CraftingMaterialChosen->subscribe(
            this, &MaterialPanelInputController::DisableInputToSpecificContainer));
    if (SelectedMaterialView* view = _selectView.get()) {
        _subscriptions->push_back(
            view->AnimationStarts->subscribe(this, &MaterialPanelInputController::DisableInput));
        _subscriptions->push_back(
            view->AnimationEnds->subscribe(this, &MaterialPanelInputController::EnableInput));
    }
    if (MergeView* merge = _mergeView.get()) {
        _subscriptions->push_back(
            merge->MergeAnimationStarts->subscribe(this, &MaterialPanelInputController::DisableInput));
        _subscriptions->push_back(
            merge->MergeAnimationComplete->subscribe(this, &MaterialPanelInputController::TryEnableInput));
    }
    if (MergeController* controller = _createWeaponController.get())
        _subscriptions->push_back(
            controller->WeaponFails->subscribe(this, &MaterialPanelInputController::EnableInput));
}

void MaterialPanelInputController::onDisable() {
    _subscriptions->clear();
}

void MaterialPanelInputController::EnableInput() {
    MaterialPanelsController* panels = _panelsController->get();
    for (auto& c : *_containersColliders)
        if (anvil::Collider* collider = c.get())
            if (!panels || !panels->IsHeldOff(collider)) collider->setEnabled(true);
}

void MaterialPanelInputController::DisableInput() {
    for (auto& c : *_containersColliders)
        if (anvil::Collider* collider = c.get()) collider->setEnabled(false);
}

void MaterialPanelInputController::TryEnableInput(bool aIsSuccess) {
    if (!aIsSuccess) EnableInput();
}

void MaterialPanelInputController::DisableInputToSpecificContainer(CraftingMaterial* aMaterial) {
    if (!aMaterial) return;
    const std::int32_t id = aMaterial->Id();
    const std::uint32_t generation = *_selectionGeneration;
    // A reset in between belongs to a new selection, which this pick must not touch.
    detail::CallLater(this, kContainerOffDelay, [id, generation](MaterialPanelInputController& self) {
        if (*self._selectionGeneration != generation) return;
        if (MaterialPanelsController* panels = self._panelsController->get()) panels->HoldContainerOff(id);
    });
}

void MaterialPanelInputController::Reset() {
    _selectionGeneration = *_selectionGeneration + 1;
    if (MaterialPanelsController* panels = _panelsController->get()) panels->ReleaseHeldContainers();
    EnableInput();
}
// --- SelectedMaterialReset -----------------------------------------------------------------

void SelectedMaterialReset::onCreate() {
    _collider = anvil::Ref<anvil::Collider>(getComponent<anvil::Collider>());
}

void SelectedMaterialReset::onStart() {
    DisableCollider();
}

void SelectedMaterialReset::onEnable() {
    if (SelectedMaterialView* view = _view.get())
        _subscriptions->push_back(
            view->OnMaterialSelected->subscribe(this, &SelectedMaterialReset::EnableCollider));
    if (MergeController* merge = _mergeController.get())
        _subscriptions->push_back(
            merge->CraftingStageComplete->subscribe(this, &SelectedMaterialReset::DisableCollider));
}

void SelectedMaterialReset::onDisable() {
    _subscriptions->clear();
}

void SelectedMaterialReset::EnableCollider() {
    if (anvil::Collider* c = _collider->get()) c->setEnabled(true);
}

void SelectedMaterialReset::DisableCollider() {
    if (anvil::Collider* c = _collider->get()) c->setEnabled(false);
}

bool SelectedMaterialReset::ColliderEnabled() const {
    anvil::Collider* c = _collider->get();
    return c && c->enabled();
}

void SelectedMaterialReset::onTapped() {
    Deselected->invoke(false);
    DisableCollider();
}

// --- SelectionResetter ---------------------------------------------------------------------

void SelectionResetter::onCreate() {
    _resettables = gameObject().getComponentsInChildren<Interfaces::IResettable>(true);
}

void SelectionResetter::onEnable() {
    if (MergeView* merge = _mergeHandler.get())
        _subscriptions->push_back(
            merge->MergeAnimationComplete->subscribe(this, &SelectionResetter::ResetSelections));
    if (SelectedMaterialReset* reset = _selectedMaterialReset.get())
        _subscriptions->push_back(reset->Deselected->subscribe(this, &SelectionResetter::ResetSelections));
}

void SelectionResetter::onDisable() {
    _subscriptions->clear();
}

void SelectionResetter::ResetSelections(bool aIsSuccess) {
    if (aIsSuccess) return;
    for (Interfaces::IResettable* r : *_resettables) r->Reset();
}
// --- TextChangerOnMaterialSelect -----------------------------------------------------------

void TextChangerOnMaterialSelect::onStart() {
    if (anvil::TextMesh* text = _meshPro.get()) {
        _defaultText = text->text();
        // Breathing: 1.9 and 2.1 in turn, half a second each, for as long as the text lives.
        anvil::Transform& t = text->transform();
        anvil::Sequence breath = anvil::tween::sequence();
        breath.append(anvil::tween::scale(t, 1.9f, 0.5f)).append(anvil::tween::scale(t, 2.1f, 0.5f));
        breath.setLoops(-1).setTarget(t);
        _breathing = breath;
    }
}

void TextChangerOnMaterialSelect::onEnable() {
    if (MaterialPanelsController* panels = _materialPanelsController.get()) {
        _subscriptions->push_back(panels->CraftingMaterialChosen->subscribe(
            this, &TextChangerOnMaterialSelect::ChangeTextToSecondElement));
        _subscriptions->push_back(panels->CraftingMaterialDeselected->subscribe(
            this, &TextChangerOnMaterialSelect::ChangeTextBackToDefault));
    }
    if (MergeController* merge = _mergeController.get())
        _subscriptions->push_back(
            merge->OnWeaponCreated->subscribe(this, &TextChangerOnMaterialSelect::ClearText));
}

void TextChangerOnMaterialSelect::onDisable() {
    _subscriptions->clear();
}

void TextChangerOnMaterialSelect::SetText(const std::string& aText) {
    _typing->kill();
    if (anvil::TextMesh* text = _meshPro.get()) text->setText(aText);
}

void TextChangerOnMaterialSelect::ChangeTextToSecondElement(CraftingMaterial*) {
    if (!*_cleared) SetText(_tapTheSecondMaterial);
}

void TextChangerOnMaterialSelect::ChangeTextBackToDefault(CraftingMaterial*) {
    if (!*_cleared) SetText(*_defaultText);
}

void TextChangerOnMaterialSelect::ClearText(CraftRecipe*) {
    anvil::TextMesh* text = _meshPro.get();
    if (!text) return;
    _cleared = true;
    _typing->kill();
    _typing = anvil::tween::typeText(*text, "", 1.0f, {.richText = true, .scramble = false});
}

void TextChangerOnMaterialSelect::ScaleDownText() {
    if (anvil::TextMesh* text = _meshPro.get()) anvil::tween::scale(text->transform(), 1.9f, 0.5f);
}

void TextChangerOnMaterialSelect::ScaleUpText() {
    if (anvil::TextMesh* text = _meshPro.get()) anvil::tween::scale(text->transform(), 2.1f, 0.5f);
}

void TextChangerOnMaterialSelect::Reset() {
    SetText(*_defaultText);
}
void MaterialPanelInputController::reflect(anvil::TypeBuilder<MaterialPanelInputController>& t) {
    t.field("_selectView", &MaterialPanelInputController::_selectView);
    t.field("_createWeaponController", &MaterialPanelInputController::_createWeaponController);
    t.field("_mergeView", &MaterialPanelInputController::_mergeView);
}

void SelectedMaterialReset::reflect(anvil::TypeBuilder<SelectedMaterialReset>& t) {
    t.field("_view", &SelectedMaterialReset::_view);
    t.field("_mergeController", &SelectedMaterialReset::_mergeController);
}

void SelectionResetter::reflect(anvil::TypeBuilder<SelectionResetter>& t) {
    t.field("_mergeHandler", &SelectionResetter::_mergeHandler);
    t.field("_selectedMaterialReset", &SelectionResetter::_selectedMaterialReset);
}

void TextChangerOnMaterialSelect::reflect(anvil::TypeBuilder<TextChangerOnMaterialSelect>& t) {
    t.field("_materialPanelsController", &TextChangerOnMaterialSelect::_materialPanelsController);
    t.field("_meshPro", &TextChangerOnMaterialSelect::_meshPro);
    t.field("_mergeController", &TextChangerOnMaterialSelect::_mergeController);
    t.field("_tapTheSecondMaterial", &TextChangerOnMaterialSelect::_tapTheSecondMaterial);
}

}  // namespace Korvel::FpsEngine::ECS
