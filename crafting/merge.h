// The merge: MergeController decides at once whether the chosen materials make a recipe (and
// stores the weapon for the level), MergeView plays it: the chosen models shake, fly to the merge
// point, shrink away and burst green (a weapon) or red (no match).
#pragma once

#include <cstdint>
#include <vector>

#include "crafting/craft_item.h"
#include "crafting/material_panels.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"

namespace Korvel::FpsEngine::ECS {

class CraftingSettings;
class CraftResultSaver;
class MergeView;
class SelectedMaterialView;

class MergeController : public anvil::Component {
    ANVIL_COMPONENT(MergeController)
public:
    static constexpr const char* kNoMatchMessage = "Chosen material does not match recipe materials!";

    static void reflect(anvil::TypeBuilder<MergeController>& t);

    anvil::Ref<CraftingSettings> _settings;
    anvil::Ref<MergeView> _view;

    anvil::Transient<anvil::OwnedEvent<MergeController, CraftRecipe*>> OnWeaponCreated;
    anvil::Transient<anvil::OwnedEvent<MergeController>> CraftingStageComplete, WeaponFails;

    // Set by the game root before the first merge.
    CraftResultSaver* CraftingStageSaver() const;
    void CraftingStageSaver(CraftResultSaver* aSaver);

    void CompareChosenMaterialsWithRecipe(ChosenIds aChosenMaterials);
    // The recipe the chosen ids make, by the matching rule, or null.
    CraftRecipe* FindMatch(const std::vector<std::int32_t>& aChosen) const;

protected:
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Ref<SelectMaterialController>> _selectController;
    anvil::Transient<anvil::Ref<CraftResultSaver>> _saver;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

class MergeView : public anvil::Component {
    ANVIL_COMPONENT(MergeView)
public:
    static void reflect(anvil::TypeBuilder<MergeView>& t);

    anvil::Transient<anvil::OwnedEvent<MergeView>> MergeAnimationStarts;
    anvil::Transient<anvil::OwnedEvent<MergeView, bool>> MergeAnimationComplete;

    anvil::Ref<SelectMaterialController> _selectMaterialController;
    anvil::Ref<SelectedMaterialView> _selectedMaterialView;
    anvil::Ref<anvil::Transform> _movePoint;
    anvil::AssetRef<anvil::GameObject> _greenMergeVFX, _redMergeVFX;

    void ApplyGreenVFX();
    void ApplyRedVFX();
    void StartAnimation(ChosenIds aStoredItems);
    bool IsWeaponCreated() const { return *_isWeaponCreated; }

protected:
    void onEnable() override;
    void onDisable() override;

private:
    void RunChains(const std::vector<std::int32_t>& aIds);
    void ShakeObjects(anvil::GameObject& aModel);
    void ScaleDown(anvil::GameObject& aModel);
    void CreateVFX();

    anvil::Transient<anvil::GameObject*> _currentVFX;
    anvil::Transient<bool> _isWeaponCreated;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

}  // namespace Korvel::FpsEngine::ECS
