// ParticleWorld: the engine module that lists enabled particle systems and simulates them once per
// frame in the tween slot (after frame hooks and routines, before after-frame hooks), on scaled time.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/core/module.h"

namespace anvil {

class Engine;
class ParticleSystem;

class ParticleWorld : public Module {
public:
    // The engine's module (added on first use).
    static ParticleWorld& of(Engine& engine);

    const std::vector<ParticleSystem*>& systems() const { return systems_; }
    std::size_t liveParticleCount() const;

    void add(ParticleSystem& s);
    void remove(ParticleSystem& s);

    void onTweens(Engine& engine) override;
    void onShutdown(Engine&) override;

private:
    std::vector<ParticleSystem*> systems_;
    std::vector<ParticleSystem*> work_;  // the walk copy, so systems may enable or disable others
};

}  // namespace anvil
