// LevelManager: knows the ordered list of levels, picks one by index or at random, and loads and
// unloads level scenes through the LevelLoader on the same object. After a load it registers the
// level's entities (the descendants of the "Stage" object) and runs the systems' initialize
// phase; when an unload begins it unregisters them and runs the clean-up phase.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"
#include "levels/levels_preset.h"
#include "levels/random_level.h"

namespace Korvel {

class LevelLoader;

class LevelManager : public anvil::Component {
    ANVIL_COMPONENT(LevelManager)
public:
    using Callback = std::function<void()>;

    LevelManager() = default;
    // Configuration only.
    LevelManager(const LevelManager&) = default;

    static void reflect(anvil::TypeBuilder<LevelManager>& t) {
        t.field("levelsPreset", &LevelManager::levelsPreset);
        t.field("entityContainerName", &LevelManager::entityContainerName);
        t.field("setLoadedSceneAsActive", &LevelManager::setLoadedSceneAsActive);
    }

    anvil::Event<> EventFinishLoading;
    // A level that could not be loaded (its content is broken; the problem is in the log), with
    // its scene name. The loaded callback stays pending for the next load.
    anvil::Event<const std::string&> EventFailLoading;

    // Configured.
    anvil::AssetRef<LevelsPreset> levelsPreset;
    std::string entityContainerName = "Stage";
    bool setLoadedSceneAsActive = false;

    std::string LastScene() const;
    const std::vector<std::string>& ScenesHistory() const;
    bool IsLevelLoaded() const;
    int TotalLevels() const;
    // The scene of the level at that index, or the empty string.
    std::string SceneNameAt(int aLevelIndex) const;

    LevelManager& LoadLevel(int aLevelIndex);
    LevelManager& LoadLevel(const std::string& aLevelName);
    LevelManager& LoadRandom();
    LevelManager& UnloadLevel(const std::string& aLevelName);
    LevelManager& UnloadCurrentAndLoad(int aLevelIndex);
    LevelManager& UnloadCurrentAndLoad(const std::string& aLevelName);
    LevelManager& UnloadCurrentAndLoadRandom();
    LevelManager& OnLoaded(Callback aCallback);
    LevelManager& OnUnloaded(Callback aCallback);

    // The weights of random selection (empty until the first random draw).
    const std::vector<RandomLevelItem>& RandomLevels() const { return _randomLevels; }
    LevelLoader* Loader() const { return _loader; }

protected:
    void onCreate() override;
    void onDestroy() override;

private:
    bool CheckPreset() const;
    bool IndexInRange(int aLevelIndex) const;
    int SelectRandomLevel();
    void PrepareFrom(int aIndex);
    void FinishStep(const std::string& aLevelName);
    void BeginUnloadStep();
    void FailLoadingHandler(const std::string& aSceneName, float aProgress);
    void registerLevelEntities();
    void unregisterLevelEntities();

    // Run-time: a copy builds its own.
    anvil::Transient<std::vector<RandomLevelItem>> _randomLevels;
    anvil::Transient<bool> _randomLevelsBuilt;
    anvil::Transient<LevelLoader*> _loader;  // a component of the same object: lives as long as this one
    anvil::Transient<Callback> _loadedCallback;
    anvil::Transient<Callback> _unloadedCallback;
};

}  // namespace Korvel
