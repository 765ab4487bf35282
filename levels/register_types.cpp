// Registration of the level-flow types.
#include "levels/register_types.h"

#include "engine/content/reflect.h"
#include "engine/content/validator.h"
#include "levels/level_loader.h"
#include "levels/level_manager.h"
#include "levels/levels_preset.h"
#include "levels/resize_screen_handler.h"
#include "levels/transition_controller.h"
#include "levels/transition_view.h"
#include "shell/menu.h"
#include "shell/screen_registry.h"

namespace Korvel {

namespace {

// A level list the game cannot play shows up in the content check rather than as a load that
// never finishes behind the cover: every entry names a scene of the asset root, and at least one
// level can be drawn once the list is played through.
void checkLevelsPreset(const anvil::LoadedDataAsset& aAsset, anvil::ContentErrors& aErrors) {
    const auto& preset = static_cast<const LevelsPreset&>(*aAsset.asset);
    const std::string file = aAsset.path + ".json";
    if (preset.levels.empty()) {
        aErrors.push_back({file, "", "levels", "the level list is empty"});
        return;
    }
    const anvil::AssetDatabase* db = anvil::AssetDatabase::currentOrNull();
    bool anyRandom = false;
    for (std::size_t i = 0; i < preset.levels.size(); ++i) {
        const LevelItem& item = preset.levels[i];
        anyRandom = anyRandom || item.isAllowForRandomSelection;
        const std::string field = "levels[" + std::to_string(i) + "].sceneName";
        if (item.sceneName.empty())
            aErrors.push_back({file, "", field, "no scene named"});
        else if (db && !db->sceneExists(item.sceneName))
            aErrors.push_back(
                {file, "", field,
                 "no scene \"" + item.sceneName + "\" (scenes/" + item.sceneName + ".scene.json)"});
    }
    if (!anyRandom)
        aErrors.push_back(
            {file, "", "levels",
             "no level is allowed for random selection, so nothing can be played after the last"});
}

}  // namespace

void registerGameLevelsTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addDataAsset<LevelsPreset>();
    aRegistry.addComponent<LevelLoader>();
    aRegistry.addComponent<LevelManager>();
    aRegistry.addComponent<ResizeScreenHandler>();
    aRegistry.addComponent<PreloaderView>();
    aRegistry.addComponent<TransitionView>();
    // The cover is the first screen the game root creates.
    RegisterScreenController("Transition", [](Menu& aMenu) { aMenu.Create<TransitionController>(); });
    static bool checksAdded = false;
    if (!checksAdded) {
        checksAdded = true;
        anvil::ContentChecks::global().addAssetCheck(std::string(LevelsPreset::staticTypeName()),
                                                     &checkLevelsPreset);
    }
}

}  // namespace Korvel
