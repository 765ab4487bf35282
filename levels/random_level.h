// Weighted random choice of the next level: a level just drawn drops to weight 0 and every level
// gains 0.05 per draw, so a level that has waited longer is more likely to come up.
#pragma once

#include <vector>

#include "levels/levels_preset.h"

namespace Korvel {

struct RandomLevelItem {
    int levelIndex = 0;
    float probability = 1.0f;
};

// One item per level allowed for random selection, in list order, each with weight 1.
std::vector<RandomLevelItem> BuildRandomLevels(const LevelsPreset& aPreset);

// Draws with the uniform value aUniform in [0, 1], updates the weights and returns the drawn
// level index; -1 when there is nothing to draw from.
int SelectRandomLevel(std::vector<RandomLevelItem>& aItems, float aUniform);

}  // namespace Korvel
