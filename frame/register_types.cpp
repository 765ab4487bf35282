#include "frame/register_types.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/content/validator.h"
#include "frame/game.h"
#include "levels/levels_preset.h"

namespace Korvel {

namespace {

// Scenes holding a game root, found by the scene check and compared with the level lists by the
// set check, which the validator runs after every scene. File → object paths of the roots.
std::mutex gRootsMutex;
std::map<std::string, std::vector<std::string>> gScenesWithRoot;

void FindGameRoots(const std::string& aFile, const std::vector<std::unique_ptr<anvil::GameObject>>& aRoots,
                   anvil::ContentErrors& aErrors) {
    std::vector<std::string> paths;
    for (const auto& root : aRoots)
        for (Game* game : root->getComponentsInChildren<Game>(true))
            paths.push_back(game->gameObject().path());
    for (std::size_t i = 1; i < paths.size(); ++i)
        aErrors.push_back({aFile, paths[i], "Game", "a second game root; a scene holds at most one"});
    if (paths.empty()) return;
    std::lock_guard lock(gRootsMutex);
    gScenesWithRoot[aFile] = std::move(paths);
}

// A level that holds a game root starts the game again inside the game, and that one its first
// level, for ever: the game refuses to load it, and the validator says so.
void CheckLevelsHoldNoRoot(const std::vector<anvil::LoadedDataAsset>& aAssets,
                           anvil::ContentErrors& aErrors) {
    std::map<std::string, std::vector<std::string>> withRoot;
    {
        std::lock_guard lock(gRootsMutex);
        withRoot.swap(gScenesWithRoot);
    }
    for (const anvil::LoadedDataAsset& a : aAssets) {
        auto* preset = dynamic_cast<const LevelsPreset*>(a.asset.get());
        if (!preset) continue;
        for (std::size_t i = 0; i < preset->levels.size(); ++i) {
            const std::string file = "scenes/" + preset->levels[i].sceneName + ".scene.json";
            auto it = withRoot.find(file);
            if (it == withRoot.end()) continue;
            for (const std::string& path : it->second)
                aErrors.push_back({file, path, "Game",
                                   "a level (levels[" + std::to_string(i) + "] of " + a.path +
                                       ") may not hold a game root; the game refuses to load it"});
        }
    }
}

}  // namespace

void registerGameFrameTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<Game>();
    static bool checksAdded = false;
    if (!checksAdded) {
        checksAdded = true;
        anvil::ContentChecks::global().addSceneCheck(&FindGameRoots);
        anvil::ContentChecks::global().addSetCheck(&CheckLevelsHoldNoRoot);
    }
}

}  // namespace Korvel
