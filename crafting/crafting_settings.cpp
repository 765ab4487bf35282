#include "crafting/crafting_settings.h"

#include <algorithm>
#include <string>

#include "engine/core/random.h"
#include "framework/log/a.h"
#include "framework/prefs/save_box.h"

namespace Korvel::FpsEngine::ECS {

namespace {
constexpr const char* kSender = "CraftingSettings";

// A record that cannot be written (a full disk, a read-only folder) must not stop the station:
// the lists still hold for this visit and the next run tries again.
void WriteRecord(const SaveBox& aSaveBox) {
    try {
        SaveBoxLoader::Write(aSaveBox);
    } catch (const std::exception& e) {
        A::Error(std::string("The progress record could not be written: ") + e.what(), kSender);
    }
}
}  // namespace

void CraftingSettings::onCreate() {
    LoadRecipes();
    RandomizeUnlockedReciped();
}

CraftRecipe* CraftingSettings::GetRecipeById(std::int32_t aId) const {
    for (const auto& recipe : _craftRecipes)
        if (recipe && recipe->Id() == aId) return recipe.get();
    return nullptr;
}

std::vector<CraftRecipe*> CraftingSettings::GetRecipesByMaterialId(std::int32_t aId) const {
    std::vector<CraftRecipe*> found;
    for (const auto& recipe : _craftRecipes) {
        if (!recipe) continue;
        for (const auto& material : recipe->CraftingMaterials())
            if (material && material->Id() == aId) found.push_back(recipe.get());
    }
    return found;
}

CraftRecipe* CraftingSettings::GetRandom() const {
    if (_craftRecipes.empty()) return nullptr;
    return _craftRecipes[static_cast<std::size_t>(
                             anvil::Random::range(0, static_cast<int>(_craftRecipes.size())))]
        .get();
}

std::vector<std::int32_t> CraftingSettings::GatherWeaponIds(const std::vector<CraftRecipe*>& aRecipes) {
    std::vector<std::int32_t> ids;
    ids.reserve(aRecipes.size());
    for (const CraftRecipe* recipe : aRecipes) ids.push_back(recipe->Id());
    return ids;
}

void CraftingSettings::LoadRecipes() {
    for (std::size_t i = 0; i < _craftRecipes.size(); ++i)
        if (!_craftRecipes[i])
            A::Warning("Recipe " + std::to_string(i) + " of the book (\"" + _craftRecipes[i].path() +
                           "\") is missing and is skipped.",
                       kSender);
    SaveBox saveBox = SaveBoxLoader::Load();
    if (saveBox.unlockedWeapons.empty() || saveBox.unlockedWeapons.front() == 0) {
        GetDefaultRecipes();
        SaveLockedWeapons(saveBox);
        SaveUnlockedWeapons(saveBox);
        return;
    }
    for (std::int32_t id : saveBox.unlockedWeapons) {
        CraftRecipe* recipe = GetRecipeById(id);
        if (!recipe) {
            // A record from another version of the book, or edited by hand.
            A::Warning(
                "The stored owned weapon " + std::to_string(id) + " is not in the recipe book; ignored.",
                kSender);
            continue;
        }
        if (std::find(_unlockedRecipes->begin(), _unlockedRecipes->end(), recipe) !=
            _unlockedRecipes->end()) {
            A::Warning("The stored owned weapon " + std::to_string(id) + " is listed twice; counted once.",
                       kSender);
            continue;
        }
        _unlockedRecipes->push_back(recipe);
    }
    if (_unlockedRecipes->empty()) {
        // Nothing stored names this book: start from the book's owned recipes again, keeping the
        // stored locked list (and the unlock progress on it) as it is.
        A::Warning("No stored owned weapon is in the recipe book; the first-run owned weapons apply.",
                   kSender);
        GetDefaultRecipes();
        _lockedRecipes->clear();
        SaveUnlockedWeapons(saveBox);
    }
}

void CraftingSettings::GetDefaultRecipes() {
    _unlockedRecipes->clear();
    _lockedRecipes->clear();
    for (const auto& recipe : _craftRecipes) {
        if (!recipe) continue;
        (recipe->IsUnlocked() ? *_unlockedRecipes : *_lockedRecipes).push_back(recipe.get());
    }
}

void CraftingSettings::SaveLockedWeapons(SaveBox& aSaveBox) {
    aSaveBox.lockedWeapons = GatherWeaponIds(*_lockedRecipes);
    WriteRecord(aSaveBox);
}

void CraftingSettings::SaveUnlockedWeapons(SaveBox& aSaveBox) {
    aSaveBox.unlockedWeapons = GatherWeaponIds(*_unlockedRecipes);
    WriteRecord(aSaveBox);
}

void CraftingSettings::RandomizeUnlockedReciped() {
    std::vector<CraftRecipe*> pool = *_unlockedRecipes;
    for (int i = 0; i < kOfferedRecipes; ++i) {
        if (pool.empty()) {
            // A short book: offer what there is.
            A::Warning("Only " + std::to_string(i) + " owned recipes can be offered.", kSender);
            break;
        }
        const int index = anvil::Random::range(0, static_cast<int>(pool.size()));
        CraftRecipe* recipe = pool[static_cast<std::size_t>(index)];
        _activeRecipes->push_back(recipe);
        pool.erase(std::find(pool.begin(), pool.end(), recipe));
    }
    std::string offered;
    for (const CraftRecipe* recipe : *_activeRecipes)
        offered += (offered.empty() ? "" : ", ") + recipe->Name();
    A::Verbose("Offered recipes: " + offered, kSender);
}

}  // namespace Korvel::FpsEngine::ECS
