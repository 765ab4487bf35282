// ParticleSystem: playback control, emission (rate, bursts, shapes) and the particles' simulation.
#include "engine/anim/particle_system.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/particle_world.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"

namespace anvil {

float FloatRange::sample() const {
    return min == max ? min : Random::range(min, max);
}

Color ColorRange::sample() const {
    return a == b ? a : Color::lerp(a, b, Random::value());
}

ParticleSystem::ParticleSystem(ParticleSettings settings) : settings_(std::move(settings)) {}

std::size_t ParticleSystem::capacity() const {
    const int wanted = settings_.maxParticles;
    if (wanted > kMaxParticlesPerSystem && !warnedCapacity_) {
        // A mistyped maximum must not reserve gigabytes: say so once and keep the bound.
        warnedCapacity_ = true;
        Log::warning("ParticleSystem" + (attached() ? " on '" + gameObject().path() + "'" : std::string()) +
                     ": maxParticles " + std::to_string(wanted) + " is above the limit of " +
                     std::to_string(kMaxParticlesPerSystem) + "; using the limit");
    }
    return std::size_t(std::clamp(wanted, 0, kMaxParticlesPerSystem));
}
template <class Fn>
void ParticleSystem::forSelfAndChildren(bool withChildren, Fn&& fn) {
    if (!withChildren || !attached()) {
        fn(*this);
        return;
    }
    // Every system on this object and below it, active or not.
    for (ParticleSystem* s : gameObject().getComponentsInChildren<ParticleSystem>(true)) fn(*s);
}

void ParticleSystem::play(bool withChildren) {
    forSelfAndChildren(withChildren, [](ParticleSystem& s) {
        if (s.state_ == State::Paused) {
            s.state_ = State::Playing;
            return;
        }
        // Still emitting: nothing to do. A one-shot that finished emitting but still shows its
        // last particles plays again (they live on), as a second hit expects a second burst.
        if (s.state_ == State::Playing && s.emitting_) return;
        s.state_ = State::Playing;
        s.emitting_ = true;
        s.stopActionDue_ = false;
        s.cycleStart_ = true;
        s.time_ = 0;
        s.delayLeft_ = std::max(0.0f, s.settings_.startDelay);
        s.emitAccumulator_ = 0;
        s.haveLastPosition_ = false;
        s.particles_->reserve(s.capacity());
    });
}

void ParticleSystem::stop(bool withChildren, ParticleStopBehavior behavior) {
    forSelfAndChildren(withChildren, [behavior](ParticleSystem& s) {
        // Stopping what was playing ends the effect: its stop action follows its last particle.
        if (s.state_ != State::Stopped) s.stopActionDue_ = true;
        s.state_ = State::Stopped;
        s.emitting_ = false;
        if (behavior == ParticleStopBehavior::StopEmittingAndClear) s.particles_->clear();
    });
}

void ParticleSystem::pause(bool withChildren) {
    forSelfAndChildren(withChildren, [](ParticleSystem& s) {
        if (s.state_ == State::Playing) s.state_ = State::Paused;
    });
}

void ParticleSystem::clear(bool withChildren) {
    forSelfAndChildren(withChildren, [](ParticleSystem& s) { s.particles_->clear(); });
}

Mat4 ParticleSystem::simulationToWorld() const {
    if (settings_.simulationSpace == ParticleSpace::World || !attached()) return Mat4(1.0f);
    return gameObject().transform().localToWorldMatrix();
}

void ParticleSystem::emit(int count) {
    emitMany(count);
}

void ParticleSystem::emitSpread(int count, float after, float span) {
    const std::size_t before = particles_->size();
    emitMany(count);
    // Born evenly over the emitting span rather than all at its end: no clumps at low frame rates.
    const std::size_t made = particles_->size() - before;
    for (std::size_t k = 0; k < made; ++k) {
        Particle& p = (*particles_)[before + k];
        float age = after + span * (float(made - k) - 0.5f) / float(made);
        if (age <= 0 || age >= p.lifetime) continue;
        p.age = age;
        p.position += (p.velocity - *emitterVelocity_) * age;
    }
}

void ParticleSystem::emitMany(int count) {
    if (count <= 0) return;
    Mat4 shapeToSim(1.0f), dirToSim(1.0f);
    if (settings_.simulationSpace == ParticleSpace::World && attached()) {
        const Transform& t = gameObject().transform();
        shapeToSim = t.localToWorldMatrix();
        dirToSim = glm::mat4_cast(t.rotation());
    }
    const std::size_t cap = capacity();
    for (int i = 0; i < count && particles_->size() < cap; ++i) emitOne(shapeToSim, dirToSim);
}

void ParticleSystem::emitOne(const Mat4& shapeToSim, const Mat4& dirToSim) {
    const ParticleShapeSettings& sh = settings_.shape;
    Vec3 pos(0.0f), dir(0, 0, 1);
    const float thickness = std::clamp(sh.radiusThickness, 0.0f, 1.0f);
    // Radius between the surface (thickness 0) and the whole volume (thickness 1).
    auto radial = [&](float power) {
        float inner = std::pow(1.0f - thickness, power);
        return sh.radius * std::pow(Random::range(inner, 1.0f), 1.0f / power);
    };
    switch (sh.shape) {
        case ParticleShape::Point:
            break;
        case ParticleShape::Sphere:
        case ParticleShape::Hemisphere: {
            dir = Random::onUnitSphere();
            if (sh.shape == ParticleShape::Hemisphere && dir.z < 0) dir.z = -dir.z;
            pos = dir * radial(3);
            break;
        }
        case ParticleShape::Cone: {
            // A point on the base disc; the farther out, the more the direction opens to the angle.
            float theta = Random::range(0.0f, 6.2831853f);
            float frac = radial(2) / std::max(sh.radius, 1e-6f);
            Vec2 around(std::cos(theta) * frac, std::sin(theta) * frac);
            float a = std::clamp(sh.angle, 0.0f, 90.0f) * math::kDeg2Rad;
            pos = Vec3(around * sh.radius, 0);
            dir = glm::normalize(Vec3(around * std::sin(a), std::cos(a)));
            break;
        }
        case ParticleShape::Box: {
            pos = Vec3(Random::range(-0.5f, 0.5f), Random::range(-0.5f, 0.5f), Random::range(-0.5f, 0.5f)) *
                  sh.boxSize;
            break;
        }
    }
    if (sh.randomDirection) dir = Random::onUnitSphere();

    Particle p;
    p.position = Vec3(shapeToSim * Vec4(pos, 1));
    p.velocity = Vec3(dirToSim * Vec4(dir, 0)) * settings_.startSpeed.sample();
    p.startColor = p.color = settings_.startColor.sample();
    p.startSize = p.size = settings_.startSize.sample();
    p.rotation = settings_.startRotation.sample();
    p.lifetime = std::max(1e-4f, settings_.startLifetime.sample());
    p.age = 0;
    if (settings_.sizeOverLifetime) p.size = p.startSize * settings_.sizeOverLifetimeCurve.evaluate(0);
    if (settings_.colorOverLifetime) {
        Color g = settings_.colorOverLifetimeGradient.evaluate(0);
        p.color = {p.startColor.r * g.r, p.startColor.g * g.g, p.startColor.b * g.b, p.startColor.a * g.a};
    }
    particles_->push_back(p);
}

void ParticleSystem::emitBursts(float from, float to, bool inclusiveFrom) {
    const long long cap = (long long)capacity();
    auto due = [&](float at) { return (at > from || (inclusiveFrom && at == from)) && at <= to; };
    for (const ParticleBurst& b : settings_.bursts) {
        if (b.count <= 0) continue;
        const long long cycles = std::max(1, b.cycles);
        if (b.interval <= 0) {  // every cycle at once
            if (due(b.time)) emitMany(int(std::min(cap, cycles * b.count)));
            continue;
        }
        // Only the cycles that fall into (from, to]: a huge cycle count costs nothing.
        long long firstCycle = std::max(0LL, (long long)std::floor((from - b.time) / b.interval));
        long long lastCycle = std::min(cycles - 1, (long long)std::floor((to - b.time) / b.interval));
        for (long long c = firstCycle; c <= lastCycle && particles_->size() < std::size_t(cap); ++c)
            if (due(b.time + float(c) * b.interval)) emitMany(b.count);
    }
}

void ParticleSystem::updateParticles(float dt) {
    const bool colorOverLife = settings_.colorOverLifetime;
    const bool sizeOverLife = settings_.sizeOverLifetime;
    Vec3 gravity(0, -9.81f * settings_.gravityModifier, 0);
    if (settings_.simulationSpace == ParticleSpace::Local && attached() && settings_.gravityModifier != 0)
        gravity = gameObject().transform().inverseTransformDirection(gravity);
    const Vec3 dv = gravity * dt;
    std::size_t n = particles_->size();
    for (std::size_t i = 0; i < n;) {
        Particle& p = (*particles_)[i];
        if (p.lifetime <= 0) {  // placed by code: stays as it was set
            ++i;
            continue;
        }
        p.age += dt;
        if (p.age >= p.lifetime) {
            p = (*particles_)[n - 1];  // order is not kept: drawing sorts as it needs
            --n;
            continue;
        }
        p.velocity += dv;
        p.position += p.velocity * dt;
        const float t = p.age / p.lifetime;
        if (colorOverLife) {
            Color g = settings_.colorOverLifetimeGradient.evaluate(t);
            p.color = {p.startColor.r * g.r, p.startColor.g * g.g, p.startColor.b * g.b,
                       p.startColor.a * g.a};
        }
        if (sizeOverLife) p.size = p.startSize * settings_.sizeOverLifetimeCurve.evaluate(t);
        ++i;
    }
    particles_->resize(n);
}

void ParticleSystem::simulate(float dt) {
    if (state_ == State::Paused || dt < 0) return;
    const std::size_t cap = capacity();
    if (particles_->size() > cap) particles_->resize(cap);
    if (particles_->capacity() < cap) particles_->reserve(cap);

    updateParticles(dt);

    // A moving emitter leaves world-space particles along its path, not in clumps per frame.
    emitterVelocity_ = Vec3(0.0f);
    if (settings_.simulationSpace == ParticleSpace::World && attached()) {
        Vec3 now = gameObject().transform().position();
        if (haveLastPosition_ && dt > 0) emitterVelocity_ = (now - *lastEmitterPosition_) / dt;
        lastEmitterPosition_ = now;
        haveLastPosition_ = true;
    }

    if (state_ == State::Playing && emitting_) {
        float emitDt = dt;
        if (delayLeft_ > 0) {
            *delayLeft_ -= dt;
            emitDt = delayLeft_ > 0 ? 0 : -delayLeft_;
            if (delayLeft_ > 0) return;
            delayLeft_ = 0;
        }
        const float duration = std::max(1e-3f, settings_.duration);
        float remaining = emitDt;
        // A long frame may cross several cycles of a looping system; each cycle emits its share.
        for (int guard = 0; guard < 64 && emitting_; ++guard) {
            float step = std::min(remaining, duration - time_);
            float from = time_;
            *time_ += step;
            // More than the maximum in one go could never be kept.
            emitAccumulator_ = std::min(emitAccumulator_ + settings_.rateOverTime * step, float(cap) + 1);
            // The small allowance keeps frame times that add up to a whole second (1/144 s,
            // summed in floats) from coming out one particle short.
            if (emitAccumulator_ >= 1 - 1e-4f) {
                int whole = int(emitAccumulator_ + 1e-4f);
                *emitAccumulator_ -= float(whole);
                emitSpread(whole, remaining - step, step);
            }
            emitBursts(from, time_, cycleStart_);
            cycleStart_ = false;
            remaining -= step;
            if (time_ >= duration) {
                if (settings_.looping) {
                    time_ = 0;
                    cycleStart_ = true;
                } else {
                    time_ = duration;
                    emitting_ = false;
                }
            }
            if (remaining <= 0) break;
        }
    }
    finishIfDone();
}

void ParticleSystem::finishIfDone() {
    if (!particles_->empty()) return;
    if (state_ == State::Playing && !emitting_) {
        state_ = State::Stopped;  // a one-shot ran its course
    } else if (state_ != State::Stopped || !stopActionDue_) {
        return;
    }
    stopActionDue_ = false;
    if (!attached() || !inWorld()) return;
    switch (settings_.stopAction) {
        case ParticleStopAction::None:
            break;
        case ParticleStopAction::Disable:
            gameObject().setActive(false);
            break;
        case ParticleStopAction::Destroy:
            engine().destroy(gameObject());
            break;
    }
}

void ParticleSystem::setParticles(std::span<const Particle> particles) {
    const std::size_t cap = capacity();
    const std::size_t n = std::min(cap, particles.size());
    particles_->assign(particles.begin(), particles.begin() + long(n));
}

void ParticleSystem::onEnable() {
    haveLastPosition_ = false;  // it may have been moved while disabled: no streak to there
    ParticleWorld::of(engine()).add(*this);
    if (settings_.playOnAwake) play(false);
}

void ParticleSystem::onDisable() {
    if (world_) world_->remove(*this);
}

// ---- world ----------------------------------------------------------------------------------------

ParticleWorld& ParticleWorld::of(Engine& engine) {
    return engine.getOrAddModule<ParticleWorld>();
}

std::size_t ParticleWorld::liveParticleCount() const {
    std::size_t n = 0;
    for (const ParticleSystem* s : systems_) n += s->particleCount();
    return n;
}

void ParticleWorld::add(ParticleSystem& s) {
    if (s.world_ == this) return;
    if (s.world_) s.world_->remove(s);
    s.world_ = this;
    s.worldIndex_ = systems_.size();
    systems_.push_back(&s);
}

void ParticleWorld::remove(ParticleSystem& s) {
    if (s.world_ != this) return;
    std::size_t i = s.worldIndex_;
    systems_[i] = systems_.back();
    systems_[i]->worldIndex_ = i;
    systems_.pop_back();
    s.world_ = nullptr;
}

void ParticleWorld::onTweens(Engine& engine) {
    const float dt = engine.time().deltaTime();
    work_.assign(systems_.begin(), systems_.end());
    // Still listed (not disabled by an earlier one), and not in a scene still being activated.
    for (ParticleSystem* s : work_)
        if (s->world_ == this && !engine.held(s->gameObject())) s->simulate(dt);
}

void ParticleWorld::onShutdown(Engine&) {
    for (ParticleSystem* s : systems_) s->world_ = nullptr;
    systems_.clear();
    work_.clear();
}

}  // namespace anvil
