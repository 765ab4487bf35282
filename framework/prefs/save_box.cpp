// SaveBox and SaveBoxLoader: the persisted progress and its loading.
#include "framework/prefs/save_box.h"

namespace Korvel {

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

// Fills the caller's object in place; the returned reference is that same object and must not
// outlive it.
SaveBox& SaveBoxLoader::Load(SaveBox& aSaveBox, anvil::PreferencesStore& aStore) {
    Hivekit::Prefs::HivePlayerPrefs::Deserialize(aSaveBox, aStore);
    return aSaveBox;
}

void SaveBoxLoader::Write(const SaveBox& aSaveBox, anvil::PreferencesStore& aStore) {
    Hivekit::Prefs::HivePlayerPrefs::Serialize(aSaveBox, aStore);
    // Requested only after Serialize has handed over the fields, so that the background save
    // includes them.
    aStore.saveInBackground();
}

}  // namespace Korvel
