// The views of the material panels: filling the containers with the offered materials, popping
// a chosen material onto the selected-materials panel (and off again), greying out what cannot
// combine with the first pick. The hint text is crafting/selection_reactions.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "crafting/craft_item.h"
#include "crafting/resettable.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"
#include "engine/render/material.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"

namespace anvil {
class Renderer;
class TextMesh;
}  // namespace anvil

namespace Korvel::FpsEngine::ECS {

class CraftingSettings;
class MaterialPanelsController;
class CraftRecipe;

// Fills the containers once, when first active.
class BaseMaterialPanelView : public anvil::Component {
    ANVIL_COMPONENT_NOCOPY(BaseMaterialPanelView)
public:
    static void reflect(anvil::TypeBuilder<BaseMaterialPanelView>& t);

    anvil::Ref<CraftingSettings> _settings;
    anvil::Ref<MaterialPanelsController> _materialPanels;
    anvil::Vec3 _spawnOffset{0.0f};

    virtual void PlaceCraftingMaterialView() = 0;

protected:
    void onStart() override { PlaceCraftingMaterialView(); }
    // Places the materials in the containers in order, for as many as both lists allow; with
    // fewer materials than containers the panels are laid out without empty containers.
    void Place(const std::vector<CraftingMaterial*>& aMaterials, bool aKeepTemplatePosition);
    // The containers to fill, in order, for this many materials (hides and moves the others).
    static std::vector<anvil::Transform*> LayOut(const std::vector<anvil::Transform*>& aContainers,
                                                 std::size_t aMaterials);

    anvil::Transient<std::vector<anvil::Transform*>> _itemContainers;
};

// Every material of every offered recipe, repeats kept.
class MaterialPanelsAllItemsView : public BaseMaterialPanelView {
    ANVIL_COMPONENT(MaterialPanelsAllItemsView)
public:
    static void reflect(anvil::TypeBuilder<MaterialPanelsAllItemsView>& t);
    void PlaceCraftingMaterialView() override;
};

// Each material id once, at its first occurrence.
class MaterialPanelsUniqueItemsView : public BaseMaterialPanelView {
    ANVIL_COMPONENT(MaterialPanelsUniqueItemsView)
public:
    static void reflect(anvil::TypeBuilder<MaterialPanelsUniqueItemsView>& t);
    void PlaceCraftingMaterialView() override;

private:
    anvil::Transient<std::vector<CraftingMaterial*>> _allElements, _elementsToPlace;
};

class SelectedMaterialView : public anvil::Component, public Interfaces::IResettable {
    ANVIL_COMPONENT(SelectedMaterialView)
public:
    static void reflect(anvil::TypeBuilder<SelectedMaterialView>& t);

    anvil::Transient<anvil::OwnedEvent<SelectedMaterialView>> AnimationStarts, AnimationEnds,
        OnMaterialSelected, OnMaterialDeselected;

    std::vector<anvil::Ref<anvil::Transform>> _panels;
    anvil::Ref<MaterialPanelsController> _materialPanels;
    anvil::Vec3 _maxScale{1.5f, 1.5f, 1.5f};
    float _scaleSpeed = 0.25f;
    anvil::Ease _showEasing = anvil::Ease::InQuart;

    // The model shown for each chosen material id.
    const std::map<std::int32_t, anvil::Ref<anvil::GameObject>>& ItemsOnPanels() const {
        return *_itemsOnPanels;
    }
    anvil::GameObject* ItemOnPanel(std::int32_t aId) const;

    void PlaceMaterialOnPanels(CraftingMaterial* aMaterial);
    void RemoveMaterialFromPanels(CraftingMaterial* aMaterial);
    void Reset() override;

protected:
    void onEnable() override;
    void onDisable() override;

private:
    void ShowPopupAnimation(anvil::GameObject& aItem, anvil::Vec3 aSize);

    anvil::Transient<std::map<std::int32_t, anvil::Ref<anvil::GameObject>>> _itemsOnPanels;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

class UnselectedMaterialChangeView : public anvil::Component, public Interfaces::IResettable {
    ANVIL_COMPONENT(UnselectedMaterialChangeView)
public:
    static void reflect(anvil::TypeBuilder<UnselectedMaterialChangeView>& t);

    anvil::Ref<CraftingSettings> _settings;
    anvil::Ref<SelectedMaterialView> _selectedView;
    anvil::Ref<MaterialPanelsController> _materialPanels;
    anvil::AssetRef<anvil::Material> _disabledMaterial;

    void FindAllNonRelatedMaterials(CraftingMaterial* aMaterial);
    void ChangeMaterialColorToDisabled(std::int32_t aId);
    void DisableSelectedMaterial(std::int32_t aId) { ChangeMaterialColorToDisabled(aId); }
    void DisableCollidersOnInselected(std::int32_t aId);
    void Reset() override;
    // Whether the model of the container holding this id is greyed now.
    bool IsGreyed(std::int32_t aId) const;

protected:
    void onEnable() override;
    void onDisable() override;

private:
    using Remembered = std::vector<std::pair<anvil::Ref<anvil::Renderer>, anvil::MaterialPtr>>;
    void Grey(anvil::Renderer& aRenderer, Remembered& aInto);
    void Restore();

    anvil::Transient<Remembered> _defaultMeshMaterials, _defaultParticleMaterials;
    anvil::Transient<std::uint32_t> _generation;  // moves at each reset, so a late restore knows
    anvil::Transient<bool> _restorePending;       // a reset's restore has not landed yet
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

}  // namespace Korvel::FpsEngine::ECS
