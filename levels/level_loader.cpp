// LevelLoader: additive scene loads and unloads with progress events and history.
#include "levels/level_loader.h"

#include "engine/core/engine.h"
#include "engine/core/math.h"
#include "framework/log/a.h"

namespace Korvel {

namespace {
constexpr const char* kSender = "LevelLoader";
}

ISceneOperations* LevelLoader::sceneOperations() {
    if (!_operations && inWorld()) _operations = makeEngineSceneOperations(engine());
    return _operations.get();
}

LevelLoader& LevelLoader::LoadScene(const std::string& aSceneName) {
    startRoutine(LoadingRoutine(aSceneName));
    return *this;
}

LevelLoader& LevelLoader::UnloadScene(const std::string& aSceneName) {
    startRoutine(UnloadingRoutine(aSceneName));
    return *this;
}

LevelLoader& LevelLoader::UnloadCurrentAndLoad(const std::string& aSceneName) {
    _nextScene = aSceneName;
    EventFinishUnloading.add(this, &LevelLoader::NextSceneHandler);
    startRoutine(UnloadingRoutine(_currentScene));
    return *this;
}

void LevelLoader::NextSceneHandler(const std::string&, float) {
    EventFinishUnloading.remove(this, &LevelLoader::NextSceneHandler);
    startRoutine(LoadingRoutine(_nextScene));
}

LevelLoader& LevelLoader::OnBeginLoading(Callback aCallback) {
    _beginLoadingCallback = std::move(aCallback);
    return *this;
}
LevelLoader& LevelLoader::OnFinishLoading(Callback aCallback) {
    _finishLoadingCallback = std::move(aCallback);
    return *this;
}
LevelLoader& LevelLoader::OnFailLoading(Callback aCallback) {
    _failLoadingCallback = std::move(aCallback);
    return *this;
}
LevelLoader& LevelLoader::OnBeginUnloading(Callback aCallback) {
    _beginUnloadingCallback = std::move(aCallback);
    return *this;
}
LevelLoader& LevelLoader::OnFinishUnloading(Callback aCallback) {
    _finishUnloadingCallback = std::move(aCallback);
    return *this;
}

void LevelLoader::RunOnce(Callback& aCallback) {
    // Cleared before it runs, so the callback may set the next one.
    Callback callback = std::move(aCallback);
    aCallback = nullptr;
    if (callback) callback();
}

long long LevelLoader::ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 *_stopwatch)
        .count();
}

void LevelLoader::ReportProgress(SceneEvent& aEvent, const std::string& aSceneName) {
    const float progress = (*_operation)->progress();
    if (!anvil::math::nearlyEqual(progress, _progress)) {
        _progress = progress;
        aEvent.invoke(aSceneName, _progress);
    }
    if (progress >= 0.9f) (*_operation)->setAllowSceneActivation(true);
}

void LevelLoader::AddToHistory(const std::string& aSceneName) {
    scenesHistory->push_back(aSceneName);
    if (scenesHistory->size() > kHistorySize) scenesHistory->erase(scenesHistory->begin());
}

anvil::Routine LevelLoader::LoadingRoutine(std::string aSceneName) {
    A::Verbose("Start loading `" + aSceneName + "` scene.", kSender);
    _stopwatch = std::chrono::steady_clock::now();
    _progress = 0;
    RunOnce(_beginLoadingCallback);
    EventBeginLoading.invoke(aSceneName, 0);

    ISceneOperations* operations = sceneOperations();
    if (!operations) {
        A::Error("No scene manager to load `" + aSceneName + "` with.", kSender);
        co_return;
    }
    operations->setBackgroundLoadingPriority(loadThreadPriority);
    _operation = operations->loadSceneAdditive(aSceneName);
    if (!*_operation) {  // refused by the engine (reported there)
        FailLoading(aSceneName);
        co_return;
    }
    (*_operation)->setAllowSceneActivation(false);
    while (!(*_operation)->isDone()) {
        if ((*_operation)->failed()) {  // broken content (reported by the engine, file and field)
            FailLoading(aSceneName);
            co_return;
        }
        ReportProgress(EventProcessLoading, aSceneName);
        co_await anvil::Wait::NextFrame();
    }
    co_await anvil::Wait::Seconds(delayAfterSceneLoading);

    _progress = 1;
    EventProcessLoading.invoke(aSceneName, 1);
    _currentScene = aSceneName;
    _hasScene = true;
    AddToHistory(aSceneName);
    A::Verbose("Scene `" + aSceneName + "` loaded in " + std::to_string(ElapsedMs()) + " ms.", kSender);
    EventFinishLoading.invoke(_currentScene, 1);
    RunOnce(_finishLoadingCallback);
}

void LevelLoader::FailLoading(const std::string& aSceneName) {
    // Waiting on would keep the player on the cover for good: the caller hears of it instead.
    A::Warning("Scene `" + aSceneName + "` could not be loaded.", kSender);
    _operation = nullptr;
    _finishLoadingCallback = nullptr;
    EventFailLoading.invoke(aSceneName, 0);
    RunOnce(_failLoadingCallback);
}

anvil::Routine LevelLoader::UnloadingRoutine(std::string aSceneName) {
    A::Verbose("Start unloading `" + aSceneName + "` scene.", kSender);
    _stopwatch = std::chrono::steady_clock::now();
    co_await anvil::Wait::Seconds(0.1f);

    _progress = 0;
    RunOnce(_beginUnloadingCallback);
    EventBeginUnloading.invoke(aSceneName, 0);

    ISceneOperations* operations = sceneOperations();
    if (!operations) {
        A::Error("No scene manager to unload `" + aSceneName + "` with.", kSender);
        co_return;
    }
    operations->setBackgroundLoadingPriority(loadThreadPriority);
    _operation = operations->unloadScene(aSceneName);
    if (!*_operation) {
        // Nothing by that name is loaded (reported by the engine): a load queued behind this
        // unload must not start at some later, unrelated unload.
        EventFinishUnloading.remove(this, &LevelLoader::NextSceneHandler);
        co_return;
    }
    (*_operation)->setAllowSceneActivation(false);
    while (!(*_operation)->isDone()) {
        ReportProgress(EventProcessUnloading, aSceneName);
        co_await anvil::Wait::NextFrame();
    }

    _progress = 1;
    EventProcessUnloading.invoke(aSceneName, 1);
    _hasScene = false;
    _currentScene->clear();
    A::Verbose("Scene `" + aSceneName + "` unloaded in " + std::to_string(ElapsedMs()) + "ms.", kSender);
    const std::string last = scenesHistory->empty() ? std::string() : scenesHistory->back();
    EventFinishUnloading.invoke(last, 1);
    RunOnce(_finishUnloadingCallback);
}

}  // namespace Korvel
