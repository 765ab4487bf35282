#include "crafting/craft_storage.h"

#include <string>

#include "engine/core/random.h"
#include "framework/log/a.h"
#include "framework/prefs/save_box.h"

namespace Korvel::FpsEngine::ECS {

namespace {
void WriteRecord(const SaveBox& aSaveBox, const char* aSender) {
    try {
        SaveBoxLoader::Write(aSaveBox);
    } catch (const std::exception& e) {
        A::Error(std::string("The progress record could not be written: ") + e.what(), aSender);
    }
}
}  // namespace

void CraftResultSaver::SaveCraftResult(const CraftResult* aItem) {
    if (!aItem) return;
    SaveBox saveBox = SaveBoxLoader::Load();
    saveBox.craftedItemId = aItem->Id();
    WriteRecord(saveBox, "CraftResultSaver");
}

void LocalStorage::onCreate() {
    GetCraftedItem();
}

void LocalStorage::onStart() {
    CacheCurrentUnlockableWeapon();
}

void LocalStorage::GetCraftedItem() {
    _weaponId = SaveBoxLoader::Load().craftedItemId;
    if (_weaponId == -1) _weaponId = GetRandom();
    _spawnId = _weaponId;
}

std::int32_t LocalStorage::GetRandom() const {
    // Drawn as an id (1 up to the count, exclusive): the game's ids run from 1 in book order.
    return anvil::Random::range(1, static_cast<int>(_playableCraftItems.size()));
}

CraftResult* LocalStorage::GetResultById(std::int32_t aId) const {
    for (const auto& item : _playableCraftItems)
        if (item && item->Id() == aId) return item.get();
    return nullptr;
}

anvil::GameObject* LocalStorage::GetItemByResultId(std::int32_t aId) const {
    CraftResult* result = GetResultById(aId);
    return result ? result->PrefabForView() : nullptr;
}

void LocalStorage::CacheCurrentUnlockableWeapon() {
    SaveBox saveBox = SaveBoxLoader::Load();
    if (saveBox.lockedWeaponIdInProgress == -1) {
        SetNewLockedWeaponInProgress(saveBox);
        return;
    }
    if (saveBox.lockedWeaponIdInProgress == _lockedWeaponsEnded) {
        _currentWeaponToUnlock = nullptr;
        return;
    }
    _currentWeaponToUnlock = GetResultById(saveBox.lockedWeaponIdInProgress);
    if (CraftResult* current = _currentWeaponToUnlock.get())
        current->UnlockProgress(saveBox.progressOnLockedWeaponInProgress);
    else
        A::Warning("The weapon in progress " + std::to_string(saveBox.lockedWeaponIdInProgress) +
                       " is not playable in this level.",
                   "LocalStorage");
}

void LocalStorage::SetNewLockedWeaponInProgress(SaveBox& aSaveBox) {
    aSaveBox.lockedWeaponIdInProgress = GetFirstLockedWeapon(aSaveBox);
    WriteRecord(aSaveBox, "LocalStorage");
}

std::int32_t LocalStorage::GetFirstLockedWeapon(const SaveBox& aSaveBox) {
    // The first stored locked id this level knows; an id from another version of the book is
    // passed over (with a warning) rather than ending the unlocking for good.
    for (std::int32_t id : aSaveBox.lockedWeapons) {
        if (id == 0) continue;  // the read-back of a list never stored, or stored empty
        if (CraftResult* result = GetResultById(id)) {
            _currentWeaponToUnlock = result;
            result->UnlockProgress(0);
            return result->Id();
        }
        A::Warning(
            "The stored locked weapon " + std::to_string(id) + " is not in the recipe book; passed over.",
            "LocalStorage");
    }
    return _lockedWeaponsEnded;
}

}  // namespace Korvel::FpsEngine::ECS
