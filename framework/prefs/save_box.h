// SaveBox: the player's whole persisted progress, and SaveBoxLoader, which reads it from and
// writes it to the preferences store. There is no cached copy: every user loads its own record,
// changes it and writes the whole record back, so the store is the single source of truth and
// the last writer wins for every field.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/content/preferences.h"
#include "framework/prefs/player_prefs.h"

namespace Korvel {

class SaveBox {
public:
    static void PlayerPrefs(Hivekit::Prefs::PrefsTable<SaveBox>& t) {
        t.PlayerPrefs("levelIndex", &SaveBox::levelIndex)
            .PlayerPrefs("displayLevelIndex", &SaveBox::displayLevelIndex)
            .PlayerPrefs("coins", &SaveBox::coins)
            .PlayerPrefs("weaponId", &SaveBox::craftedItemId)
            .PlayerPrefs("lockedWeaponInProgress", &SaveBox::lockedWeaponIdInProgress)
            .PlayerPrefs("progressOnLockedWeaponInProgress", &SaveBox::progressOnLockedWeaponInProgress)
            .PlayerPrefs("lockedWeapons", &SaveBox::lockedWeapons)
            .PlayerPrefs("unlockedWeapons", &SaveBox::unlockedWeapons);
    }

    std::int32_t levelIndex = 0;         // next level to play; may pass the list's end
    std::int32_t displayLevelIndex = 1;  // level number shown to the player
    std::int32_t coins = 0;
    std::int32_t craftedItemId = -1;             // -1: nothing crafted yet
    std::int32_t lockedWeaponIdInProgress = -1;  // -1: none chosen yet, -2: all unlocked
    std::int32_t progressOnLockedWeaponInProgress = 0;
    std::vector<std::int32_t> lockedWeapons;    // first = next to earn; reads {0} when never stored
    std::vector<std::int32_t> unlockedWeapons;  // reads {0} when never stored
};

// a + b held to the 32-bit range: progress counts up to the limit and stays there, never wraps.
std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b);

class SaveBoxLoader {
public:
    // A new record with the defaults, filled from the store. An entry of the wrong type (coins
    // stored as a float) is reported and the file is kept aside as a damaged one is; the record
    // then reads the defaults. A level index below 0, or a level number below 1, is mended with a
    // warning, and the mended values are stored.
    static SaveBox Load();
    // Refreshes aSaveBox from the store; its current values serve for missing keys.
    static SaveBox& Load(SaveBox& aSaveBox);
    // Writes every field and saves the store to disk on its writer thread, so a frame never waits
    // for the disk (a refused save throws anvil::PreferencesError naming the file and the reason,
    // from this call or, when the disk refused it after the call returned, from the next one).
    static void Write(const SaveBox& aSaveBox);

    // The same against a given store (tests, tools).
    static SaveBox& Load(SaveBox& aSaveBox, anvil::PreferencesStore& aStore);
    static void Write(const SaveBox& aSaveBox, anvil::PreferencesStore& aStore);
};

}  // namespace Korvel
