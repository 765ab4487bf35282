// Fuzz target: the preferences reader. Each input is the data folder's prefs.json; the store opens
// it as the game does at start (a damaged file is set aside and the store starts empty), and the
// game's progress record is read from it. A record read from an accepted file must come back
// the same after the game writes it and the store is opened again.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/content/preferences.h"
#include "engine/core/log.h"
#include "framework/prefs/save_box.h"
#include "tests/fuzz/scratch_dir.h"

namespace fs = std::filesystem;

namespace {
bool same(const Korvel::SaveBox& a, const Korvel::SaveBox& b) {
    return a.levelIndex == b.levelIndex && a.displayLevelIndex == b.displayLevelIndex && a.coins == b.coins &&
           a.craftedItemId == b.craftedItemId && a.lockedWeaponIdInProgress == b.lockedWeaponIdInProgress &&
           a.progressOnLockedWeaponInProgress == b.progressOnLockedWeaponInProgress &&
           a.lockedWeapons == b.lockedWeapons && a.unlockedWeapons == b.unlockedWeapons;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static anvil::ScopedLogCapture quiet;  // a damaged file is logged every time
    const fs::path& dir = fuzz::ScratchDir("prefs");
    std::ofstream(dir / "prefs.json", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    {
        anvil::PreferencesStore store(dir);
        Korvel::SaveBox box;
        Korvel::SaveBoxLoader::Load(box, store);
        // A level index below 0 or a level number below 1 is mended on load, whatever was stored.
        if (box.levelIndex < 0 || box.displayLevelIndex < 1) std::abort();
        if (store.quarantinedFile().empty()) {
            Korvel::SaveBoxLoader::Write(box, store);
            store.flushBackgroundSaves();  // the record is written on the store's writer thread
            anvil::PreferencesStore again(dir);
            Korvel::SaveBox back;
            Korvel::SaveBoxLoader::Load(back, again);
            if (!again.quarantinedFile().empty() || !same(box, back)) std::abort();
        }
    }
    // Whatever was set aside goes, so a long run does not fill the folder.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove(e.path(), ec);
    quiet.sink().lines.clear();
    return 0;
}
