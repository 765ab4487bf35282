// SaveBox and SaveBoxLoader: the persisted progress and its loading.
#include "framework/prefs/save_box.h"

#include <limits>
#include <string>

#include "engine/core/log.h"

namespace Korvel {

std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = std::int64_t(a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(sum);
}

// Starts from the member defaults, so with nothing stored for them coins comes back as 0 and
// displayLevelIndex as 1.
SaveBox SaveBoxLoader::Load() {
    SaveBox box;
    Load(box);
    return box;
}

SaveBox& SaveBoxLoader::Load(SaveBox& aSaveBox) {
    return Load(aSaveBox, anvil::PreferencesStore::current());
}

void SaveBoxLoader::Write(const SaveBox& aSaveBox) {
    Write(aSaveBox, anvil::PreferencesStore::current());
}

SaveBox& SaveBoxLoader::Load(SaveBox& aSaveBox, anvil::PreferencesStore& aStore) {
    using Hivekit::Prefs::HivePlayerPrefs;
    if (std::string wrong = HivePlayerPrefs::WrongType<SaveBox>(aStore); !wrong.empty())
        aStore.refuseFile(wrong);
    HivePlayerPrefs::Deserialize(aSaveBox, aStore);
    // A damaged or hand-edited record: the first level is where a player without a valid place
    // starts, and its number is the one shown. Stored mended, so the next win counts from there.
    bool mended = false;
    auto mend = [&](std::int32_t& field, const char* key, std::int32_t to) {
        anvil::Log::warning("The stored " + std::string(key) + " " + std::to_string(field) +
                            " is out of range; it is mended to " + std::to_string(to) + ".");
        field = to;
        aStore.setInt(key, to);
        mended = true;
    };
    if (aStore.hasKey("levelIndex") && aSaveBox.levelIndex < 0) mend(aSaveBox.levelIndex, "levelIndex", 0);
    if (aStore.hasKey("displayLevelIndex") && aSaveBox.displayLevelIndex < 1)
        mend(aSaveBox.displayLevelIndex, "displayLevelIndex", SaturatingAdd(aSaveBox.levelIndex, 1));
    if (mended && !aStore.savingDisabled()) {
        try {
            aStore.saveInBackground();
        } catch (const anvil::PreferencesError& e) {
            anvil::Log::error(e.what());  // the store keeps the mended values; a later write retries
        }
    }
    return aSaveBox;
}

void SaveBoxLoader::Write(const SaveBox& aSaveBox, anvil::PreferencesStore& aStore) {
    Hivekit::Prefs::HivePlayerPrefs::Serialize(aSaveBox, aStore);
    // Requested only after Serialize has handed over the fields, so that the background save
    // includes them.
    aStore.saveInBackground();
}

}  // namespace Korvel
