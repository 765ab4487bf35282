#include "crafting/register_types.h"

#include <map>
#include <set>
#include <string>

#include "crafting/camera_fly.h"
#include "crafting/craft_item.h"
#include "crafting/craft_storage.h"
#include "crafting/crafting_settings.h"
#include "crafting/created_weapon.h"
#include "crafting/gem_rotator.h"
#include "crafting/landscape_text.h"
#include "crafting/material_panels.h"
#include "crafting/material_views.h"
#include "crafting/merge.h"
#include "crafting/proceed_level_load.h"
#include "crafting/selection_reactions.h"
#include "crafting/turrets.h"
#include "crafting/weapon_unlock_controller.h"
#include "engine/content/reflect.h"
#include "engine/content/validator.h"
#include "gameplay/weapons/base_weapon.h"

namespace Korvel {

namespace {

using namespace Korvel::FpsEngine::ECS;

constexpr int kMergeSize = 2;     // the station's merge size; every recipe is a pair
constexpr int kMinimumOwned = 3;  // three recipes are offered at each visit

std::string FileOf(const anvil::LoadedDataAsset& aAsset) {
    return aAsset.path + ".json";
}

// The identity rules of the recipe book, over every entry under the asset root: ids unique within
// each kind, a recipe and its result sharing the id, materials that exist and fill the merge, a
// playable weapon behind every result, enough owned recipes for a visit, and a result for every
// locked recipe (its id is what the unlock progress stores). Each problem once, with its file.
void CheckRecipeBook(const std::vector<anvil::LoadedDataAsset>& aAssets, anvil::ContentErrors& aErrors) {
    struct Seen {
        std::map<std::int32_t, std::string> ids;  // id -> first file
    };
    Seen materials, recipes, results;
    auto checkId = [&](Seen& aSeen, const anvil::LoadedDataAsset& aAsset, const CraftItem& aItem,
                       const char* aKind) {
        const std::string file = FileOf(aAsset);
        if (aItem.Id() == 0)
            aErrors.push_back(
                {file, "", "_id", std::string("a ") + aKind + " id may not be 0 (0 means nothing stored)"});
        auto [it, fresh] = aSeen.ids.emplace(aItem.Id(), file);
        if (!fresh)
            aErrors.push_back({file, "", "_id",
                               std::string(aKind) + " id " + std::to_string(aItem.Id()) +
                                   " is already used by " + it->second});
        if (aItem.Name().empty()) aErrors.push_back({file, "", "_name", "no name"});
        if (aItem.PrefabRef().empty()) aErrors.push_back({file, "", "_prefab", "no model template"});
    };

    std::vector<std::pair<const anvil::LoadedDataAsset*, const CraftRecipe*>> recipeList;
    std::map<std::int32_t, const CraftResult*> resultById;
    bool anyBookEntry = false;
    for (const auto& asset : aAssets) {
        if (auto* m = dynamic_cast<const CraftingMaterial*>(asset.asset.get())) {
            anyBookEntry = true;
            checkId(materials, asset, *m, "material");
        } else if (auto* r = dynamic_cast<const CraftRecipe*>(asset.asset.get())) {
            anyBookEntry = true;
            checkId(recipes, asset, *r, "recipe");
            recipeList.emplace_back(&asset, r);
        } else if (auto* w = dynamic_cast<const CraftResult*>(asset.asset.get())) {
            anyBookEntry = true;
            checkId(results, asset, *w, "result");
            resultById.emplace(w->Id(), w);
            const std::string file = FileOf(asset);
            if (w->_iconForUnlock.empty()) aErrors.push_back({file, "", "_iconForUnlock", "no unlock icon"});
            anvil::GameObject* weapon = w->PrefabForView();
            if (weapon && !weapon->getComponentInChildren<Weapons::Base::BaseWeapon>(true))
                aErrors.push_back(
                    {file, "", "_prefab",
                     "the weapon template \"" + w->PrefabRef().path() + "\" carries no weapon component"});
        }
    }
    if (!anyBookEntry) return;

    int owned = 0;
    for (const auto& [asset, recipe] : recipeList) {
        const std::string file = FileOf(*asset);
        owned += recipe->IsUnlocked() ? 1 : 0;
        const auto& list = recipe->CraftingMaterials();
        if (static_cast<int>(list.size()) != kMergeSize)
            aErrors.push_back(
                {file, "", "_craftingMaterials",
                 std::to_string(list.size()) + " materials; a merge takes " + std::to_string(kMergeSize)});
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!list[i])
                aErrors.push_back({file, "", "_craftingMaterials[" + std::to_string(i) + "]", "no material"});
        const CraftResult* result = recipe->Result();
        if (!result) {
            aErrors.push_back(
                {file, "", "_result",
                 recipe->IsUnlocked() ? "no result" : "no result: the locked weapon can never be earned"});
        } else if (result->Id() != recipe->Id()) {
            aErrors.push_back({file, "", "_result",
                               "the result's id " + std::to_string(result->Id()) +
                                   " differs from the recipe's id " + std::to_string(recipe->Id()) +
                                   " (the stored weapon lists use one id for both)"});
        }
        if (!recipe->IsUnlocked() && !resultById.count(recipe->Id()) && result)
            aErrors.push_back(
                {file, "", "_id", "no result has the locked id " + std::to_string(recipe->Id())});
    }
    if (!recipeList.empty() && owned < kMinimumOwned)
        aErrors.push_back({FileOf(*recipeList.front().first), "", "_isUnlocked",
                           "only " + std::to_string(owned) +
                               " recipes are owned on the first run; a visit offers " +
                               std::to_string(kMinimumOwned)});
}

}  // namespace

void registerGameCraftingTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addDataAsset<CraftingMaterial>();
    aRegistry.addDataAsset<CraftRecipe>();
    aRegistry.addDataAsset<CraftResult>();
    aRegistry.addComponent<CraftingSettings>();
    aRegistry.addComponent<LandscapeText>();
    aRegistry.addComponent<CraftResultSaver>();
    aRegistry.addComponent<LocalStorage>();
    aRegistry.addComponent<CraftingMaterialStorage>();
    aRegistry.addComponent<ContainerClickController>();
    aRegistry.addComponent<MaterialPanelsController>();
    aRegistry.addComponent<MaterialPanelInputController>();
    aRegistry.addComponent<SelectMaterialController>();
    aRegistry.addComponent<SelectedMaterialReset>();
    aRegistry.addComponent<SelectionResetter>();
    aRegistry.addComponent<MaterialSize>();
    aRegistry.addComponent<MaterialPanelsAllItemsView>();
    aRegistry.addComponent<MaterialPanelsUniqueItemsView>();
    aRegistry.addComponent<SelectedMaterialView>();
    aRegistry.addComponent<UnselectedMaterialChangeView>();
    aRegistry.addComponent<TextChangerOnMaterialSelect>();
    aRegistry.addComponent<MergeController>();
    aRegistry.addComponent<MergeView>();
    aRegistry.addComponent<CreatedWeaponView>();
    aRegistry.addComponent<TextChangerOnWeaponCreate>();
    aRegistry.addComponent<ProceedLevelLoad>();
    aRegistry.addComponent<WeaponReceiver>();
    aRegistry.addComponent<TurretsAnimation::TurretsTurnOver>();
    aRegistry.addComponent<TurretsAnimation::LaserAnimation>();
    aRegistry.addComponent<TurretsAnimation::TurretsShaking>();
    aRegistry.addComponent<TurretsAnimation::CameraShaking>();
    aRegistry.addComponent<CameraFly>();
    aRegistry.addComponent<GemRotator>();
    aRegistry.addComponent<WeaponUnlock::WeaponIcon>();
    aRegistry.addComponent<WeaponUnlock::WeaponUnlockView>();
    aRegistry.addComponent<WeaponUnlock::WeaponUnlockController>();
    WeaponUnlock::InstallLevelUnlockCalls();
    static bool checksAdded = false;
    if (!checksAdded) {
        checksAdded = true;
        anvil::ContentChecks::global().addSetCheck(&CheckRecipeBook);
    }
}

}  // namespace Korvel
