#include "game/register_types.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/content/validator.h"
#include "game/game.h"
#include "levels/level_manager.h"
#include "levels/levels_preset.h"

namespace Korvel {

namespace {

// What the scene check finds in each scene, compared with the level lists by the set check, which
// the validator runs after every scene: the game roots (file → their object paths), every
// object name (file → names), and the entity containers the level managers name.
struct SceneFacts {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> roots;
    std::map<std::string, std::set<std::string>> names;
    std::set<std::string> containers;
};
SceneFacts& Facts() {
    static SceneFacts facts;
    return facts;
}

void NoteScene(const std::string& aFile, const std::vector<std::unique_ptr<anvil::GameObject>>& aRoots,
               anvil::ContentErrors& aErrors) {
    std::vector<std::string> paths;
    std::set<std::string> names, containers;
    for (const auto& root : aRoots) {
        for (Game* game : root->getComponentsInChildren<Game>(true))
            paths.push_back(game->gameObject().path());
        for (LevelManager* levels : root->getComponentsInChildren<LevelManager>(true))
            containers.insert(levels->entityContainerName);
        root->visit(true, [&](const anvil::GameObject& o) {
            names.insert(o.name());
            return true;
        });
    }
    for (std::size_t i = 1; i < paths.size(); ++i)
        aErrors.push_back({aFile, paths[i], "Game", "a second game root; a scene holds at most one"});
    SceneFacts& facts = Facts();
    std::lock_guard lock(facts.mutex);
    if (!paths.empty()) facts.roots[aFile] = std::move(paths);
    facts.names[aFile] = std::move(names);
    facts.containers.insert(containers.begin(), containers.end());
}

// A level that holds a game root starts the game again inside the game, and that one its first
// level, for ever; a level without the object that holds its entities has no play in it. The
// game refuses to load either, and the validator says so.
void CheckLevelScenes(const std::vector<anvil::LoadedDataAsset>& aAssets, anvil::ContentErrors& aErrors) {
    SceneFacts taken;
    {
        SceneFacts& facts = Facts();
        std::lock_guard lock(facts.mutex);
        taken.roots.swap(facts.roots);
        taken.names.swap(facts.names);
        taken.containers.swap(facts.containers);
    }
    if (taken.containers.empty()) taken.containers.insert(LevelManager().entityContainerName);
    for (const anvil::LoadedDataAsset& a : aAssets) {
        auto* preset = dynamic_cast<const LevelsPreset*>(a.asset.get());
        if (!preset) continue;
        for (std::size_t i = 0; i < preset->levels.size(); ++i) {
            const std::string file = "scenes/" + preset->levels[i].sceneName + ".scene.json";
            const std::string which = "a level (levels[" + std::to_string(i) + "] of " + a.path + ")";
            if (auto names = taken.names.find(file); names != taken.names.end())
                for (const std::string& container : taken.containers)
                    if (!names->second.count(container))
                        aErrors.push_back({file, "", "",
                                           which + " needs an object named \"" + container +
                                               "\" holding its entities; the game refuses to load it"});
            if (auto it = taken.roots.find(file); it != taken.roots.end())
                for (const std::string& path : it->second)
                    aErrors.push_back({file, path, "Game",
                                       which + " may not hold a game root; the game refuses to load it"});
        }
    }
}

}  // namespace

void registerGameRootTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<Game>();
    static bool checksAdded = false;
    if (!checksAdded) {
        checksAdded = true;
        anvil::ContentChecks::global().addSceneCheck(&NoteScene);
        anvil::ContentChecks::global().addSetCheck(&CheckLevelScenes);
    }
}

}  // namespace Korvel
