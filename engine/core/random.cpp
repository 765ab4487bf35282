// The seedable random source.
#include "engine/core/random.h"

#include <cmath>
#include <random>

namespace anvil {

namespace {
// Derives floats, integers and points from one shared generator, built with its seed on first use.
// Each draw advances the same sequence, so a replay needs the same seed and the same calls in the
// same order.
struct RandomState {
    std::uint64_t seed = 0x5eed;
    std::mt19937 engine{0x5eed};
};
RandomState& state() {
    static RandomState s;
    return s;
}
}  // namespace

void Random::seed(std::uint64_t seed) {
    state().seed = seed;
    state().engine.seed(std::uint32_t(seed ^ (seed >> 32)));
}
std::uint64_t Random::currentSeed() {
    return state().seed;
}
std::uint32_t Random::nextUint() {
    return std::uint32_t(state().engine());
}

float Random::value() {
    // 24 bits spread over [0, 1] so that both ends can come out.
    return float(nextUint() >> 8) / float(0xFFFFFF);
}

float Random::range(float min, float max) {
    return min + (max - min) * value();
}

int Random::range(int min, int max) {
    if (max <= min) return min;
    // Widening to 64 bits keeps the difference from overflowing int. For range(-3, 4) the span is
    // 7, so remainders 0 to 6 give -3 to 3.
    std::uint64_t span = std::uint64_t(std::int64_t(max) - min);
    return int(min + std::int64_t(nextUint() % span));
}

Vec3 Random::onUnitSphere() {
    float z = range(-1.0f, 1.0f);
    float a = range(0.0f, 6.2831853f);
    float r = std::sqrt(std::fmax(0.0f, 1 - z * z));
    return {r * std::cos(a), r * std::sin(a), z};
}

Vec3 Random::insideUnitSphere() {
    return onUnitSphere() * std::cbrt(value());
}

Vec2 Random::insideUnitCircle() {
    float a = range(0.0f, 6.2831853f);
    // The square root spreads points evenly by area: a draw of 0.25 gives radius 0.5, whose disc
    // holds a quarter of the area.
    float r = std::sqrt(value());
    return {r * std::cos(a), r * std::sin(a)};
}

}  // namespace anvil
