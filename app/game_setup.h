// Prepares the engine for the game: every folder's content types, the asset database over
// --assets, the preferences store in --data-dir, content installed, and the start scene (or
// --scene) loaded. Shared by the headless and the window loop.
#pragma once

#include <functional>
#include <memory>

#include "app/options.h"

namespace anvil {
class Engine;
class AssetDatabase;
class PreferencesStore;
}  // namespace anvil

namespace app {

inline constexpr const char* kStartScene = "Start";

struct GameSetup {
    std::unique_ptr<anvil::PreferencesStore> prefs;
    std::unique_ptr<anvil::AssetDatabase> assets;
    GameSetup();
    ~GameSetup();
};

// Returns 0, or 1 after printing what is wrong (missing asset root, broken scene) to stderr.
// `beforeScene` sees the preferences store before anything of the game reads it.
int prepareGame(const Options& options, anvil::Engine& engine, GameSetup& setup,
                const std::function<void(anvil::PreferencesStore&)>& beforeScene = {});

}  // namespace app
