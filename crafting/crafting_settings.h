// CraftingSettings: the recipe book of one crafting station. At creation it works out which
// recipes the player owns (from the progress record, or the book's defaults on the first run,
// which it stores) and draws the three recipes offered in this visit. It answers lookups by id
// and by material for the selection and the merge.
#pragma once

#include <cstdint>
#include <vector>

#include "crafting/craft_item.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/transient.h"

namespace Korvel {
class SaveBox;
}

namespace Korvel::FpsEngine::ECS {

class CraftingSettings : public anvil::Component {
    ANVIL_COMPONENT(CraftingSettings)
public:
    static constexpr int kOfferedRecipes = 3;

    static void reflect(anvil::TypeBuilder<CraftingSettings>& t) {
        t.field("_craftRecipes", &CraftingSettings::_craftRecipes);
        t.field("_recipesMaterialAmount", &CraftingSettings::_recipesMaterialAmount);
    }

    // Configured: the book in its order (the order decides the defaults, every lookup and the
    // merge's tie-break) and how many chosen materials make a merge.
    std::vector<anvil::AssetRef<CraftRecipe>> _craftRecipes;
    std::int32_t _recipesMaterialAmount = 2;

    const std::vector<CraftRecipe*>& GetActiveRecipes() const { return *_activeRecipes; }
    CraftRecipe* GetRecipeById(std::int32_t aId) const;
    std::vector<CraftRecipe*> GetRecipesByMaterialId(std::int32_t aId) const;
    int GetMaxMaterialAmount() const { return _recipesMaterialAmount; }
    CraftRecipe* GetRandom() const;
    const std::vector<anvil::AssetRef<CraftRecipe>>& GetAllRecipes() const { return _craftRecipes; }

    const std::vector<CraftRecipe*>& UnlockedRecipes() const { return *_unlockedRecipes; }
    const std::vector<CraftRecipe*>& LockedRecipes() const { return *_lockedRecipes; }

    // The ids of the given recipes, in order.
    static std::vector<std::int32_t> GatherWeaponIds(const std::vector<CraftRecipe*>& aRecipes);

protected:
    void onCreate() override;

private:
    void LoadRecipes();
    void GetDefaultRecipes();
    void SaveLockedWeapons(SaveBox& aSaveBox);
    void SaveUnlockedWeapons(SaveBox& aSaveBox);
    void RandomizeUnlockedReciped();

    anvil::Transient<std::vector<CraftRecipe*>> _activeRecipes;
    anvil::Transient<std::vector<CraftRecipe*>> _unlockedRecipes;
    anvil::Transient<std::vector<CraftRecipe*>> _lockedRecipes;
};

}  // namespace Korvel::FpsEngine::ECS
