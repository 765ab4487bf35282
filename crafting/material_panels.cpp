#include "crafting/material_panels.h"

#include <algorithm>

#include "crafting/crafting_settings.h"
#include "engine/core/game_object.h"
#include "ui/sound.h"

namespace Korvel::FpsEngine::ECS {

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
            _subscriptions->push_back(
                c->CraftingMaterialChosen->subscribe(this, &MaterialPanelsController::ChosenHandler));
            _subscriptions->push_back(
                c->CraftingMaterialDeselected->subscribe(this, &MaterialPanelsController::DeselectedHandler));
        }
}

void MaterialPanelsController::onDisable() {
    _subscriptions->clear();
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

// --- SelectMaterialController --------------------------------------------------------------

void SelectMaterialController::onCreate() {
    _craftingSettings = anvil::Ref<CraftingSettings>(getComponent<CraftingSettings>());
    _chosenCraftingMaterials = std::make_shared<std::vector<std::int32_t>>();
}

void SelectMaterialController::onEnable() {
    if (MaterialPanelsController* panels = _materialPanels.get()) {
        _subscriptions->push_back(
            panels->CraftingMaterialChosen->subscribe(this, &SelectMaterialController::TryStoreChosenId));
        _subscriptions->push_back(
            panels->CraftingMaterialDeselected->subscribe(this, &SelectMaterialController::RemoveIdFromList));
    }
}

void SelectMaterialController::onDisable() {
    _subscriptions->clear();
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

void SelectMaterialController::reflect(anvil::TypeBuilder<SelectMaterialController>& t) {
    t.field("_materialPanels", &SelectMaterialController::_materialPanels);
}

void MaterialSize::reflect(anvil::TypeBuilder<MaterialSize>& t) {
    t.field("_sizeOnSelectedPanel", &MaterialSize::_sizeOnSelectedPanel);
    t.field("_offsetY", &MaterialSize::_offsetY);
}

}  // namespace Korvel::FpsEngine::ECS
