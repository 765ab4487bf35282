// How the station answers a pick and a merge: the containers' input switch (off while a merge
// plays, back on after a failed one), the selected-materials panel that cancels the selection
// when tapped, the reset of the whole selection after a failed merge, and the hint text over the
// containers. These sit above the panels, their views and the merge, which they all listen to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crafting/craft_item.h"
#include "crafting/resettable.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"
#include "engine/physics/collider.h"
#include "engine/tween/tween.h"

namespace anvil {
class TextMesh;
}

namespace Korvel::FpsEngine::ECS {

class CraftRecipe;
class MaterialPanelsController;
class MergeController;
class MergeView;
class SelectedMaterialView;

class MaterialPanelInputController : public anvil::Component, public Interfaces::IResettable {
    ANVIL_COMPONENT(MaterialPanelInputController)
public:
    static void reflect(anvil::TypeBuilder<MaterialPanelInputController>& t);

    anvil::Ref<SelectedMaterialView> _selectView;
    anvil::Ref<MergeController> _createWeaponController;
    anvil::Ref<MergeView> _mergeView;

    void EnableInput();
    void DisableInput();
    void TryEnableInput(bool aIsSuccess);
    void DisableInputToSpecificContainer(CraftingMaterial* aMaterial);
    void Reset() override;

protected:
    void onCreate() override;
    void onStart() override;
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Ref<MaterialPanelsController>> _panelsController;
    anvil::Transient<std::vector<anvil::Ref<anvil::Collider>>> _containersColliders;
    anvil::Transient<std::uint32_t> _selectionGeneration;  // moves at each reset
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

// The selected-materials panel: a tap on it cancels the selection.
class SelectedMaterialReset : public anvil::Component, public Interfaces::IResettable {
    ANVIL_COMPONENT(SelectedMaterialReset)
public:
    static void reflect(anvil::TypeBuilder<SelectedMaterialReset>& t);

    anvil::Ref<SelectedMaterialView> _view;
    anvil::Ref<MergeController> _mergeController;
    anvil::Transient<anvil::OwnedEvent<SelectedMaterialReset, bool>> Deselected;

    void EnableCollider();
    void DisableCollider();
    void Reset() override { DisableCollider(); }
    bool ColliderEnabled() const;

protected:
    void onCreate() override;
    void onStart() override;
    void onEnable() override;
    void onDisable() override;
    void onTapped() override;

private:
    anvil::Transient<anvil::Ref<anvil::Collider>> _collider;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

class SelectionResetter : public anvil::Component {
    ANVIL_COMPONENT(SelectionResetter)
public:
    static void reflect(anvil::TypeBuilder<SelectionResetter>& t);

    anvil::Ref<MergeView> _mergeHandler;
    anvil::Ref<SelectedMaterialReset> _selectedMaterialReset;

    void ResetSelections(bool aIsSuccess);

protected:
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

private:
    // Components of this station, which outlive none of its tree.
    anvil::Transient<std::vector<Interfaces::IResettable*>> _resettables;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

class TextChangerOnMaterialSelect : public anvil::Component, public Interfaces::IResettable {
    ANVIL_COMPONENT(TextChangerOnMaterialSelect)
public:
    static void reflect(anvil::TypeBuilder<TextChangerOnMaterialSelect>& t);

    anvil::Ref<MaterialPanelsController> _materialPanelsController;
    anvil::Ref<anvil::TextMesh> _meshPro;
    anvil::Ref<MergeController> _mergeController;
    std::string _tapTheSecondMaterial = "Tap The Second Element";

    void ChangeTextToSecondElement(CraftingMaterial* aMaterial);
    void ChangeTextBackToDefault(CraftingMaterial* aMaterial);
    void ClearText(CraftRecipe* aRecipe);
    void ScaleDownText();
    void ScaleUpText();
    void Reset() override;

protected:
    void onStart() override;
    void onEnable() override;
    void onDisable() override;

private:
    void SetText(const std::string& aText);
    anvil::Transient<std::string> _defaultText;
    anvil::Transient<anvil::Tween> _breathing, _typing;
    // Set once the forged weapon's clear has begun: the pick that completed the pair reaches this
    // view's other handlers too, in an order nobody settles, and must not bring the hint back.
    anvil::Transient<bool> _cleared;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

}  // namespace Korvel::FpsEngine::ECS
