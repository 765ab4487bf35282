// TweenModule: the engine module that owns every tween and advances them once per frame in the
// tween slot (after frame hooks and waiting routines, before after-frame hooks). Tween records
// live in a pool and are reused, so running tweens allocate nothing per frame.
#pragma once

#include <cstddef>
#include <memory>

#include "engine/core/module.h"

namespace anvil {

class Engine;
namespace detail {
class TweenPool;
}

class TweenModule : public Module {
public:
    TweenModule();
    ~TweenModule() override;

    // The engine's module, added on first use.
    static TweenModule& of(Engine& engine);
    // The module of the current engine (Engine::current()).
    static TweenModule& current();

    // Tweens that are waiting, playing or paused (sequences count once, with their tweens).
    std::size_t activeCount() const;
    // Records in the pool, used or free (grows to the largest number alive at once).
    std::size_t capacity() const;
    // Kills every tween; with `complete` each first jumps to its end and calls onComplete.
    void killAll(bool complete = false);

    void onTweens(Engine& engine) override;
    void onShutdown(Engine&) override;

    const std::shared_ptr<detail::TweenPool>& pool() const { return pool_; }

private:
    std::shared_ptr<detail::TweenPool> pool_;
};

}  // namespace anvil
