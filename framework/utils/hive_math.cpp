// The game's small math and random helpers.
#include "framework/utils/hive_math.h"

#include <cmath>

#include "engine/core/random.h"

namespace Hivekit::Utils {

// A NaN in either value compares as not equal.
bool HiveMath::Equal(float aA, float aB, float aDiff) {
    return std::fabs(aA - aB) <= aDiff;
}

// Gives aLower at 0 and aUpper at 1, and extrapolates beyond: Lerp(10, 20, 1.5) is -5 + 30 = 25.
float HiveMath::Lerp(float aLower, float aUpper, float aValue) {
    return (1 - aValue) * aLower + aUpper * aValue;
}

anvil::Vec2 HiveMath::Lerp(anvil::Vec2 aLower, anvil::Vec2 aUpper, float aCoef) {
    return {Lerp(aLower.x, aUpper.x, aCoef), Lerp(aLower.y, aUpper.y, aCoef)};
}

// Finds the position t in the first range and applies it to the second: Remap(5, 0, 10, 100, 200)
// has t = 0.5 and gives 150. aLower1 and aUpper1 must differ, since their difference is the
// divisor.
float HiveMath::Remap(float aValue, float aLower1, float aUpper1, float aLower2, float aUpper2) {
    float t = (aValue - aLower1) / (aUpper1 - aLower1);
    return (1 - t) * aLower2 + t * aUpper2;
}

float HiveMath::Distance(anvil::Vec2 aA, anvil::Vec2 aB) {
    float dx = aB.x - aA.x;
    float dy = aB.y - aA.y;
    return std::sqrt(dy * dy + dx * dx);
}

float HiveMath::Distance(anvil::Vec2 aA) {
    return std::sqrt(aA.x * aA.x + aA.y * aA.y);
}

// atan2 uses the signs of both differences to pick the quadrant and needs no division by x; equal
// points give 0.
float HiveAngle::BetweenRad(anvil::Vec2 aA, anvil::Vec2 aB) {
    return std::atan2(aB.y - aA.y, aB.x - aA.x);
}

float HiveAngle::BetweenRad(anvil::Vec2 aPoint) {
    return std::atan2(aPoint.y, aPoint.x);
}

// The factor is 180/pi, so the point (0, 1) gives about 90.
float HiveAngle::BetweenDeg(anvil::Vec2 aPoint) {
    return std::atan2(aPoint.y, aPoint.x) * 57.295776f;
}

// For 0 to 3, u below 1/6 rounds to 0 and u from 1/6 to 1/2 rounds to 1, hence the rarer ends. At
// u = 0.5 the value 1.5 rounds to 2, while for 0 to 1 the value 0.5 rounds to 0.
int HiveRandom::RangeAt(int aLower, int aUpper, float u) {
    float v = float(aLower) + u * float(aUpper - aLower);
    return int(std::nearbyint(double(v)));  // default rounding mode: halves to even
}

int HiveRandom::Range(int aLower, int aUpper) {
    return RangeAt(aLower, aUpper, anvil::Random::value());
}

float HiveRandom::Range(float aLower, float aUpper) {
    return aLower + (aUpper - aLower) * anvil::Random::value();
}

float HiveRandom::Range(anvil::Vec2 aValue) {
    return aValue.x + (aValue.y - aValue.x) * anvil::Random::value();
}

}  // namespace Hivekit::Utils
