// ParticleSystem: emits, moves and ages particles on its object. Simulated once per frame by the
// ParticleWorld module (in the tween slot: after frame hooks and routines, on scaled time);
// storage is reserved up to the maximum count, so a running system allocates nothing per frame.
//
// play() starts emitting at the rate and bursts for `duration` seconds (again and again when
// looping; after `startDelay`). stop() ends playback at once: isPlaying() turns false, emission
// stops, and live particles either finish their lives or are cleared; once the last one is gone
// the stop action applies (looping systems included). A non-looping system that reached its
// duration keeps isPlaying() true until its last particle is gone, then applies its stop action.
// Code may place particles itself (a beam drawn as a row of particles): setParticles() writes
// position, size and colour directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/anim/particle_settings.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/transient.h"

namespace anvil {

class ParticleWorld;

struct Particle {
    Vec3 position{0.0f};  // in the simulation space
    Vec3 velocity{0.0f};
    Color color = Color::white();  // current
    Color startColor = Color::white();
    float size = 1;  // current edge length of the billboard
    float startSize = 1;
    float rotation = 0;  // degrees around the view axis
    float lifetime = 1;  // total seconds; 0: lives until replaced or cleared
    float age = 0;       // seconds lived
};

enum class ParticleStopBehavior { StopEmitting, StopEmittingAndClear };

class ParticleSystem : public Component {
    ANVIL_COMPONENT(ParticleSystem)
public:
    // The most particles one system keeps, whatever `maxParticles` says (a larger value is
    // logged once and bounded, so a content typo cannot reserve gigabytes).
    static constexpr int kMaxParticlesPerSystem = 100000;

    ParticleSystem() = default;
    explicit ParticleSystem(ParticleSettings settings);
    // Copies the settings, not the particles or the playback state.
    ParticleSystem(const ParticleSystem&) = default;

    static void reflect(TypeBuilder<ParticleSystem>& t) { t.field("settings", &ParticleSystem::settings_); }

    const ParticleSettings& settings() const { return settings_; }
    // Edits take effect from the next simulated frame; a lower maximum drops the extras.
    ParticleSettings& settings() { return settings_; }
    void setSettings(const ParticleSettings& s) { settings_ = s; }

    // Starts playback (from the beginning when stopped or when a one-shot has finished emitting,
    // resuming when paused; a system still emitting goes on); `withChildren` also plays the
    // systems on objects below this one.
    void play(bool withChildren = true);
    void stop(bool withChildren = true, ParticleStopBehavior behavior = ParticleStopBehavior::StopEmitting);
    void pause(bool withChildren = true);
    // Removes every particle (playback state unchanged).
    void clear(bool withChildren = true);
    bool isPlaying() const { return state_ == State::Playing; }
    bool isPaused() const { return state_ == State::Paused; }
    bool isStopped() const { return state_ == State::Stopped; }
    bool isEmitting() const { return state_ == State::Playing && emitting_; }
    // Playing, or particles still alive.
    bool isAlive() const { return state_ == State::Playing || !particles_->empty(); }

    // Emits `count` particles now, from the shape, whatever the playback state.
    void emit(int count);
    // Advances the system by dt seconds (the ParticleWorld calls this each frame).
    void simulate(float dt);
    // Seconds into the current cycle of playback.
    float time() const { return time_; }

    std::size_t particleCount() const { return particles_->size(); }
    // The maximum count in effect: `maxParticles` within 0..kMaxParticlesPerSystem.
    std::size_t capacity() const;
    std::span<const Particle> particles() const { return *particles_; }
    std::span<Particle> particles() { return *particles_; }
    // Replaces the particles (clipped to the maximum count). Particles given a zero lifetime
    // live until replaced or cleared.
    void setParticles(std::span<const Particle> particles);

    // Simulation space to world: the object's matrix for local space, identity for world space.
    Mat4 simulationToWorld() const;

protected:
    void onEnable() override;
    void onDisable() override;

private:
    friend class ParticleWorld;
    enum class State { Stopped, Playing, Paused };
    void emitOne(const Mat4& shapeToSim, const Mat4& dirToSim);
    void emitBursts(float from, float to, bool inclusiveFrom);
    void emitMany(int count);
    // Emits `count` particles as if born evenly over `span` seconds ending `after` seconds ago.
    void emitSpread(int count, float after, float span);
    void updateParticles(float dt);
    void finishIfDone();
    template <class Fn>
    void forSelfAndChildren(bool withChildren, Fn&& fn);

    ParticleSettings settings_;
    // Run-time: a copy starts stopped, with no particles.
    Transient<std::vector<Particle>> particles_;
    Transient<State> state_;  // Stopped
    Transient<bool> emitting_;
    Transient<bool, true> cycleStart_;  // bursts at time 0 of the cycle are still due
    Transient<bool> stopActionDue_;     // stopped while playing: the stop action follows the last particle
    mutable Transient<bool> warnedCapacity_;
    Transient<float> time_;  // seconds into the cycle
    Transient<float> delayLeft_;
    Transient<float> emitAccumulator_;
    Transient<Vec3> emitterVelocity_;  // world space: how fast the emitter moved this frame
    Transient<Vec3> lastEmitterPosition_;
    Transient<bool> haveLastPosition_;
    Transient<ParticleWorld*> world_;
    Transient<std::size_t> worldIndex_;
};

}  // namespace anvil
