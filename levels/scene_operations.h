// The scene-management operations the level loader needs: additive asynchronous load and unload
// by name, progress, the activation hold, the background-loading priority and the active scene.
// The game uses the engine's scene manager (makeEngineSceneOperations); tests drive a fake.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/content/scene_manager.h"

namespace anvil {
class Engine;
}

namespace Korvel {

// Background-loading priority of the engine's loader thread.
using ThreadPriority = anvil::ThreadPriority;

class ISceneOperation {
public:
    virtual ~ISceneOperation() = default;
    virtual float progress() const = 0;  // 0 to 1
    virtual bool isDone() const = 0;
    // A load that failed (its content is broken) never becomes done; this says it is over.
    virtual bool failed() const { return false; }
    virtual void setAllowSceneActivation(bool aAllow) = 0;
};

class ISceneOperations {
public:
    virtual ~ISceneOperations() = default;
    // Null when the engine refuses the request (an unknown scene); the reason has been logged.
    virtual std::shared_ptr<ISceneOperation> loadSceneAdditive(const std::string& aSceneName) = 0;
    virtual std::shared_ptr<ISceneOperation> unloadScene(const std::string& aSceneName) = 0;
    virtual void setBackgroundLoadingPriority(ThreadPriority aPriority) = 0;
    // False when no loaded scene has that name.
    virtual bool setActiveScene(const std::string& aSceneName) = 0;
    // Scenes that will be asked for soon: the engine builds them ahead, off the frame.
    virtual void prepareScenes(const std::vector<std::string>& /*aSceneNames*/) {}
};

// Operations backed by the engine's scene manager module (added to the engine when missing).
std::shared_ptr<ISceneOperations> makeEngineSceneOperations(anvil::Engine& aEngine);

}  // namespace Korvel
