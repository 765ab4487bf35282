// LevelManager: choosing levels from the preset and loading them in turn.
#include "levels/level_manager.h"

#include "engine/content/preferences.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "framework/core/hive_engine.h"
#include "framework/log/a.h"
#include "framework/prefs/save_box.h"
#include "levels/level_loader.h"

namespace Korvel {

namespace {
constexpr const char* kSender = "LevelManager";
const std::vector<std::string> kNoHistory;
}  // namespace

void LevelManager::onCreate() {
    _loader = getComponent<LevelLoader>();
    A::Assert(_loader == nullptr, "LevelManager requires LevelLoader on the same game object.", kSender);
    if (_loader) _loader->EventFailLoading.add(this, &LevelManager::FailLoadingHandler);
    // The stored level is the first one asked for.
    int stored = 0;
    if (anvil::PreferencesStore::currentOrNull()) stored = SaveBoxLoader::Load().levelIndex;
    PrepareFrom(stored < 0 ? 0 : stored);
}

void LevelManager::onDestroy() {
    if (_loader) _loader->EventFailLoading.remove(this, &LevelManager::FailLoadingHandler);
}

void LevelManager::FailLoadingHandler(const std::string& aSceneName, float) {
    // The engine's message names the scene; where that name comes from is the level list's entry.
    if (levelsPreset) {
        const auto& levels = levelsPreset->levels;
        for (std::size_t i = 0; i < levels.size(); ++i)
            if (levels[i].sceneName == aSceneName)
                A::Warning("The scene `" + aSceneName + "` is named by " + levelsPreset->assetPath() +
                               ".json, field \"levels[" + std::to_string(i) + "].sceneName\".",
                           kSender);
    }
    EventFailLoading.invoke(aSceneName);
}

std::string LevelManager::SceneNameAt(int aLevelIndex) const {
    if (!levelsPreset || aLevelIndex < 0 || aLevelIndex >= static_cast<int>(levelsPreset->levels.size()))
        return {};
    return levelsPreset->levels[static_cast<std::size_t>(aLevelIndex)].sceneName;
}

// The level at aIndex and the one after it (past the list: every level random selection may draw)
// are built ahead on the engine's side, off the frame, so that loading one only copies it.
void LevelManager::PrepareFrom(int aIndex) {
    if (!levelsPreset || !_loader) return;
    ISceneOperations* operations = _loader->sceneOperations();
    if (!operations) return;
    const auto& levels = levelsPreset->levels;
    const int count = static_cast<int>(levels.size());
    std::vector<std::string> names;
    if (aIndex >= 0 && aIndex < count) {
        names.push_back(levels[static_cast<std::size_t>(aIndex)].sceneName);
        if (aIndex + 1 < count) names.push_back(levels[static_cast<std::size_t>(aIndex + 1)].sceneName);
    } else {
        for (const auto& level : levels)
            if (level.isAllowForRandomSelection) names.push_back(level.sceneName);
    }
    if (!names.empty()) operations->prepareScenes(names);
}

std::string LevelManager::LastScene() const {
    const auto& history = ScenesHistory();
    return history.empty() ? std::string() : history.back();
}

const std::vector<std::string>& LevelManager::ScenesHistory() const {
    return _loader ? _loader->scenesHistory : kNoHistory;
}

bool LevelManager::IsLevelLoaded() const {
    return _loader && _loader->HasScene();
}

bool LevelManager::CheckPreset() const {
    A::Assert(!levelsPreset, "LevelsPreset is not setted!", kSender);
    return static_cast<bool>(levelsPreset);
}

int LevelManager::TotalLevels() const {
    if (!CheckPreset()) return 0;
    return static_cast<int>(levelsPreset->levels.size());
}

bool LevelManager::IndexInRange(int aLevelIndex) const {
    if (aLevelIndex < 0 || aLevelIndex >= TotalLevels()) {
        A::Warning("Index of level out of bounds (" + std::to_string(aLevelIndex) + ").", kSender);
        return false;
    }
    return true;
}

LevelManager& LevelManager::LoadLevel(int aLevelIndex) {
    if (IndexInRange(aLevelIndex))
        LoadLevel(levelsPreset->levels[static_cast<std::size_t>(aLevelIndex)].sceneName);
    return *this;
}

LevelManager& LevelManager::LoadLevel(const std::string& aLevelName) {
    if (!_loader) return *this;
    _loader->LoadScene(aLevelName);
    _loader->OnFinishLoading([this, aLevelName] { FinishStep(aLevelName); });
    return *this;
}

LevelManager& LevelManager::LoadRandom() {
    const int index = SelectRandomLevel();
    if (index >= 0) LoadLevel(index);
    return *this;
}

LevelManager& LevelManager::UnloadLevel(const std::string& aLevelName) {
    if (!_loader) return *this;
    _loader->UnloadScene(aLevelName);
    _loader->OnBeginUnloading([this] { BeginUnloadStep(); });
    return *this;
}

LevelManager& LevelManager::UnloadCurrentAndLoad(int aLevelIndex) {
    if (IndexInRange(aLevelIndex))
        UnloadCurrentAndLoad(levelsPreset->levels[static_cast<std::size_t>(aLevelIndex)].sceneName);
    return *this;
}

LevelManager& LevelManager::UnloadCurrentAndLoad(const std::string& aLevelName) {
    if (!_loader) return *this;
    _loader->UnloadCurrentAndLoad(aLevelName);
    _loader->OnBeginUnloading([this] { BeginUnloadStep(); });
    _loader->OnFinishLoading([this, aLevelName] { FinishStep(aLevelName); });
    return *this;
}

LevelManager& LevelManager::UnloadCurrentAndLoadRandom() {
    const int index = SelectRandomLevel();
    if (index >= 0) UnloadCurrentAndLoad(index);
    return *this;
}

LevelManager& LevelManager::OnLoaded(Callback aCallback) {
    _loadedCallback = std::move(aCallback);
    return *this;
}

LevelManager& LevelManager::OnUnloaded(Callback aCallback) {
    _unloadedCallback = std::move(aCallback);
    return *this;
}

int LevelManager::SelectRandomLevel() {
    if (!CheckPreset()) return -1;
    if (!_randomLevelsBuilt) {
        _randomLevels = BuildRandomLevels(*levelsPreset);
        _randomLevelsBuilt = true;
    }
    // With no level allowed for random selection there is nothing sensible to draw: say so
    // instead of indexing an empty list.
    if (_randomLevels->empty()) {
        A::Warning("No level is allowed for random selection.", kSender);
        return -1;
    }
    return Korvel::SelectRandomLevel(_randomLevels, anvil::Random::value());
}

void LevelManager::FinishStep(const std::string& aLevelName) {
    if (setLoadedSceneAsActive && _loader && _loader->sceneOperations())
        _loader->sceneOperations()->setActiveScene(aLevelName);
    registerLevelEntities();
    if (levelsPreset) {
        const auto& levels = levelsPreset->levels;
        for (std::size_t i = 0; i < levels.size(); ++i)
            if (levels[i].sceneName == aLevelName) {
                PrepareFrom(static_cast<int>(i) + 1);
                break;
            }
    }
    EventFinishLoading.invoke();
    Callback callback = std::move(_loadedCallback);
    _loadedCallback = nullptr;
    if (callback) callback();
}

void LevelManager::BeginUnloadStep() {
    unregisterLevelEntities();
    Callback callback = std::move(_unloadedCallback);
    _unloadedCallback = nullptr;
    if (callback) callback();
}

// The level's entities join the systems engine after a load and leave it when an unload begins.
void LevelManager::registerLevelEntities() {
    Hivekit::Core::HiveEngine::AddEntitiesFromHierarchy(entityContainerName);
    Hivekit::Core::HiveEngine::Initialize();
}

void LevelManager::unregisterLevelEntities() {
    Hivekit::Core::HiveEngine::RemoveEntitiesFromHierarchy(entityContainerName);
    Hivekit::Core::HiveEngine::Cleanup();
}

}  // namespace Korvel
