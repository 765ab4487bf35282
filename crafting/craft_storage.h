// CraftResultSaver and LocalStorage: the crafted weapon's way from the station into the level,
// and which locked weapon the player is currently earning.
//
// CraftResultSaver (on the game root) stores the id of the weapon a station just made.
// LocalStorage (one per level) reads at creation which weapon the level spawns, and when first
// active which locked weapon is being earned, restoring that weapon's progress.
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

class CraftResultSaver : public anvil::Component {
    ANVIL_COMPONENT(CraftResultSaver)
public:
    static void reflect(anvil::TypeBuilder<CraftResultSaver>&) {}
    void SaveCraftResult(const CraftResult* aItem);
};

class LocalStorage : public anvil::Component {
    ANVIL_COMPONENT(LocalStorage)
public:
    static void reflect(anvil::TypeBuilder<LocalStorage>& t) {
        t.field("_playableCraftItems", &LocalStorage::_playableCraftItems);
        t.field("_weaponId", &LocalStorage::_weaponId);
        t.field("_lockedWeaponsEnded", &LocalStorage::_lockedWeaponsEnded);
    }

    // Configured: every weapon the level can spawn or unlock.
    std::vector<anvil::AssetRef<CraftResult>> _playableCraftItems;
    std::int32_t _weaponId = -1;  // the configured value is replaced at creation
    std::int32_t _lockedWeaponsEnded = -2;

    // The playable weapon template for this level, or null.
    anvil::GameObject* GetItemForLevel() const { return GetItemByResultId(*_spawnId); }
    CraftResult* CurrentWeaponToUnlock() const { return _currentWeaponToUnlock.get(); }
    std::int32_t WeaponId() const { return *_spawnId; }

protected:
    void onCreate() override;
    void onStart() override;

private:
    void GetCraftedItem();
    void CacheCurrentUnlockableWeapon();
    void SetNewLockedWeaponInProgress(SaveBox& aSaveBox);
    std::int32_t GetFirstLockedWeapon(const SaveBox& aSaveBox);
    CraftResult* GetResultById(std::int32_t aId) const;
    anvil::GameObject* GetItemByResultId(std::int32_t aId) const;
    std::int32_t GetRandom() const;

    anvil::Transient<CraftResult*> _currentWeaponToUnlock;
    anvil::Transient<std::int32_t> _spawnId;  // _weaponId as read at creation
};

}  // namespace Korvel::FpsEngine::ECS
