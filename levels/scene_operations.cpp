// The level loader's scene operations over the engine's scene manager.
#include "levels/scene_operations.h"

#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"

namespace Korvel {

namespace {

class EngineSceneOperation : public ISceneOperation {
public:
    explicit EngineSceneOperation(std::shared_ptr<anvil::SceneOperation> op) : op_(std::move(op)) {}
    float progress() const override { return op_->progress(); }
    bool isDone() const override { return op_->isDone(); }
    // The failure itself (file, object, field) is in the log already.
    bool failed() const override { return op_->failed(); }
    void setAllowSceneActivation(bool aAllow) override { op_->setAllowSceneActivation(aAllow); }

private:
    std::shared_ptr<anvil::SceneOperation> op_;
};

class EngineSceneOperations : public ISceneOperations {
public:
    explicit EngineSceneOperations(anvil::Engine& engine) : engine_(engine) {}
    std::shared_ptr<ISceneOperation> loadSceneAdditive(const std::string& aSceneName) override {
        return wrap(manager().loadSceneAsync(aSceneName));
    }
    std::shared_ptr<ISceneOperation> unloadScene(const std::string& aSceneName) override {
        return wrap(manager().unloadSceneAsync(aSceneName));
    }
    void setBackgroundLoadingPriority(ThreadPriority aPriority) override {
        manager().setBackgroundLoadingPriority(aPriority);
    }
    bool setActiveScene(const std::string& aSceneName) override {
        return manager().setActiveScene(aSceneName);
    }
    void prepareScenes(const std::vector<std::string>& aSceneNames) override {
        manager().prepareScenes(aSceneNames);
    }

private:
    anvil::SceneManager& manager() { return engine_.getOrAddModule<anvil::SceneManager>(); }
    static std::shared_ptr<ISceneOperation> wrap(std::shared_ptr<anvil::SceneOperation> op) {
        if (!op) return nullptr;
        return std::make_shared<EngineSceneOperation>(std::move(op));
    }
    anvil::Engine& engine_;
};

}  // namespace

std::shared_ptr<ISceneOperations> makeEngineSceneOperations(anvil::Engine& aEngine) {
    return std::make_shared<EngineSceneOperations>(aEngine);
}

}  // namespace Korvel
