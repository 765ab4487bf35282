// The recipe book's entries: materials, recipes and the weapons they make. Each entry is a data
// asset under assets/data/Crafting/, shared by reference by every station and level that names
// it. A recipe and its result carry the same id: the stored weapon lists hold these ids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/game_object.h"

namespace Korvel::FpsEngine::ECS {

class CraftItem : public anvil::DataAsset {
public:
    static void reflect(anvil::TypeBuilder<CraftItem>& t) {
        t.field("_name", &CraftItem::_name);
        t.field("_id", &CraftItem::_id);
        t.field("_prefab", &CraftItem::_prefab);
        t.field("_isUnlocked", &CraftItem::_isUnlocked);
        t.field("_description", &CraftItem::_description);
    }

    virtual const std::string& Name() const { return _name; }
    virtual std::int32_t Id() const { return _id; }
    // The model that shows the entry (see each kind).
    virtual anvil::GameObject* PrefabForView() const { return _prefab.get(); }
    virtual const std::string& Description() const { return _description; }
    virtual bool IsUnlocked() const { return _isUnlocked; }
    // Run-time progress towards unlocking, in points (100 unlock); in memory only.
    std::int32_t UnlockProgress() const { return _unlockProgress; }
    void UnlockProgress(std::int32_t aValue) { _unlockProgress = aValue; }

    const anvil::AssetRef<anvil::GameObject>& PrefabRef() const { return _prefab; }

protected:
    virtual void Name(std::string aValue) { _name = std::move(aValue); }
    virtual void Id(std::int32_t aValue) { _id = aValue; }

public:
    // Configured.
    std::string _name;
    std::int32_t _id = 0;
    anvil::AssetRef<anvil::GameObject> _prefab;
    bool _isUnlocked = false;
    std::string _description;

private:
    std::int32_t _unlockProgress = 0;
};

// A material item; its model sits in the panel containers and on the selected-materials panel.
class CraftingMaterial : public CraftItem {
    ANVIL_DATA_ASSET(CraftingMaterial)
public:
    static void reflect(anvil::TypeBuilder<CraftingMaterial>& t) { t.base<CraftItem>(); }
};

// The weapon a recipe makes: its model (PrefabForView) is the playable weapon spawned in the
// level; IconForUnlock is shown while it is being earned.
class CraftResult : public CraftItem {
    ANVIL_DATA_ASSET(CraftResult)
public:
    static void reflect(anvil::TypeBuilder<CraftResult>& t) {
        t.base<CraftItem>();
        t.field("_iconForUnlock", &CraftResult::_iconForUnlock);
    }
    anvil::GameObject* IconForUnlock() const { return _iconForUnlock.get(); }

    anvil::AssetRef<anvil::GameObject> _iconForUnlock;
};

// Materials (a material may appear more than once) that make a weapon. PrefabForView is the
// display model shown at the station when the weapon is made.
class CraftRecipe : public CraftItem {
    ANVIL_DATA_ASSET(CraftRecipe)
public:
    static void reflect(anvil::TypeBuilder<CraftRecipe>& t) {
        t.base<CraftItem>();
        t.field("_craftingMaterials", &CraftRecipe::_craftingMaterials);
        t.field("_result", &CraftRecipe::_result);
    }
    const std::vector<anvil::AssetRef<CraftingMaterial>>& CraftingMaterials() const {
        return _craftingMaterials;
    }
    CraftResult* Result() const { return _result.get(); }
    anvil::GameObject* ResultPrefab() const { return PrefabForView(); }

    std::vector<anvil::AssetRef<CraftingMaterial>> _craftingMaterials;
    anvil::AssetRef<CraftResult> _result;
};

}  // namespace Korvel::FpsEngine::ECS
