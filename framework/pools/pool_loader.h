// Pool preloading: fills the object pools from HivePoolPreset assets a few descriptions per
// frame, so that the frame rate does not stall. HivePoolLoader is a component (configured with
// its presets, optionally loading when it first becomes active) that works in a waiting routine;
// HivePoolLoaderSystem is an engine system that does the same work in its Execute().
// Both report progress after each step as the share of descriptions done.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "framework/core/systems.h"
#include "framework/pools/pool_preset.h"

namespace Hivekit::Pools {

// The position in the presets and the step that both preloaders share.
class HivePoolLoadProgress {
public:
    void Begin(const std::vector<const HivePoolPreset*>& aPresets, int aCountPerStep);
    // Creates up to countPerStep pools; returns the share done (1 when there was nothing).
    float Step();
    bool Done() const { return _current >= _count; }
    int Current() const { return _current; }
    int Count() const { return _count; }

private:
    std::vector<const HivePoolPreset*> _presets;
    int _countPerStep = 5;
    int _currentPoolIndex = 0;
    int _currentItemIndex = 0;
    int _current = 0;
    int _count = 0;
};

class HivePoolLoader : public anvil::Component {
    ANVIL_COMPONENT(HivePoolLoader)
public:
    HivePoolLoader() = default;
    HivePoolLoader(const HivePoolLoader& aOther)
        : anvil::Component(aOther),
          pools(aOther.pools),
          countPerStep(aOther.countPerStep),
          loadOnStart(aOther.loadOnStart) {}

    static void reflect(anvil::TypeBuilder<HivePoolLoader>& t) {
        t.field("pools", &HivePoolLoader::pools)
            .field("countPerStep", &HivePoolLoader::countPerStep)
            .limit("countPerStep", 1, 10000)
            .field("loadOnStart", &HivePoolLoader::loadOnStart);
    }

    anvil::Event<HivePoolLoader&> EventStart;
    anvil::Event<HivePoolLoader&> EventComplete;
    anvil::Event<HivePoolLoader&, float> EventProcess;

    std::vector<anvil::AssetRef<HivePoolPreset>> pools;
    std::int32_t countPerStep = 5;
    bool loadOnStart = false;

    HivePoolLoader& StartLoading();
    HivePoolLoader& OnStart(std::function<void(HivePoolLoader&)> aCallback);
    HivePoolLoader& OnComplete(std::function<void(HivePoolLoader&)> aCallback);
    bool IsStarted() const { return _isStarted; }

protected:
    void onStart() override;

private:
    anvil::Routine Loading();

    HivePoolLoadProgress _progress;
    bool _isStarted = false;
    std::function<void(HivePoolLoader&)> _startCallback;
    std::function<void(HivePoolLoader&)> _completeCallback;
};

class HivePoolLoaderSystem : public Core::ISystem, public Core::IExecuteSystem {
public:
    anvil::Event<HivePoolLoaderSystem&> EventStart;
    anvil::Event<HivePoolLoaderSystem&> EventComplete;
    anvil::Event<HivePoolLoaderSystem&, float> EventProcess;

    std::vector<std::shared_ptr<HivePoolPreset>> pools;
    std::int32_t countPerStep = 5;

    HivePoolLoaderSystem& StartLoading();
    HivePoolLoaderSystem& OnStart(std::function<void(HivePoolLoaderSystem&)> aCallback);
    HivePoolLoaderSystem& OnComplete(std::function<void(HivePoolLoaderSystem&)> aCallback);
    // Loads a preset from the resources by path and appends it (a missing one is reported).
    HivePoolLoaderSystem& AddPreset(std::string_view aFileName);
    HivePoolLoaderSystem& AddPreset(std::shared_ptr<HivePoolPreset> aPreset);
    bool IsStarted() const { return _isStarted; }

    void AddedToEngine() override {}
    void RemovedFromEngine() override {}
    // One loading step while started.
    void Execute() override;

private:
    HivePoolLoadProgress _progress;
    bool _isStarted = false;
    std::function<void(HivePoolLoaderSystem&)> _startCallback;
    std::function<void(HivePoolLoaderSystem&)> _completeCallback;
};

}  // namespace Hivekit::Pools
