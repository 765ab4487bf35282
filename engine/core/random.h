// The one random source of the game: seedable so that a run can be replayed exactly.
#pragma once

#include <cstdint>

#include "engine/core/math.h"

namespace anvil {

class Random {
public:
    static void seed(std::uint64_t seed);
    static std::uint64_t currentSeed();
    // Uniform on [0, 1], both ends included.
    static float value();
    // Uniform on [min, max], both ends included.
    static float range(float min, float max);
    // Integer in [min, max): the maximum is excluded (returns min when max <= min).
    static int range(int min, int max);
    static Vec3 insideUnitSphere();
    static Vec3 onUnitSphere();
    static Vec2 insideUnitCircle();
    static std::uint32_t nextUint();
};

}  // namespace anvil
