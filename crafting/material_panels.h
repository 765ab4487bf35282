// The material panels of the crafting station and the selection of materials: containers that
// take taps, the panels' root that forwards their events, and the list of chosen ids that goes to
// the merge. What answers a pick and a merge (the input switch, the cancel panel, the selection
// reset, the hint text) is crafting/selection_reactions.h.
//
// Pick flow: a container's tap raises CraftingMaterialChosen (a second tap deselects); the
// panels' root forwards it; SelectMaterialController records the id and, once as many ids as a
// merge needs are chosen, raises AllCraftingMaterialChosen with the list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "crafting/craft_item.h"
#include "crafting/resettable.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"
#include "engine/physics/collider.h"

namespace Korvel::FpsEngine::ECS {

class CraftingSettings;

// The chosen ids, shared: a reset starts a new list and leaves the one handed out as it was.
using ChosenIds = std::shared_ptr<const std::vector<std::int32_t>>;

// One container: which material it offers and the model shown in it.
class CraftingMaterialStorage : public anvil::Component {
    ANVIL_COMPONENT(CraftingMaterialStorage)
public:
    static void reflect(anvil::TypeBuilder<CraftingMaterialStorage>&) {}

    CraftingMaterial* GetCraftingMaterial() const { return _material.get(); }
    void SetCraftingMaterial(CraftingMaterial* aMaterial) { _material = aMaterial; }
    anvil::GameObject* SpawnedItem() const { return _spawned->get(); }
    void SpawnedItem(anvil::GameObject* aItem) { _spawned = anvil::Ref<anvil::GameObject>(aItem); }
    anvil::Collider* Collider() const { return _collider->get(); }

protected:
    void onCreate() override;

private:
    anvil::Transient<CraftingMaterial*> _material;
    anvil::Transient<anvil::Ref<anvil::GameObject>> _spawned;
    anvil::Transient<anvil::Ref<anvil::Collider>> _collider;
};

class ContainerClickController : public anvil::Component, public Interfaces::IResettable {
    ANVIL_COMPONENT(ContainerClickController)
public:
    static void reflect(anvil::TypeBuilder<ContainerClickController>&) {}

    anvil::Transient<anvil::OwnedEvent<ContainerClickController, CraftingMaterial*>> CraftingMaterialChosen,
        CraftingMaterialDeselected;

    CraftingMaterial* GetCraftingMaterial() const;
    void Reset() override { _hasChosen = false; }
    bool HasChosen() const { return *_hasChosen; }

protected:
    void onCreate() override;
    void onTapped() override;

private:
    anvil::Transient<anvil::Ref<CraftingMaterialStorage>> _storage;
    anvil::Transient<bool> _hasChosen;
};

class MaterialPanelsController : public anvil::Component {
    ANVIL_COMPONENT(MaterialPanelsController)
public:
    static void reflect(anvil::TypeBuilder<MaterialPanelsController>&) {}

    anvil::Transient<anvil::OwnedEvent<MaterialPanelsController, CraftingMaterial*>> CraftingMaterialChosen,
        CraftingMaterialDeselected;

    anvil::GameObject* GetSpawnedPrefab(std::int32_t aId) const;
    std::vector<anvil::Transform*> GetContainersTransform() const;
    anvil::Collider* GetContainerCollider(std::int32_t aId) const;
    std::vector<anvil::Collider*> GetAllContainersColliders() const;
    const std::vector<anvil::Ref<CraftingMaterialStorage>>& Storages() const { return *_storages; }

    // A container turned off for the rest of the current selection (chosen, or unrelated to the
    // first pick). The end of a pop-in turns the containers back on but leaves these off, so the
    // greying holds whatever order the two land in within a frame; the selection reset clears them.
    void HoldContainerOff(std::int32_t aId);
    bool IsHeldOff(const anvil::Collider* aCollider) const;
    void ReleaseHeldContainers() { _heldOff->clear(); }

protected:
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

private:
    void ChosenHandler(CraftingMaterial* aMaterial);
    void DeselectedHandler(CraftingMaterial* aMaterial);

    anvil::Transient<std::vector<anvil::Ref<CraftingMaterialStorage>>> _storages;
    anvil::Transient<std::vector<anvil::Ref<ContainerClickController>>> _clickHandlers;
    anvil::Transient<std::vector<anvil::Ref<anvil::Collider>>> _heldOff;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

class SelectMaterialController : public anvil::Component, public Interfaces::IResettable {
    ANVIL_COMPONENT(SelectMaterialController)
public:
    static void reflect(anvil::TypeBuilder<SelectMaterialController>& t);

    anvil::Transient<anvil::OwnedEvent<SelectMaterialController, ChosenIds>> AllCraftingMaterialChosen;
    anvil::Ref<MaterialPanelsController> _materialPanels;

    void TryStoreChosenId(CraftingMaterial* aMaterial);
    void RemoveIdFromList(CraftingMaterial* aMaterial);
    void Reset() override;
    const std::vector<std::int32_t>& ChosenCraftingMaterials() const { return **_chosenCraftingMaterials; }
    bool MaterialLimitReached() const { return *_materialLimitReached; }

protected:
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Ref<CraftingSettings>> _craftingSettings;
    anvil::Transient<std::shared_ptr<std::vector<std::int32_t>>> _chosenCraftingMaterials;
    anvil::Transient<bool> _materialLimitReached;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

// How big a material model shows on the selected-materials panel, and how high it hovers there.
class MaterialSize : public anvil::Component {
    ANVIL_COMPONENT(MaterialSize)
public:
    static void reflect(anvil::TypeBuilder<MaterialSize>& t);
    anvil::Vec3 _sizeOnSelectedPanel{0.6f, 0.6f, 0.6f};
    float _offsetY = 0.5f;

    anvil::Vec3 SizeOnSelectedPanel() const { return _sizeOnSelectedPanel; }
    float OffsetY() const { return _offsetY; }
};

}  // namespace Korvel::FpsEngine::ECS
