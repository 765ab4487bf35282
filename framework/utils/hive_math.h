// Small pure helpers for interpolation, comparison, angles and random numbers used by the game's
// screens, overlays and flow. The random ones read the engine's one random source.
#pragma once

#include "engine/core/math.h"

namespace Hivekit::Utils {

class HiveMath {
public:
    // |aA - aB| <= aDiff (the bound is inclusive).
    static bool Equal(float aA, float aB, float aDiff);
    // Not clamped.
    static float Lerp(float aLower, float aUpper, float aValue);
    static anvil::Vec2 Lerp(anvil::Vec2 aLower, anvil::Vec2 aUpper, float aCoef);
    // Maps aValue from [aLower1, aUpper1] onto [aLower2, aUpper2], not clamped.
    static float Remap(float aValue, float aLower1, float aUpper1, float aLower2, float aUpper2);
    static float Distance(anvil::Vec2 aA, anvil::Vec2 aB);
    static float Distance(anvil::Vec2 aA);
};

class HiveAngle {
public:
    // Direction from aA to aB in radians, (-pi, pi].
    static float BetweenRad(anvil::Vec2 aA, anvil::Vec2 aB);
    static float BetweenRad(anvil::Vec2 aPoint);
    // Direction of aPoint in degrees, (-180, 180].
    static float BetweenDeg(anvil::Vec2 aPoint);
};

class HiveRandom {
public:
    // Both ends can occur (each about half as often as an inner value); halves round to even.
    static int Range(int aLower, int aUpper);
    static float Range(float aLower, float aUpper);
    // A range given as a vector: x is the lower end, y the upper.
    static float Range(anvil::Vec2 aValue);

    // The same, for a given uniform value u in [0, 1] (what the engine's source would return).
    static int RangeAt(int aLower, int aUpper, float u);
};

}  // namespace Hivekit::Utils
