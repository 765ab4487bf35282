// ParticleSettings: everything that configures a particle system, as one copyable value so that
// effect templates and data assets can carry it. Start values are a constant or a random range.
#pragma once

#include <vector>

#include "engine/anim/gradient.h"
#include "engine/content/reflect.h"
#include "engine/core/curve.h"
#include "engine/core/math.h"

namespace anvil {

// A constant (min == max) or a value drawn uniformly from [min, max] per particle.
struct FloatRange {
    float min = 0, max = 0;
    constexpr FloatRange() = default;
    constexpr FloatRange(float v) : min(v), max(v) {}
    constexpr FloatRange(float lo, float hi) : min(lo), max(hi) {}
    float sample() const;
    bool operator==(const FloatRange&) const = default;
    static void reflect(TypeBuilder<FloatRange>& t) {
        t.field("min", &FloatRange::min);
        t.field("max", &FloatRange::max);
    }
};

// A constant colour (a == b) or a random blend between two colours per particle.
struct ColorRange {
    Color a = Color::white(), b = Color::white();
    constexpr ColorRange() = default;
    constexpr ColorRange(Color c) : a(c), b(c) {}
    constexpr ColorRange(Color lo, Color hi) : a(lo), b(hi) {}
    Color sample() const;
    bool operator==(const ColorRange&) const = default;
    static void reflect(TypeBuilder<ColorRange>& t) {
        t.field("a", &ColorRange::a);
        t.field("b", &ColorRange::b);
    }
};

// `count` particles at `time` seconds into each cycle of the system, repeated `cycles` times
// `interval` seconds apart.
struct ParticleBurst {
    float time = 0;
    int count = 10;
    int cycles = 1;
    float interval = 0.01f;
    bool operator==(const ParticleBurst&) const = default;
    static void reflect(TypeBuilder<ParticleBurst>& t) {
        t.field("time", &ParticleBurst::time);
        t.field("count", &ParticleBurst::count);
        t.field("cycles", &ParticleBurst::cycles);
        t.limit("count", 0, 100000);  // no more than a system holds
        t.limit("cycles", 0, 10000);
        t.field("interval", &ParticleBurst::interval);
    }
};

enum class ParticleShape { Point, Sphere, Hemisphere, Cone, Box };
enum class ParticleSpace { Local, World };
// What happens to the object when playback has ended (a one-shot ran its course, or stop() was
// called) and the last particle is gone.
enum class ParticleStopAction { None, Disable, Destroy };

inline const EnumInfo& reflectEnum(ParticleShape) {
    return enumNames<ParticleShape>("ParticleShape", {{"Point", ParticleShape::Point},
                                                      {"Sphere", ParticleShape::Sphere},
                                                      {"Hemisphere", ParticleShape::Hemisphere},
                                                      {"Cone", ParticleShape::Cone},
                                                      {"Box", ParticleShape::Box}});
}
inline const EnumInfo& reflectEnum(ParticleSpace) {
    return enumNames<ParticleSpace>("ParticleSpace",
                                    {{"Local", ParticleSpace::Local}, {"World", ParticleSpace::World}});
}
inline const EnumInfo& reflectEnum(ParticleStopAction) {
    return enumNames<ParticleStopAction>("ParticleStopAction", {{"None", ParticleStopAction::None},
                                                                {"Disable", ParticleStopAction::Disable},
                                                                {"Destroy", ParticleStopAction::Destroy}});
}

struct ParticleShapeSettings {
    ParticleShape shape = ParticleShape::Cone;
    float radius = 1;           // sphere, hemisphere, cone base
    float radiusThickness = 1;  // 0: emit from the surface only, 1: the whole volume
    float angle = 25;           // cone half-angle in degrees, opening along +Z
    Vec3 boxSize{1.0f};
    bool randomDirection = false;  // ignore the shape's direction, fly anywhere
    bool operator==(const ParticleShapeSettings&) const = default;
    static void reflect(TypeBuilder<ParticleShapeSettings>& t) {
        t.field("shape", &ParticleShapeSettings::shape);
        t.field("radius", &ParticleShapeSettings::radius);
        t.field("radiusThickness", &ParticleShapeSettings::radiusThickness);
        t.field("angle", &ParticleShapeSettings::angle);
        t.field("boxSize", &ParticleShapeSettings::boxSize);
        t.field("randomDirection", &ParticleShapeSettings::randomDirection);
    }
};

struct ParticleSettings {
    float duration = 5;
    bool looping = true;
    float startDelay = 0;
    bool playOnAwake = true;
    int maxParticles = 1000;
    ParticleSpace simulationSpace = ParticleSpace::Local;
    ParticleStopAction stopAction = ParticleStopAction::None;

    FloatRange startLifetime{5};
    FloatRange startSpeed{5};
    FloatRange startSize{1};
    FloatRange startRotation{0};  // degrees around the view axis
    ColorRange startColor{};
    float gravityModifier = 0;  // times (0, -9.81, 0)

    float rateOverTime = 10;  // particles per second while emitting
    std::vector<ParticleBurst> bursts;
    ParticleShapeSettings shape;

    bool colorOverLifetime = false;
    Gradient colorOverLifetimeGradient;  // multiplies the start colour over the normalised age
    bool sizeOverLifetime = false;
    AnimationCurve sizeOverLifetimeCurve;  // multiplies the start size over the normalised age

    bool operator==(const ParticleSettings&) const = default;

    static void reflect(TypeBuilder<ParticleSettings>& t) {
        t.field("duration", &ParticleSettings::duration);
        t.field("looping", &ParticleSettings::looping);
        t.field("startDelay", &ParticleSettings::startDelay);
        t.field("playOnAwake", &ParticleSettings::playOnAwake);
        t.field("maxParticles", &ParticleSettings::maxParticles);
        t.limit("maxParticles", 0, 100000);  // ParticleSystem::kMaxParticlesPerSystem
        t.field("simulationSpace", &ParticleSettings::simulationSpace);
        t.field("stopAction", &ParticleSettings::stopAction);
        t.field("startLifetime", &ParticleSettings::startLifetime);
        t.field("startSpeed", &ParticleSettings::startSpeed);
        t.field("startSize", &ParticleSettings::startSize);
        t.field("startRotation", &ParticleSettings::startRotation);
        t.field("startColor", &ParticleSettings::startColor);
        t.field("gravityModifier", &ParticleSettings::gravityModifier);
        t.field("rateOverTime", &ParticleSettings::rateOverTime);
        t.field("bursts", &ParticleSettings::bursts);
        t.field("shape", &ParticleSettings::shape);
        t.field("colorOverLifetime", &ParticleSettings::colorOverLifetime);
        t.field("colorOverLifetimeGradient", &ParticleSettings::colorOverLifetimeGradient);
        t.field("sizeOverLifetime", &ParticleSettings::sizeOverLifetime);
        t.field("sizeOverLifetimeCurve", &ParticleSettings::sizeOverLifetimeCurve);
    }
};

}  // namespace anvil
