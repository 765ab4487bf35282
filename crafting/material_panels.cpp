#include "crafting/material_panels.h"

#include <algorithm>

#include "crafting/crafting_settings.h"
#include "crafting/internal/delayed.h"
#include "crafting/material_views.h"
#include "crafting/merge.h"
#include "engine/core/game_object.h"
#include "ui/sound.h"

namespace Korvel::FpsEngine::ECS {

namespace {
constexpr float kContainerOffDelay = 0.25f;
}

// --- CraftingMaterialStorage ---------------------------------------------------------------

void CraftingMaterialStorage::onCreate() {
    _collider = anvil::Ref<anvil::Collider>(getComponent<anvil::Collider>());
}

// --- ContainerClickController --------------------------------------------------------------

void ContainerClickController::onCreate() {
    _storage = anvil::Ref<CraftingMaterialStorage>(getComponent<CraftingMaterialStorage>());
}

CraftingMaterial* ContainerClickController::GetCraftingMaterial() const {
    CraftingMaterialStorage* storage = _storage->get();
    return storage ? storage->GetCraftingMaterial() : nullptr;
}

void ContainerClickController::onTapped() {
    Sound::PlayAt(Sfx::Tap, transform().position());
    CraftingMaterial* material = GetCraftingMaterial();
    if (!*_hasChosen)
        CraftingMaterialChosen->invoke(material);
    else
        CraftingMaterialDeselected->invoke(material);
    _hasChosen = !*_hasChosen;
}

// --- MaterialPanelsController --------------------------------------------------------------

void MaterialPanelsController::onCreate() {
    for (auto* storage : gameObject().getComponentsInChildren<CraftingMaterialStorage>(true))
        _storages->emplace_back(storage);
    for (auto* click : gameObject().getComponentsInChildren<ContainerClickController>(true))
        _clickHandlers->emplace_back(click);
}

void MaterialPanelsController::onEnable() {
    for (auto& click : *_clickHandlers)
        if (ContainerClickController* c = click.get()) {
            c->CraftingMaterialChosen->add(this, &MaterialPanelsController::ChosenHandler);
            c->CraftingMaterialDeselected->add(this, &MaterialPanelsController::DeselectedHandler);
        }
}

void MaterialPanelsController::onDisable() {
    for (auto& click : *_clickHandlers)
        if (ContainerClickController* c = click.get()) {
            c->CraftingMaterialChosen->remove(this, &MaterialPanelsController::ChosenHandler);
            c->CraftingMaterialDeselected->remove(this, &MaterialPanelsController::DeselectedHandler);
        }
}

void MaterialPanelsController::ChosenHandler(CraftingMaterial* aMaterial) {
    if (aMaterial) CraftingMaterialChosen->invoke(aMaterial);
}

void MaterialPanelsController::DeselectedHandler(CraftingMaterial* aMaterial) {
    CraftingMaterialDeselected->invoke(aMaterial);
}

anvil::GameObject* MaterialPanelsController::GetSpawnedPrefab(std::int32_t aId) const {
    for (auto& s : *_storages)
        if (CraftingMaterialStorage* storage = s.get())
            if (storage->GetCraftingMaterial() && storage->GetCraftingMaterial()->Id() == aId)
                return storage->SpawnedItem();
    return nullptr;
}

std::vector<anvil::Transform*> MaterialPanelsController::GetContainersTransform() const {
    std::vector<anvil::Transform*> out;
    for (auto& s : *_storages)
        if (CraftingMaterialStorage* storage = s.get()) out.push_back(&storage->transform());
    return out;
}

anvil::Collider* MaterialPanelsController::GetContainerCollider(std::int32_t aId) const {
    for (auto& s : *_storages)
        if (CraftingMaterialStorage* storage = s.get())
            if (storage->GetCraftingMaterial() && storage->GetCraftingMaterial()->Id() == aId)
                return storage->Collider();
    return nullptr;
}

std::vector<anvil::Collider*> MaterialPanelsController::GetAllContainersColliders() const {
    std::vector<anvil::Collider*> out;
    for (auto& s : *_storages)
        if (CraftingMaterialStorage* storage = s.get()) out.push_back(storage->Collider());
    return out;
}

void MaterialPanelsController::HoldContainerOff(std::int32_t aId) {
    anvil::Collider* collider = GetContainerCollider(aId);
    if (!collider) return;
    collider->setEnabled(false);
    if (!IsHeldOff(collider)) _heldOff->emplace_back(collider);
}

bool MaterialPanelsController::IsHeldOff(const anvil::Collider* aCollider) const {
    return std::any_of(_heldOff->begin(), _heldOff->end(),
                       [aCollider](const anvil::Ref<anvil::Collider>& c) { return c.get() == aCollider; });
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
        panels->CraftingMaterialChosen->add(this,
                                            &MaterialPanelInputController::DisableInputToSpecificContainer);
    if (SelectedMaterialView* view = _selectView.get()) {
        view->AnimationStarts->add(this, &MaterialPanelInputController::DisableInput);
        view->AnimationEnds->add(this, &MaterialPanelInputController::EnableInput);
    }
    if (MergeView* merge = _mergeView.get()) {
        merge->MergeAnimationStarts->add(this, &MaterialPanelInputController::DisableInput);
        merge->MergeAnimationComplete->add(this, &MaterialPanelInputController::TryEnableInput);
    }
    if (MergeController* controller = _createWeaponController.get())
        controller->WeaponFails->add(this, &MaterialPanelInputController::EnableInput);
}

void MaterialPanelInputController::onDisable() {
    if (MaterialPanelsController* panels = _panelsController->get())
        panels->CraftingMaterialChosen->remove(
            this, &MaterialPanelInputController::DisableInputToSpecificContainer);
    if (SelectedMaterialView* view = _selectView.get()) {
        view->AnimationStarts->remove(this, &MaterialPanelInputController::DisableInput);
        view->AnimationEnds->remove(this, &MaterialPanelInputController::EnableInput);
    }
    if (MergeView* merge = _mergeView.get()) {
        merge->MergeAnimationStarts->remove(this, &MaterialPanelInputController::DisableInput);
        merge->MergeAnimationComplete->remove(this, &MaterialPanelInputController::TryEnableInput);
    }
    if (MergeController* controller = _createWeaponController.get())
        controller->WeaponFails->remove(this, &MaterialPanelInputController::EnableInput);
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

// --- SelectMaterialController --------------------------------------------------------------

void SelectMaterialController::onCreate() {
    _craftingSettings = anvil::Ref<CraftingSettings>(getComponent<CraftingSettings>());
    _chosenCraftingMaterials = std::make_shared<std::vector<std::int32_t>>();
}

void SelectMaterialController::onEnable() {
    if (MaterialPanelsController* panels = _materialPanels.get()) {
        panels->CraftingMaterialChosen->add(this, &SelectMaterialController::TryStoreChosenId);
        panels->CraftingMaterialDeselected->add(this, &SelectMaterialController::RemoveIdFromList);
    }
}

void SelectMaterialController::onDisable() {
    if (MaterialPanelsController* panels = _materialPanels.get()) {
        panels->CraftingMaterialChosen->remove(this, &SelectMaterialController::TryStoreChosenId);
        panels->CraftingMaterialDeselected->remove(this, &SelectMaterialController::RemoveIdFromList);
    }
}

void SelectMaterialController::TryStoreChosenId(CraftingMaterial* aMaterial) {
    if (*_materialLimitReached || !aMaterial) return;
    auto& list = *_chosenCraftingMaterials;
    list->push_back(aMaterial->Id());
    CraftingSettings* settings = _craftingSettings->get();
    const int needed = settings ? settings->GetMaxMaterialAmount() : 2;
    if (static_cast<int>(list->size()) >= needed) {
        _materialLimitReached = true;
        AllCraftingMaterialChosen->invoke(list);
    }
}

void SelectMaterialController::RemoveIdFromList(CraftingMaterial* aMaterial) {
    if (!aMaterial) return;
    auto& list = **_chosenCraftingMaterials;
    auto it = std::find(list.begin(), list.end(), aMaterial->Id());
    if (it != list.end()) list.erase(it);
}

void SelectMaterialController::Reset() {
    _chosenCraftingMaterials = std::make_shared<std::vector<std::int32_t>>();
    _materialLimitReached = false;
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
        view->OnMaterialSelected->add(this, &SelectedMaterialReset::EnableCollider);
    if (MergeController* merge = _mergeController.get())
        merge->CraftingStageComplete->add(this, &SelectedMaterialReset::DisableCollider);
}

void SelectedMaterialReset::onDisable() {
    if (SelectedMaterialView* view = _view.get())
        view->OnMaterialSelected->remove(this, &SelectedMaterialReset::EnableCollider);
    if (MergeController* merge = _mergeController.get())
        merge->CraftingStageComplete->remove(this, &SelectedMaterialReset::DisableCollider);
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
        merge->MergeAnimationComplete->add(this, &SelectionResetter::ResetSelections);
    if (SelectedMaterialReset* reset = _selectedMaterialReset.get())
        reset->Deselected->add(this, &SelectionResetter::ResetSelections);
}

void SelectionResetter::onDisable() {
    if (MergeView* merge = _mergeHandler.get())
        merge->MergeAnimationComplete->remove(this, &SelectionResetter::ResetSelections);
    if (SelectedMaterialReset* reset = _selectedMaterialReset.get())
        reset->Deselected->remove(this, &SelectionResetter::ResetSelections);
}

void SelectionResetter::ResetSelections(bool aIsSuccess) {
    if (aIsSuccess) return;
    for (Interfaces::IResettable* r : *_resettables) r->Reset();
}

void MaterialPanelInputController::reflect(anvil::TypeBuilder<MaterialPanelInputController>& t) {
    t.field("_selectView", &MaterialPanelInputController::_selectView);
    t.field("_createWeaponController", &MaterialPanelInputController::_createWeaponController);
    t.field("_mergeView", &MaterialPanelInputController::_mergeView);
}

void SelectMaterialController::reflect(anvil::TypeBuilder<SelectMaterialController>& t) {
    t.field("_materialPanels", &SelectMaterialController::_materialPanels);
}

void SelectedMaterialReset::reflect(anvil::TypeBuilder<SelectedMaterialReset>& t) {
    t.field("_view", &SelectedMaterialReset::_view);
    t.field("_mergeController", &SelectedMaterialReset::_mergeController);
}

void SelectionResetter::reflect(anvil::TypeBuilder<SelectionResetter>& t) {
    t.field("_mergeHandler", &SelectionResetter::_mergeHandler);
    t.field("_selectedMaterialReset", &SelectionResetter::_selectedMaterialReset);
}

void MaterialSize::reflect(anvil::TypeBuilder<MaterialSize>& t) {
    t.field("_sizeOnSelectedPanel", &MaterialSize::_sizeOnSelectedPanel);
    t.field("_offsetY", &MaterialSize::_offsetY);
}

}  // namespace Korvel::FpsEngine::ECS
