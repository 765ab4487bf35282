// LevelLoader: loads and unloads one scene at a time next to the scenes already present, as
// waiting routines over several frames. Reports progress through events, keeps the names of the
// last ten loaded scenes, and runs one-shot callbacks at the start and end of each operation.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"
#include "levels/scene_operations.h"

namespace Korvel {

class LevelLoader : public anvil::Component {
    ANVIL_COMPONENT(LevelLoader)
public:
    using SceneEvent = anvil::Event<const std::string&, float>;
    using Callback = std::function<void()>;
    static constexpr std::size_t kHistorySize = 10;

    LevelLoader() = default;
    // Configuration (and the scene operations) only: events, callbacks, history and the operation
    // in progress stay behind.
    LevelLoader(const LevelLoader&) = default;

    static void reflect(anvil::TypeBuilder<LevelLoader>& t) {
        t.field("loadThreadPriority", &LevelLoader::loadThreadPriority);
        t.field("delayAfterSceneLoading", &LevelLoader::delayAfterSceneLoading);
        t.limit("delayAfterSceneLoading", 0, kMaxDelayAfterSceneLoading);  // the cover waits this long
    }
    static constexpr float kMaxDelayAfterSceneLoading = 10;

    SceneEvent EventBeginLoading, EventProcessLoading, EventFinishLoading;
    SceneEvent EventBeginUnloading, EventProcessUnloading, EventFinishUnloading;
    // A load that the engine refused or that failed (broken content): raised with the scene's
    // name and 0 instead of EventFinishLoading, after which the loader is idle again.
    SceneEvent EventFailLoading;

    // Configured.
    ThreadPriority loadThreadPriority = ThreadPriority::Normal;
    float delayAfterSceneLoading = 0.25f;

    anvil::Transient<std::vector<std::string>> scenesHistory;  // oldest first, at most kHistorySize

    const std::string& CurrentScene() const { return _currentScene; }
    bool HasScene() const { return _hasScene; }

    LevelLoader& LoadScene(const std::string& aSceneName);
    LevelLoader& UnloadScene(const std::string& aSceneName);
    LevelLoader& UnloadCurrentAndLoad(const std::string& aSceneName);

    LevelLoader& OnBeginLoading(Callback aCallback);
    LevelLoader& OnFinishLoading(Callback aCallback);
    // One-shot, run when the next load fails (the finish callback is dropped then).
    LevelLoader& OnFailLoading(Callback aCallback);
    LevelLoader& OnBeginUnloading(Callback aCallback);
    LevelLoader& OnFinishUnloading(Callback aCallback);

    // The scene operations used; the engine's scene manager unless replaced (tests use a fake).
    void setSceneOperations(std::shared_ptr<ISceneOperations> aOperations) {
        _operations = std::move(aOperations);
    }
    ISceneOperations* sceneOperations();

private:
    anvil::Routine LoadingRoutine(std::string aSceneName);
    anvil::Routine UnloadingRoutine(std::string aSceneName);
    void NextSceneHandler(const std::string& aSceneName, float aProgress);
    void ReportProgress(SceneEvent& aEvent, const std::string& aSceneName);
    void AddToHistory(const std::string& aSceneName);
    static void RunOnce(Callback& aCallback);
    long long ElapsedMs() const;

    std::shared_ptr<ISceneOperations> _operations;
    anvil::Transient<std::shared_ptr<ISceneOperation>> _operation;
    anvil::Transient<std::chrono::steady_clock::time_point> _stopwatch;
    anvil::Transient<std::string> _nextScene;
    anvil::Transient<float> _progress;
    void FailLoading(const std::string& aSceneName);
    anvil::Transient<Callback> _beginLoadingCallback, _finishLoadingCallback, _beginUnloadingCallback,
        _finishUnloadingCallback, _failLoadingCallback;
    anvil::Transient<std::string> _currentScene;
    anvil::Transient<bool> _hasScene;
};

}  // namespace Korvel
