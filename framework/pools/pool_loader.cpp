// Pool preloading across frames, with progress.
#include "framework/pools/pool_loader.h"

#include <algorithm>
#include <string>

#include "engine/content/resources.h"
#include "engine/core/engine.h"
#include "framework/log/a.h"
#include "framework/pools/pool.h"

namespace Hivekit::Pools {

namespace {
int CheckedCountPerStep(int aCount, std::string_view aOwner) {
    if (aCount > 0) return aCount;
    // Zero or less would never finish: load one description per step instead.
    A::Error("countPerStep must be at least 1 (is " + std::to_string(aCount) + "); loading one per step.",
             aOwner);
    return 1;
}

void MakePoolsParent() {
    anvil::GameObject& parent = anvil::Engine::current().createObject("Pools");
    HivePool::SetParent(&parent.transform());
}

template <class Fn>
void RunOnce(Fn& aCallback, auto& aSelf) {
    if (auto done = std::move(aCallback)) {
        aCallback = nullptr;
        done(aSelf);
    }
}
}  // namespace

void HivePoolLoadProgress::Begin(const std::vector<const HivePoolPreset*>& aPresets, int aCountPerStep) {
    _presets = aPresets;
    _countPerStep = aCountPerStep;
    _currentPoolIndex = 0;
    _currentItemIndex = 0;
    _current = 0;
    _count = 0;
    for (auto* p : _presets)
        if (p) _count += int(p->items.size());
}

float HivePoolLoadProgress::Step() {
    int n = std::min(_countPerStep, _count - _current);
    for (int k = 0; k < n; ++k) {
        // Move on past exhausted (or empty, or missing) presets.
        while (std::size_t(_currentPoolIndex) < _presets.size() &&
               (!_presets[std::size_t(_currentPoolIndex)] ||
                _currentItemIndex >= int(_presets[std::size_t(_currentPoolIndex)]->items.size()))) {
            ++_currentPoolIndex;
            _currentItemIndex = 0;
        }
        if (std::size_t(_currentPoolIndex) >= _presets.size()) {  // a preset shrank meanwhile
            _current = _count;
            break;
        }
        HivePool::Add(_presets[std::size_t(_currentPoolIndex)]->items[std::size_t(_currentItemIndex)]);
        ++_currentItemIndex;
        ++_current;
    }
    return _count > 0 ? float(_current) / float(_count) : 1.0f;
}

// ---------------------------------------------------------------------------------------------
// HivePoolLoader

HivePoolLoader& HivePoolLoader::OnStart(std::function<void(HivePoolLoader&)> aCallback) {
    _startCallback = std::move(aCallback);
    return *this;
}

HivePoolLoader& HivePoolLoader::OnComplete(std::function<void(HivePoolLoader&)> aCallback) {
    _completeCallback = std::move(aCallback);
    return *this;
}

void HivePoolLoader::onStart() {
    if (loadOnStart) StartLoading();
}

HivePoolLoader& HivePoolLoader::StartLoading() {
    if (_isStarted) return *this;
    A::Assert(pools.empty(), "Nothing for pooling!");
    MakePoolsParent();
    std::vector<const HivePoolPreset*> presets;
    for (auto& p : pools) presets.push_back(p.get());
    _progress.Begin(presets, CheckedCountPerStep(countPerStep, "HivePoolLoader"));
    startRoutine(Loading());
    _isStarted = true;
    return *this;
}

anvil::Routine HivePoolLoader::Loading() {
    co_await anvil::Wait::NextFrame();
    EventStart.invoke(*this);
    RunOnce(_startCallback, *this);
    for (;;) {
        float share = _progress.Step();
        EventProcess.invoke(*this, share);
        if (_progress.Done()) break;
        co_await anvil::Wait::NextFrame();
    }
    EventComplete.invoke(*this);
    RunOnce(_completeCallback, *this);
    _isStarted = false;
}

// ---------------------------------------------------------------------------------------------
// HivePoolLoaderSystem

HivePoolLoaderSystem& HivePoolLoaderSystem::OnStart(std::function<void(HivePoolLoaderSystem&)> aCallback) {
    _startCallback = std::move(aCallback);
    return *this;
}

HivePoolLoaderSystem& HivePoolLoaderSystem::OnComplete(std::function<void(HivePoolLoaderSystem&)> aCallback) {
    _completeCallback = std::move(aCallback);
    return *this;
}

HivePoolLoaderSystem& HivePoolLoaderSystem::AddPreset(std::string_view aFileName) {
    auto preset = anvil::Resources::loadData<HivePoolPreset>(aFileName);
    A::Assert(!preset, "Can't load `" + std::string(aFileName) + "` pool asset!");
    pools.push_back(std::move(preset));  // kept even when missing; loading skips it
    return *this;
}

HivePoolLoaderSystem& HivePoolLoaderSystem::AddPreset(std::shared_ptr<HivePoolPreset> aPreset) {
    pools.push_back(std::move(aPreset));
    return *this;
}

HivePoolLoaderSystem& HivePoolLoaderSystem::StartLoading() {
    if (_isStarted) {
        A::Editor::Warning("Already started!");
        return *this;
    }
    A::Assert(pools.empty(), "Nothig for loading!");
    MakePoolsParent();
    std::vector<const HivePoolPreset*> presets;
    for (auto& p : pools) presets.push_back(p.get());
    _progress.Begin(presets, CheckedCountPerStep(countPerStep, "HivePoolLoaderSystem"));
    EventStart.invoke(*this);
    RunOnce(_startCallback, *this);
    _isStarted = true;
    return *this;
}

void HivePoolLoaderSystem::Execute() {
    if (!_isStarted) return;
    float share = _progress.Step();
    EventProcess.invoke(*this, share);
    if (!_progress.Done()) return;
    _isStarted = false;
    EventComplete.invoke(*this);
    RunOnce(_completeCallback, *this);
}

}  // namespace Hivekit::Pools
